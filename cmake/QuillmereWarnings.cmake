# Warning flags for every target of ours; QUILLMERE_WARNINGS_AS_ERRORS turns them into errors.
function(quillmere_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                                             -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual)
    if(QUILLMERE_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
