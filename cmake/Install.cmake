# Two layouts of the same program. Installed (cmake --install, the .deb):
# bin/vantrel finds its shipped files in ../share/vantrel and keeps the
# user's files in the user's folders. Portable (the .tar.gz): one folder with
# the data files beside the executable, as in the build's program folder.
include(GNUInstallDirs)

set(VANTREL_ID example.vantrel.Vantrel)
set(VANTREL_SHIPPED ${PROJECT_SOURCE_DIR}/data/qvtmain.hlp ${PROJECT_SOURCE_DIR}/data/QVTJS.HLP
    ${PROJECT_SOURCE_DIR}/data/scriptcheck.cjs)
set(VANTREL_PICTURES ${PROJECT_SOURCE_DIR}/src/app/pictures)

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT installed)
# Stripping keeps the compilers' version notes (.comment), which Debian's own
# packaging drops as well.
if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantrel\")"
            COMPONENT installed)
endif()
install(FILES ${VANTREL_SHIPPED}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel COMPONENT installed)
# The shipped collection of snippets: only its .htm files, one a snippet.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/collection/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel/collection COMPONENT installed
    FILES_MATCHING PATTERN "*.htm")
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${VANTREL_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT installed)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${VANTREL_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT installed)
foreach(size 16 48 128 256)
    install(FILES ${VANTREL_PICTURES}/icon-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${VANTREL_ID}.png COMPONENT installed)
endforeach()
install(FILES ${VANTREL_PICTURES}/icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${VANTREL_ID}.svg COMPONENT installed)
# Debian's machine-readable form of the licence.
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel COMPONENT installed)
# Debian wants the changelog and manual page compressed; -n keeps the bytes
# repeatable.
set(VANTREL_CHANGELOG ${PROJECT_SOURCE_DIR}/data/desktop/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTREL_CHANGELOG})
execute_process(COMMAND gzip -9nc ${VANTREL_CHANGELOG}
    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel COMPONENT installed)
set(VANTREL_MANPAGE ${PROJECT_SOURCE_DIR}/data/desktop/vantrel.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTREL_MANPAGE})
execute_process(COMMAND gzip -9nc ${VANTREL_MANPAGE}
    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/vantrel.1.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vantrel.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT installed)

# Only packed into the archive, never by a plain cmake --install.
install(TARGETS vantrel RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES ${VANTREL_SHIPPED} ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/collection/
    DESTINATION collection COMPONENT portable EXCLUDE_FROM_ALL
    FILES_MATCHING PATTERN "*.htm")

# make package: build and install only the program, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "The Vantrel authors")
set(CPACK_PACKAGE_CONTACT "The Vantrel authors <authors@vantrel.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.vantrel.example")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "catalogue of JavaScript snippets to try in a browser")
# Lines kept short for the package's long description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Vantrel is a small desktop catalogue of ready-made JavaScript snippets"
    "for web authors: pop-up windows, timers, navigation, mouse-over effects,"
    "frames, scrollers and more. Pick a snippet, read or change it, copy it"
    "into your own page, or see it at work in the browser of your choice.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries alone give no platform plugin, so no window: the X11 one
# comes with qt6-qpa-plugins. Recommended: a native Wayland session's
# plugin, a browser for Test, and nodejs for the script syntax check.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, chromium | firefox-esr | www-browser, nodejs")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_VANTREL_ARCHIVE_NAME "vantrel-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackLayouts.cmake)
include(CPack)
