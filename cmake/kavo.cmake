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

include(kavo_component)

