# pos_check_headers(<target> ROOT <folder> FOLDERS <folders>... [EXCLUDE <regex>])
# Compiles every header below ROOT/<folders> (tests/ and paths matching EXCLUDE aside) alone, as
# `#include "<folder>/..."`, in <target>'s view: its include directories and definitions, none of its precompiled
# headers. A header that builds only because a precompiled or earlier header brought something in fails the build.
# A unit is compiled without sanitizers, optimisation or debug information: it defines nothing, so it costs one
# parse of the header, and the compiler cache keeps the empty object, so an unchanged header is not parsed again.
function(pos_check_headers target)
    cmake_parse_arguments(ARG "" "ROOT;EXCLUDE" "FOLDERS" ${ARGN})
    if(NOT POS_CHECK_HEADERS)
        return()
    endif()
    set(units)
    foreach(folder ${ARG_FOLDERS})
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${ARG_ROOT}" "${ARG_ROOT}/${folder}/*.h")
        list(FILTER headers EXCLUDE REGEX "(^|/)tests/")
        if(ARG_EXCLUDE)
            list(FILTER headers EXCLUDE REGEX "${ARG_EXCLUDE}")
        endif()
        foreach(header ${headers})
            set(unit "${CMAKE_CURRENT_BINARY_DIR}/header_check/${header}.cpp")
            file(CONFIGURE OUTPUT "${unit}" CONTENT "#include \"${header}\"\n")
            list(APPEND units "${unit}")
        endforeach()
    endforeach()
    if(NOT units)
        return()
    endif()
    set(check ${target}_header_check)
    add_library(${check} OBJECT ${units})
    # The link brings the target's usage requirements (with Qt's -fPIC); the properties add its private ones.
    target_link_libraries(${check} PRIVATE ${target})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    endif()
    get_target_property(options ${check} COMPILE_OPTIONS)
    list(FILTER options EXCLUDE REGEX "sanitize")
    set_target_properties(${check} PROPERTIES
        COMPILE_OPTIONS "${options};-O0;-g0"
        UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()
