# quillmere_add_version_block(<target> [PRODUCT_NAME name] [PRODUCT_VERSION version]
#                             [COPYRIGHT text])
#
# Places a standard version block (string table 040904B0, translation 0409/04B0) in the
# section ".quillmere.version" of <target>. The block is generated as a C++ array, so ccache
# and rebuilds see its bytes like those of any other source. The defaults describe the
# product; a test binary may carry other values.
function(quillmere_add_version_block target)
    cmake_parse_arguments(V "" "PRODUCT_NAME;PRODUCT_VERSION;COPYRIGHT" "" ${ARGN})
    if(NOT V_PRODUCT_NAME)
        set(V_PRODUCT_NAME Quillmere)
    endif()
    if(NOT V_PRODUCT_VERSION)
        set(V_PRODUCT_VERSION ${PROJECT_VERSION})
    endif()
    if(NOT V_COPYRIGHT)
        set(V_COPYRIGHT "Copyright (C) 2026 Ostal")
    endif()

    set(_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
    add_custom_command(OUTPUT ${_source}
        COMMAND quillmere_version_block ${_source} ${PROJECT_VERSION} ${V_PRODUCT_VERSION}
                "CompanyName=Ostal"
                "FileDescription=${PROJECT_DESCRIPTION}"
                "FileVersion=${PROJECT_VERSION}"
                "InternalName=${target}"
                "LegalCopyright=${V_COPYRIGHT}"
                "OriginalFilename=${target}"
                "ProductName=${V_PRODUCT_NAME}"
                "ProductVersion=${V_PRODUCT_VERSION}"
        DEPENDS quillmere_version_block
        COMMENT "Generating the version block of ${target}"
        VERBATIM)
    # The target may live in another directory than this call: order it through a target.
    add_custom_target(${target}_version_source DEPENDS ${_source})
    add_dependencies(${target} ${target}_version_source)
    target_sources(${target} PRIVATE ${_source})
endfunction()
