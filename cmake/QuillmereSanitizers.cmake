# ASan + UBSan for the whole build when QUILLMERE_SANITIZE is on.
if(QUILLMERE_SANITIZE)
    set(_quillmere_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer
                             -fno-sanitize-recover=undefined)
    add_compile_options(${_quillmere_san_flags})
    add_link_options(${_quillmere_san_flags})
endif()
