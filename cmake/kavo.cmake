# Helpers every folder uses, so a folder's CMakeLists.txt says only what it builds.

# The optimised tree compiles the tests for the optimiser's flow analysis (its uninitialised-use
# warnings among them), not for their speed: -O1 runs that analysis and compiles their long
# test bodies in some 60 % of -O2's time. The libraries and programs under test
# stay at -O2, as they ship. The tests' precompiled header takes the same options.
set(KAVO_TEST_COMPILE_OPTIONS $<$<CONFIG:Release>:-O1>)

# kavo_add_tests(<folder-name> SOURCES ... LIBS ... [THREADED ...] [DEPENDS ...])
# One GoogleTest binary per folder, named <folder-name>_tests, registered with CTest.
# THREADED names the test sources (paths relative to the folder) that hold the tests the folder
# runs once more under ThreadSanitizer: they form <folder-name>_threads_tests, so that the
# ThreadSanitizer tree compiles those and not the whole folder. Both binaries run every test
# they hold in the ordinary test tree. Sources in SOURCES that are not tests (*_test.cpp) help
# both binaries and are compiled once for the two. What the folder sets on <folder-name>_tests
# after this call (include folders, definitions, libraries, dependencies) is copied to the
# threads binary when the folder's CMakeLists.txt ends.
function(kavo_add_tests name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS;THREADED" ${ARGN})
    set(threaded)
    foreach(source IN LISTS ARG_THREADED)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                   NORMALIZE OUTPUT_VARIABLE source)
        if(NOT source IN_LIST ARG_SOURCES)
            message(FATAL_ERROR "kavo_add_tests(${name}): THREADED ${source} is not in SOURCES")
        endif()
        list(APPEND threaded ${source})
    endforeach()
    set(sources ${ARG_SOURCES})
    if(threaded)
        list(REMOVE_ITEM sources ${threaded})
    endif()
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock
                          GTest::gtest_main Threads::Threads)
    target_compile_options(${name}_tests PRIVATE ${KAVO_TEST_COMPILE_OPTIONS})
    # The folder relative to the source root, never an absolute path: the build tree's folders
    # come from testsupport/build_paths.h, so a clone in another folder compiles alike.
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name}_tests PRIVATE KAVO_TEST_FOLDER="${folder}")
    target_link_libraries(${name}_tests PRIVATE kavo_build_paths)
    set_target_properties(${name}_tests PROPERTIES KAVO_TEST_BINARY ON)
    if(KAVO_SANITIZE)
        target_link_options(${name}_tests PRIVATE -no-pie)
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${name}_tests ${ARG_DEPENDS})
    endif()
    if(threaded)
        # A deferred call reads its arguments when it runs: bake the values in now.
        cmake_language(EVAL CODE
            "cmake_language(DEFER CALL _kavo_add_threads_tests ${name} [[${threaded}]])")
    endif()
    if(NOT KAVO_BUILD_TESTS)
        # Release trees (demo, benchmarks) keep the target for the folders' own settings
        # but do not build or register it.
        set_target_properties(${name}_tests PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
    endif()
    _kavo_discover_tests(${name}_tests)
endfunction()

# Every test runs in a process of its own, so what a process does before and after its test is
# paid some 3,000 times a run:
# - A position-independent executable has each pointer in its data relocated at start-up, and
#   the sanitizers' metadata holds hundreds of thousands of them; a sanitized test binary is
#   linked as a plain executable, whose pointers the linker fixes. The libraries it loads are
#   relocated as before.
# - The tests' install roots, registry stores and INI files live in temporary folders, and each
#   registry change writes and syncs its hive file: KAVO_TEST_TMPDIR puts those folders on a
#   memory file system, where the same writes, renames and locks run without waiting on a disk.
#   A container's memory file system can be a few megabytes, too small for the parallel tests'
#   files (and the browser tests' own use of it): it is taken only when it has 1 GiB free.
set(_kavo_test_tmpdir "")
if(IS_DIRECTORY /dev/shm)
    execute_process(COMMAND df -Pk /dev/shm OUTPUT_VARIABLE _kavo_shm_df ERROR_QUIET)
    if(_kavo_shm_df MATCHES "\n[^ ]+ +[0-9]+ +[0-9]+ +([0-9]+)")
        if(CMAKE_MATCH_1 GREATER_EQUAL 1048576)
            set(_kavo_test_tmpdir /dev/shm)
        endif()
    endif()
endif()
set(KAVO_TEST_TMPDIR "${_kavo_test_tmpdir}" CACHE PATH
    "Temporary folder of the registered tests (empty: the system's)")

function(_kavo_discover_tests target)
    set(environment)
    if(KAVO_TEST_TMPDIR)
        set(environment ENVIRONMENT TMPDIR=${KAVO_TEST_TMPDIR})
    endif()
    if(KAVO_SANITIZE)
        # Undefined behaviour traps (see the top CMakeLists.txt): AddressSanitizer then prints
        # where, from the stack, instead of a bare "Illegal instruction".
        list(APPEND environment ENVIRONMENT_MODIFICATION ASAN_OPTIONS=string_append::handle_sigill=1)
    endif()
    gtest_discover_tests(${target}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ${environment})
    cmake_language(DEFER CALL _kavo_include_test_costs)
endfunction()

# The longest tests' costs (kavo_test_costs.cmake) apply to tests already listed: the folder
# includes them after the last of its discovered tests, once.
function(_kavo_include_test_costs)
    set(costs ${PROJECT_SOURCE_DIR}/cmake/kavo_test_costs.cmake)
    get_property(files DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    list(REMOVE_ITEM files ${costs})
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${files} ${costs})
endfunction()

# Builds <name>_threads_tests from the threaded sources once the folder has said everything
# about <name>_tests, and moves the helper sources into an object library both binaries use.
function(_kavo_add_threads_tests name threaded)
    set(main ${name}_tests)
    set(threads ${name}_threads_tests)
    get_target_property(sources ${main} SOURCES)
    set(helpers)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "_test\\.cpp$")
            list(APPEND helpers ${source})
        endif()
    endforeach()
    add_executable(${threads} ${threaded})
    set(copied INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES
               LINK_OPTIONS KAVO_TEST_BINARY)
    if(helpers)
        add_library(${name}_test_helpers OBJECT ${helpers})
        set_target_properties(${name}_test_helpers PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        list(REMOVE_ITEM sources ${helpers})
        set_property(TARGET ${main} PROPERTY SOURCES ${sources})
    endif()
    foreach(property IN LISTS copied)
        get_target_property(value ${main} ${property})
        if(value)
            set_property(TARGET ${threads} PROPERTY ${property} "${value}")
            if(helpers)
                set_property(TARGET ${name}_test_helpers PROPERTY ${property} "${value}")
            endif()
        endif()
    endforeach()
    if(helpers)
        target_sources(${main} PRIVATE $<TARGET_OBJECTS:${name}_test_helpers>)
        target_sources(${threads} PRIVATE $<TARGET_OBJECTS:${name}_test_helpers>)
    endif()
    get_target_property(depends ${main} MANUALLY_ADDED_DEPENDENCIES)
    if(depends)
        add_dependencies(${threads} ${depends})
        if(helpers)
            add_dependencies(${name}_test_helpers ${depends})
        endif()
    endif()
    if(NOT KAVO_BUILD_TESTS)
        set_target_properties(${threads} PROPERTIES EXCLUDE_FROM_ALL ON)
        if(helpers)
            set_target_properties(${name}_test_helpers PROPERTIES EXCLUDE_FROM_ALL ON)
        endif()
        return()
    endif()
    _kavo_discover_tests(${threads})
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
# holds only the deliverables, the outside stand-ins and the programs the demo runs; the global
# property KAVO_TEST_TARGETS lists them for kavo_check_release_tree().
function(kavo_test_target)
    set_property(GLOBAL APPEND PROPERTY KAVO_TEST_TARGETS ${ARGN})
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
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench KAVO_BENCH_BINARY ON)
endfunction()

# kavo_path_definitions(<target> <NAME> <path> [<NAME> <path>]...)
# Compile definitions of a test target that name a file or folder of the build tree or of the
# sources (a library the tests load, a data file). Each NAME expands to a const char* made at
# run time from the path relative to the build tree (testsupport::inBuildTree, declared in
# testsupport/build_paths.h, which the using source includes): an absolute path on the command
# line would make a clone in another folder compile the target anew.
function(kavo_path_definitions target)
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs name path)
        target_compile_definitions(${target} PRIVATE
            "${name}=::testsupport::inBuildTree(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")")
    endwhile()
    target_link_libraries(${target} PRIVATE kavo_build_paths)
endfunction()

# kavo_targets_below(<dir> <out>)
# Every target defined in <dir> and the folders below it, for checks and settings that a
# top-level pass applies to the whole tree.
function(kavo_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        kavo_targets_below(${subdir} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

include(kavo_version)

include(kavo_fuzz)

include(kavo_component)

include(kavo_resource)

include(kavo_release_tree)

