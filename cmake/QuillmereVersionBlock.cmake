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

    if(WIN32)
        _quillmere_version_resource(${target} "${V_PRODUCT_NAME}" "${V_PRODUCT_VERSION}"
                                    "${V_COPYRIGHT}")
        return()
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

# On Windows the block is the executable's VERSIONINFO resource, with the same values, where
# the system's version API and Explorer find it.
function(_quillmere_version_resource target product_name product_version copyright)
    set(_numbers)
    foreach(_version IN ITEMS "${PROJECT_VERSION}" "${product_version}")
        string(REGEX MATCHALL "[0-9]+" _parts "${_version}")
        list(LENGTH _parts _count)
        while(_count LESS 4)
            list(APPEND _parts 0)
            math(EXPR _count "${_count} + 1")
        endwhile()
        list(SUBLIST _parts 0 4 _parts)
        list(JOIN _parts "," _joined)
        list(APPEND _numbers "${_joined}")
    endforeach()
    list(GET _numbers 0 _file_numbers)
    list(GET _numbers 1 _product_numbers)
    set(_strings)
    foreach(_pair IN ITEMS
            "CompanyName|Ostal"
            "FileDescription|${PROJECT_DESCRIPTION}"
            "FileVersion|${PROJECT_VERSION}"
            "InternalName|${target}"
            "LegalCopyright|${copyright}"
            "OriginalFilename|${target}.exe"
            "ProductName|${product_name}"
            "ProductVersion|${product_version}")
        string(REPLACE "|" ";" _pair "${_pair}")
        list(GET _pair 0 _name)
        list(GET _pair 1 _value)
        string(REPLACE "\"" "\"\"" _value "${_value}")
        string(APPEND _strings "            VALUE \"${_name}\", \"${_value}\"\n")
    endforeach()
    set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    file(CONFIGURE OUTPUT ${_rc} CONTENT [=[
#include <winver.h>
#pragma code_page(65001)
1 VERSIONINFO
FILEVERSION @_file_numbers@
PRODUCTVERSION @_product_numbers@
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
FILESUBTYPE 0
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904B0"
        BEGIN
@_strings@        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x0409, 0x04B0
    END
END
]=] @ONLY)
    target_sources(${target} PRIVATE ${_rc})
endfunction()
