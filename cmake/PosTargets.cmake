# pos_add_library(<name> [DEPS <targets>...] [PCH <headers>...])
# Builds libs/<name> from every .cpp below it except tests/, with libs/ as include root.
function(pos_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PCH" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/tests/")
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/libs")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
        target_precompile_headers(${name} PRIVATE <string> <vector> <optional> <nlohmann/json.hpp> ${ARG_PCH})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/libs")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    pos_add_tests(${name})
endfunction()

# pos_add_tests(<library> [DEPS <targets>...]): <library>_tests from the tests/ folder beside it.
function(pos_add_tests name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    if(NOT POS_BUILD_TESTS)
        return()
    endif()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(NOT tests)
        return()
    endif()
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} test_support GTest::gtest GTest::gmock GTest::gtest_main
                          ${ARG_DEPS})
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <string> <vector> <nlohmann/json.hpp>)
    pos_test_build_flags(${name}_tests)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Test code does little work of its own. Unoptimised it compiles about a third faster under the sanitizers, and a
# test executable linked at a fixed address starts without the million relative relocations that the sanitizers'
# metadata costs a position-independent one at every one of the thousand test processes.
function(pos_test_build_flags target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_link_options(${target} PRIVATE $<$<CONFIG:Debug>:-no-pie>)
    endif()
endfunction()
