# Copies what ships from the build's bin folder into a clean folder laid out as installed:
# the program, its DLLs, Qt's plug-ins and the folders it reads. Nothing the tests leave in
# bin comes along.
#   cmake -DBIN=<bin> -DSTAGE=<folder> -P stage.cmake
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(GLOB _top "${BIN}/quillmere.exe" "${BIN}/*.dll")
file(COPY ${_top} DESTINATION "${STAGE}")
foreach(_folder platforms styles prompts language usage)
    if(NOT IS_DIRECTORY "${BIN}/${_folder}")
        message(FATAL_ERROR "${BIN}/${_folder} is missing")
    endif()
    file(COPY "${BIN}/${_folder}" DESTINATION "${STAGE}")
endforeach()
