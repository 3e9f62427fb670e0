# kavo_check_release_tree()
# A tree with the tests off (`make demo`, `make bench`) builds the deliverables, the outside
# stand-ins and the demo programs (and, for `make bench`, the benchmarks with the doubles they
# measure against), and nothing else that only the tests use. Fails the configuration
# of such a tree when a test target (kavo_test_target, or a folder's test binaries) is left in
# the default build, or when a target the default build builds needs one: links it, depends
# on it or compiles its objects in, directly or through other targets. Ninja builds whatever a
# target of the default build needs, excluded from it or not, so both would put test code in
# the release tree.

# The targets a target needs when it is built or linked, as target names: what it links, what
# its users link through it, what it was made to depend on and the object libraries whose
# objects it compiles in. Entries that are not targets of this build (system libraries, flags,
# imported packages) are left out.
function(_kavo_release_tree_needs target out)
    set(entries "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
        get_target_property(values ${target} ${property})
        if(values)
            list(APPEND entries ${values})
        endif()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    if(sources)
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
                list(APPEND entries ${CMAKE_MATCH_1})
            endif()
        endforeach()
    endif()
    set(needs "")
    foreach(entry IN LISTS entries)
        # A static library's private links reach its users as $<LINK_ONLY:name>.
        if(entry MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
            set(entry ${CMAKE_MATCH_1})
        endif()
        if(NOT TARGET ${entry})
            continue()
        endif()
        get_target_property(aliased ${entry} ALIASED_TARGET)
        if(aliased)
            set(entry ${aliased})
        endif()
        get_target_property(imported ${entry} IMPORTED)
        if(NOT imported)
            list(APPEND needs ${entry})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES needs)
    set(${out} ${needs} PARENT_SCOPE)
endfunction()

# Whether the default build (`cmake --build` without a target) builds the target itself.
function(_kavo_release_tree_in_default_build target out)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(type STREQUAL "INTERFACE_LIBRARY" OR excluded)
        set(${out} OFF PARENT_SCOPE)
    else()
        set(${out} ON PARENT_SCOPE)
    endif()
endfunction()

function(kavo_check_release_tree)
    if(KAVO_BUILD_TESTS)
        return()
    endif()
    kavo_targets_below(${CMAKE_SOURCE_DIR} targets)
    get_property(testTargets GLOBAL PROPERTY KAVO_TEST_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(testBinary ${target} KAVO_TEST_BINARY)
        if(testBinary)
            list(APPEND testTargets ${target})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES testTargets)

    set(problems "")
    foreach(target IN LISTS testTargets)
        _kavo_release_tree_in_default_build(${target} built)
        if(built)
            string(APPEND problems "\n  ${target} is a test target, but the default build "
                                   "builds it (it is not EXCLUDE_FROM_ALL)")
        endif()
    endforeach()

    # Marks every target that needs a test target, directly or through others, with the first
    # step of the way (_kavo_via_<target>), until a pass marks no more.
    foreach(target IN LISTS testTargets)
        set(_kavo_marked_${target} ON)
    endforeach()
    set(open "")
    foreach(target IN LISTS targets)
        if(NOT DEFINED _kavo_marked_${target})
            _kavo_release_tree_needs(${target} _kavo_needs_${target})
            list(APPEND open ${target})
        endif()
    endforeach()
    set(changed ON)
    while(changed)
        set(changed OFF)
        set(stillOpen "")
        foreach(target IN LISTS open)
            set(via "")
            foreach(need IN LISTS _kavo_needs_${target})
                if(DEFINED _kavo_marked_${need})
                    set(via ${need})
                    break()
                endif()
            endforeach()
            if(via)
                set(_kavo_via_${target} ${via})
                set(_kavo_marked_${target} ON)
                set(changed ON)
            else()
                list(APPEND stillOpen ${target})
            endif()
        endforeach()
        set(open ${stillOpen})
    endwhile()

    foreach(target IN LISTS targets)
        # A benchmark measures the system against the tests' doubles and data-link stand-ins;
        # `make bench` builds those for it, and no release tree holds a benchmark.
        get_target_property(bench ${target} KAVO_BENCH_BINARY)
        if(NOT DEFINED _kavo_via_${target} OR bench)
            continue()
        endif()
        _kavo_release_tree_in_default_build(${target} built)
        if(NOT built)
            continue()
        endif()
        set(path ${target})
        set(step ${target})
        while(DEFINED _kavo_via_${step})
            set(step ${_kavo_via_${step}})
            string(APPEND path " -> ${step}")
        endwhile()
        string(APPEND problems "\n  ${target}, which the default build builds, needs the test "
                               "target ${step}: ${path}")
    endforeach()

    if(problems)
        message(FATAL_ERROR "With KAVO_BUILD_TESTS off the tree must build nothing that only "
                            "the tests use:${problems}\nMark test-only targets with "
                            "kavo_test_target() and keep them out of what the release tree "
                            "builds.")
    endif()
endfunction()
