# The distribution's hardening flags (Debian's dpkg-buildflags with
# hardening=+all: stack protector, fortified functions, read-only relocations
# bound at start) on everything built here.
# Fortifying needs optimisation, so a Debug build goes without it; the
# sanitizer and fuzz builds bring checks of their own.
option(VANTREL_HARDENING "Build with the distribution's hardening flags" ON)
set(VANTREL_HARDENED OFF)
if(VANTREL_HARDENING AND NOT VANTREL_SANITIZE AND NOT VANTREL_FUZZ)
    set(VANTREL_HARDENED ON)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection
                        -Wformat -Werror=format-security
                        $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
        add_compile_options(-fcf-protection)
    endif()
    # Debian's compiler makes position-independent executables already; asking
    # CMake for them too would compile with -fPIE, which Qt's headers refuse.
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
