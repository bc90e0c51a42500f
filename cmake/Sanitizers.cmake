# ASan and UBSan on everything built here when VANTREL_SANITIZE is on.
if(VANTREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # -O1 keeps the reports' stacks whole, and with line tables alone (-g1)
    # they still name file and line; it builds in about half the time of -O2 -g.
    add_compile_options(-O1 -g1)
    add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: the code under test gets ASan, UBSan and libFuzzer's coverage
# hooks; only the harnesses in fuzz/ link libFuzzer's main. Qt stays as shipped.
if(VANTREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTREL_FUZZ needs clang: configure with CXX=clang++ (see `make fuzz`).")
    endif()
    add_compile_options(-fsanitize=address,undefined -fsanitize=fuzzer-no-link
                        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # Keep Q_ASSERT in Qt's inline code (bounds of sliced(), operator[], ...) on
    # in an optimised build, so a bad index aborts instead of reading on.
    add_compile_definitions(QT_FORCE_ASSERTS)
endif()
