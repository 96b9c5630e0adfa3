# Coverage instrumentation, ASan and UBSan for all of our code when QUILLMERE_BUILD_FUZZ is on.
# Only the fuzz targets link the libFuzzer runtime (it brings its own main); anything else that
# gets built links the sanitizers alone.
if(QUILLMERE_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUILLMERE_BUILD_FUZZ needs clang (libFuzzer); use the fuzz preset")
    endif()
    if(QUILLMERE_SANITIZE)
        message(FATAL_ERROR "QUILLMERE_BUILD_FUZZ brings its own sanitizers; leave QUILLMERE_SANITIZE off")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
