# Warning flags for every target of ours; QUILLMERE_WARNINGS_AS_ERRORS turns them into errors.
function(quillmere_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                                             -Wcast-align -Woverloaded-virtual)
    # GCC's -Wshadow=local has no clang spelling; clang's nearest is -Wshadow.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wshadow=local)
    else()
        target_compile_options(${target} PRIVATE -Wshadow)
    endif()
    if(QUILLMERE_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
