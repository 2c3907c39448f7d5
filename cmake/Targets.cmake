# kq_add_library(<name> [SHARED|MODULE] SOURCES <file>... [PUBLIC <library>...] [PRIVATE <library>...])
#
# A library, static unless told otherwise, whose includes are written from the root of the top-level folder that it
# lies in (src/, platform/, tools/ or tests/).
function(kq_add_library name)
    cmake_parse_arguments(ARG "SHARED;MODULE" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    if(ARG_SHARED)
        add_library(${name} SHARED ${ARG_SOURCES})
    elseif(ARG_MODULE)
        add_library(${name} MODULE ${ARG_SOURCES})
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX MATCH "^[^/]+" root ${folder})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/${root}>)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# kq_export_only(<target> <version script>)
#
# Hides every symbol of a shared library that the version script does not name.
function(kq_export_only target script)
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${script})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${path}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${path})
    if(NOT KQ_SANITIZERS) # a sanitizer's run-time comes with the program
        target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
endfunction()
