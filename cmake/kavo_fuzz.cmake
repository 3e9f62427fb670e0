# Fuzz targets of the readers of outside input, and the replay of their corpora.
#
# kavo_add_fuzz(<name> SOURCES ... LIBS ... [INCLUDES ...] [DEPENDS ...])
# <folder>/fuzz/<name>.cpp defines LLVMFuzzerTestOneInput; its corpus (seeds, and every input
# that once failed) lies in <folder>/fuzz/corpus/<name>/. DEPENDS names what must be built
# before it runs (libraries it loads by name).
# - In a KAVO_FUZZ tree (Clang with libFuzzer, `make fuzz`) it builds fuzz/<name>_fuzz, a member
#   of the aggregate target kavo_fuzz_targets, and lists it with its corpus in
#   fuzz/targets.txt for scripts/fuzz.sh.
# - In a tree with the tests on, it builds fuzz/<name>_corpus: the same entry function under
#   the tree's own compiler and sanitizers, fed each corpus file by a small driver, registered
#   as the CTest test corpus.<name>, so that no fault found once comes back.
add_custom_target(kavo_fuzz_targets)
set(KAVO_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz/targets.txt)
if(KAVO_FUZZ)
    file(WRITE ${KAVO_FUZZ_LIST} "")
endif()

function(kavo_add_fuzz name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEPENDS" ${ARGN})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    if(KAVO_FUZZ)
        set(target ${name}_fuzz)
        add_executable(${target} ${ARG_SOURCES})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        # What only the libFuzzer build may define (the replay driver has its own).
        target_compile_definitions(${target} PRIVATE KAVO_LIBFUZZER=1)
        add_dependencies(kavo_fuzz_targets ${target})
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
        file(APPEND ${KAVO_FUZZ_LIST} "${name} ${CMAKE_BINARY_DIR}/fuzz/${target} ${corpus}\n")
    elseif(KAVO_BUILD_TESTS AND NOT KAVO_TSAN)
        set(target ${name}_corpus)
        add_executable(${target} ${ARG_SOURCES})
        target_link_libraries(${target} PRIVATE kavo_corpus_replay)
        add_test(NAME corpus.${name} COMMAND ${target} ${corpus})
        set_tests_properties(corpus.${name} PROPERTIES LABELS corpus TIMEOUT 300)
    else()
        return()
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
    # A target may build its fixture from the folder's test data, as the tests do.
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE KAVO_TEST_FOLDER="${folder}")
    target_link_libraries(${target} PRIVATE kavo_build_paths)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
endfunction()
