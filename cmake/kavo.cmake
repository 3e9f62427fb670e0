# Helpers every folder uses, so a folder's CMakeLists.txt says only what it builds.

# kavo_add_tests(<folder-name> SOURCES ... LIBS ... [DEPENDS ...])
# One GoogleTest binary per folder, named <folder-name>_tests, registered with CTest.
function(kavo_add_tests name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
    add_executable(${name}_tests ${ARG_SOURCES})
    target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock
                          GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name}_tests PRIVATE
        KAVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        KAVO_BUILD_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
        KAVO_BUILD_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    if(ARG_DEPENDS)
        add_dependencies(${name}_tests ${ARG_DEPENDS})
    endif()
    if(NOT KAVO_BUILD_TESTS)
        # Release trees (demo, benchmarks) keep the target for the folders' own settings
        # but do not build or register it.
        set_target_properties(${name}_tests PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
    endif()
    gtest_discover_tests(${name}_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
endfunction()

# The binaries whose threaded tests run once more under ThreadSanitizer; `make test` builds
# only this target in the KAVO_TSAN tree.
add_custom_target(kavo_tsan_tests)

# kavo_add_tsan_test(<test-name> <tests-target> <gtest-filter>)
# Registers the tests of <tests-target> that <gtest-filter> picks as one CTest test labelled
# tsan (`ctest -L tsan`), in a KAVO_TSAN tree only.
function(kavo_add_tsan_test test_name target filter)
    if(NOT (KAVO_TSAN AND KAVO_BUILD_TESTS))
        return()
    endif()
    add_test(NAME ${test_name} COMMAND ${target} --gtest_filter=${filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test_name} PROPERTIES LABELS tsan TIMEOUT 300
        ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
    add_dependencies(kavo_tsan_tests ${target})
endfunction()

# kavo_test_target(<target>...)
# Marks targets that only the tests use: test doubles, peer programs the cross-process tests
# start, fixture libraries. With the tests off (release trees: `make demo`, `make bench`) they
# are not built and their output folders move out of lib/ and bin/, so that a release tree
# holds only the deliverables, the outside stand-ins and the programs the demo runs.
function(kavo_test_target)
    if(KAVO_BUILD_TESTS)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        set_target_properties(${target} PROPERTIES
            EXCLUDE_FROM_ALL ON
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-off
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-off)
    endforeach()
endfunction()

# kavo_program(<target> DESCRIPTION <text> | OWN_VERSION)
# A program a user starts by hand. It carries the suite's version record (what --version
# prints; OWN_VERSION: the program has its own kavo_version() record), links the platform
# layer whose win::CommandLine (win/command_line.h) reads its command line, and joins the
# global property KAVO_PROGRAMS, every member of which the examples' tests hold to the
# command-line conventions.
set(KAVO_PROGRAM_VERSION 1.0.0.0)
function(kavo_program target)
    cmake_parse_arguments(ARG "OWN_VERSION" "DESCRIPTION" "" ${ARGN})
    if(NOT ARG_OWN_VERSION)
        kavo_version(${target} FILE_VERSION ${KAVO_PROGRAM_VERSION}
                     PRODUCT_VERSION ${KAVO_PROGRAM_VERSION}
                     PRODUCT_NAME "Kavo VCI suite" DESCRIPTION "${ARG_DESCRIPTION}")
    endif()
    target_link_libraries(${target} PRIVATE kavo_win)
    set_property(GLOBAL APPEND PROPERTY KAVO_PROGRAMS ${target})
endfunction()

# kavo_add_bench(<folder-name> SOURCES ... LIBS ...)
# One Google Benchmark binary per folder; built only with KAVO_BENCH.
function(kavo_add_bench name)
    if(NOT KAVO_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name}_bench ${ARG_SOURCES})
    target_link_libraries(${name}_bench PRIVATE ${ARG_LIBS} benchmark::benchmark
                          Threads::Threads)
    set_target_properties(${name}_bench PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

include(kavo_version)

include(kavo_fuzz)

include(kavo_component)

include(kavo_resource)

