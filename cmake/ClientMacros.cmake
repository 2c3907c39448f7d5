# cmake -DCOMPILER=<c++> -DINCLUDE=<folder> -DOUTPUT=<header> -P ClientMacros.cmake
#
# Writes a header with the names of the macros that the compiler has defined once a translation unit has included the
# client header from INCLUDE, as generated wrapper code does: object-like and function-like ones apart, each name between
# blanks. Names that are reserved to the implementation are left out; no generated name takes one of those anyway.

set(input ${OUTPUT}.cpp)
file(WRITE ${input} "#include <kqSTRATA_CPP/kqSTRATA_acquire.h>\n")
set(object_like)
set(function_like)
foreach(standard gnu++17 gnu++20) # a client's language level may differ from the build's
    execute_process(COMMAND ${COMPILER} -std=${standard} -dM -E -I${INCLUDE} ${input}
                    OUTPUT_VARIABLE definitions ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The preprocessor failed on the client header: ${errors}")
    endif()
    string(REGEX MATCHALL "#define [A-Za-z_][A-Za-z0-9_]*[( \n]" names "${definitions}\n")
    foreach(definition IN LISTS names)
        string(REGEX REPLACE "^#define ([A-Za-z0-9_]+).$" "\\1" name "${definition}")
        if(name MATCHES "__" OR name MATCHES "^_[A-Z]")
            continue()
        elseif(definition MATCHES "\\($")
            list(APPEND function_like ${name})
        else()
            list(APPEND object_like ${name})
        endif()
    endforeach()
endforeach()
foreach(kind object_like function_like)
    list(REMOVE_DUPLICATES ${kind})
    list(SORT ${kind})
    list(JOIN ${kind} " " ${kind})
endforeach()

set(text "// Made by cmake/ClientMacros.cmake from the preprocessor's list of defined macros.\n#pragma once\n\n")
string(APPEND text "#include <string_view>\n\nnamespace kq::generated {\n\n")
string(APPEND text "inline constexpr std::string_view kClientObjectMacros =\n    \" ${object_like} \";\n")
string(APPEND text "inline constexpr std::string_view kClientFunctionMacros =\n    \" ${function_like} \";\n\n}\n")
file(WRITE ${OUTPUT} "${text}")
file(REMOVE ${input})
