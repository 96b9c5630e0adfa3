# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (posix threads).
# Qt and the other libraries come from the folder scripts/windows-toolchain.sh builds: give it as
# -DQUILLMERE_MINGW_PREFIX=... or in the environment variable of that name, or let this file ask
# the script for it. Qt's host tools (moc, rcc, uic) are the host's, from /usr. Programs built
# here run through wine64, so ctest runs the tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quillmere_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quillmere_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quillmere_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_quillmere_triple}-windres)

if(NOT QUILLMERE_MINGW_PREFIX)
    if(DEFINED ENV{QUILLMERE_MINGW_PREFIX})
        set(QUILLMERE_MINGW_PREFIX "$ENV{QUILLMERE_MINGW_PREFIX}")
    else()
        execute_process(
            COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows-toolchain.sh"
                    --print-prefix
            OUTPUT_VARIABLE QUILLMERE_MINGW_PREFIX
            OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
endif()
set(QUILLMERE_MINGW_PREFIX "${QUILLMERE_MINGW_PREFIX}" CACHE PATH "Windows libraries and Qt")
# try_compile projects read this file again without the cache: the environment carries it.
set(ENV{QUILLMERE_MINGW_PREFIX} "${QUILLMERE_MINGW_PREFIX}")

set(CMAKE_FIND_ROOT_PATH "${QUILLMERE_MINGW_PREFIX}" /usr/${_quillmere_triple})
list(APPEND CMAKE_PREFIX_PATH "${QUILLMERE_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross-built Qt takes its code generators from the host's Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# pkg-config sees only the Windows libraries, and all of them are static.
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLMERE_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# Wine finds the DLLs of Qt and of the compiler's runtime in the prefix's bin through WINEPATH.
find_program(QUILLMERE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUILLMERE_WINE64)
    string(REPLACE "/" "\\" _quillmere_wine_bin "Z:${QUILLMERE_MINGW_PREFIX}/bin")
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env "WINEPATH=${_quillmere_wine_bin}" "WINEDEBUG=-all" "${QUILLMERE_WINE64}")
endif()
