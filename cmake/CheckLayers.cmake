cmake_minimum_required(VERSION 3.25)

# Checks that every file under src/ includes only headers of its own folder or of the folders
# its layer may use, so the folders stay layered without a circle between them.
# Run: cmake -DSOURCE_DIR=<project>/src -P CheckLayers.cmake
#
# Each folder is one layer and may use the folders listed after it; docs/architecture.md
# explains why. Anything else is an error that names the file and the include.
set(uses_base "")
set(uses_platform base)
set(uses_i18n base)
set(uses_capture base)
set(uses_settings base capture)
set(uses_ai base capture settings)
set(uses_about base)
set(uses_jobs base capture settings ai)
set(uses_history base capture settings ai jobs)
set(uses_session base platform i18n capture settings ai jobs history)
set(uses_ui base platform i18n capture settings ai about jobs history session)
set(uses_app base platform i18n capture settings ai about jobs history session ui)
set(layers base platform i18n capture settings ai about jobs history session ui app)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(faults "")
file(GLOB folders RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
        continue()
    endif()
    if(NOT folder IN_LIST layers)
        list(APPEND faults "src/${folder}: a folder that is no layer")
        continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h
         ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.ui)
    foreach(source IN LISTS sources)
        file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/|<header>[^<]+/")
        foreach(line IN LISTS includes)
            string(REGEX MATCH "(\"|<header>)([^\"/<]+)/" found "${line}")
            set(used ${CMAKE_MATCH_2})
            if(used STREQUAL folder OR NOT used IN_LIST layers)
                continue()
            endif()
            if(NOT used IN_LIST uses_${folder})
                string(STRIP "${line}" line)
                list(APPEND faults "src/${source}: ${folder} may not use ${used} (${line})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "Includes across layers:\n${text}")
endif()
message(STATUS "Layers hold")
