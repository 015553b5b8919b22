# pos_add_library(<name> [DEPS <targets>...] [PCH <headers>...] [TEST_SHARDS <n>])
# Builds libs/<name> from every .cpp below it except tests/, with libs/ as include root.
function(pos_add_library name)
    cmake_parse_arguments(ARG "" "TEST_SHARDS" "DEPS;PCH" ${ARGN})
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
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    pos_check_headers(${name} ROOT "${PROJECT_SOURCE_DIR}/libs" FOLDERS ${folder})
    if(NOT ARG_TEST_SHARDS)
        set(ARG_TEST_SHARDS 1)
    endif()
    pos_add_tests(${name} SHARDS ${ARG_TEST_SHARDS})
endfunction()

# pos_add_tests(<library> [DEPS <targets>...] [SHARDS <n>]): <library>_tests from the tests/ folder beside it.
function(pos_add_tests name)
    cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
    if(NOT POS_BUILD_TESTS)
        return()
    endif()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(NOT tests)
        return()
    endif()
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} test_support test_process_setup GTest::gtest GTest::gmock
                          GTest::gtest_main ${ARG_DEPS})
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <string> <vector> <nlohmann/json.hpp>)
    pos_test_build_flags(${name}_tests)
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS 1)
    endif()
    pos_add_test_shards(${name}_tests ${ARG_SHARDS})
endfunction()

# pos_add_test_shards(<test executable> <n>): the executable's tests as <n> CTest entries, each running every
# n-th test in one process. Under the sanitizers starting a test process costs more than most tests, so a process
# per test spent most of a run starting up; a failing entry's output names the failing test
# (run it alone with --gtest_filter).
function(pos_add_test_shards target shards)
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
        add_test(NAME ${target}/${index} COMMAND ${target})
        # Longer entries first, so a run on few cores does not end waiting for one long shard.
        set_tests_properties(${target}/${index} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
            COST ${shards})
    endforeach()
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
