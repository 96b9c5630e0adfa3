# Writes the uninstaller's list of what the installer puts in place: one Delete per file and
# one RMDir per folder, deepest first, so the uninstaller removes exactly that.
#   cmake -DSOURCE=<folder> -DOUTPUT=<file.nsh> -P uninstall_list.cmake
file(GLOB_RECURSE _files RELATIVE "${SOURCE}" LIST_DIRECTORIES true "${SOURCE}/*")
set(_lines "")
set(_folders "")
foreach(_path IN LISTS _files)
    string(REPLACE "/" "\\" _windows "${_path}")
    if(IS_DIRECTORY "${SOURCE}/${_path}")
        list(APPEND _folders "${_windows}")
    else()
        string(APPEND _lines "    Delete \"$INSTDIR\\${_windows}\"\n")
    endif()
endforeach()
list(SORT _folders ORDER DESCENDING)
foreach(_folder IN LISTS _folders)
    string(APPEND _lines "    RMDir \"$INSTDIR\\${_folder}\"\n")
endforeach()
file(WRITE "${OUTPUT}" "${_lines}")
