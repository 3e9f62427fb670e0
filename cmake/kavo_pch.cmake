# Precompiled headers. A test source is some 300 lines of its own over 100,000 lines of the
# standard library and GoogleTest; parsing those once per tree instead of once per source is
# the largest single saving in the build. Three holder targets build them, one per set of
# flags GCC insists must match between the header and its users (position-independent code
# for libraries, position-independent executables, and tests with GoogleTest's definitions);
# every other target reuses one of them. Only the standard library and GoogleTest go in: they
# never change under our feet, and a change to one of our own headers does not rebuild
# everything.
#
# The compiler cache hashes every input of a compile, a precompiled header too: read whole
# into memory for each source that uses it (some 80-120 MB here), that cost a second or more
# a source, hit or miss, more than most cached objects took to fetch. Each header gets its
# checksum written once beside it (<header>.gch.sum), and the cache, told so
# (CCACHE_PCH_EXTSUM, which the Makefile sets), hashes that small file instead. Every target
# that reuses a header waits for its checksum.
#
# GCC only: Clang refuses a header built with other definitions on the command line, and the
# tests differ in those (KAVO_TEST_FOLDER). KAVO_PCH=OFF builds without them.
option(KAVO_PCH "Precompile the standard library and GoogleTest headers (GCC)" ON)

set(KAVO_PCH_STANDARD_HEADERS
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <filesystem> <functional> <map> <memory> <mutex> <new>
    <optional> <set> <span> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

function(_kavo_pch_holder target pic)
    add_library(${target} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/holder.cpp)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set(header ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/cmake_pch.hxx.gch)
    add_custom_command(OUTPUT ${header}.sum
                       COMMAND ${CMAKE_COMMAND} -DHEADER=${header}
                               -P ${CMAKE_SOURCE_DIR}/cmake/pch/checksum.cmake
                       DEPENDS ${header} ${CMAKE_SOURCE_DIR}/cmake/pch/checksum.cmake
                       VERBATIM)
    add_custom_target(${target}_checksum DEPENDS ${header}.sum)
    add_dependencies(${target}_checksum ${target})
endfunction()

# kavo_precompile_headers()
# Called once, after every folder: gives each C++ target of the tree the holder its flags match.
function(kavo_precompile_headers)
    if(NOT KAVO_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    _kavo_pch_holder(kavo_pch_library ON ${KAVO_PCH_STANDARD_HEADERS})
    _kavo_pch_holder(kavo_pch_program OFF ${KAVO_PCH_STANDARD_HEADERS})
    _kavo_pch_holder(kavo_pch_tests OFF ${KAVO_PCH_STANDARD_HEADERS}
                     <gtest/gtest.h> <gmock/gmock.h>)
    target_link_libraries(kavo_pch_tests PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(kavo_pch_tests PRIVATE ${KAVO_TEST_COMPILE_OPTIONS})
    kavo_test_target(kavo_pch_tests)
    kavo_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR target MATCHES "^kavo_pch_")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        if(NOT sources)
            continue()
        endif()
        get_target_property(test_binary ${target} KAVO_TEST_BINARY)
        if(test_binary)
            set(holder kavo_pch_tests)
        elseif(type STREQUAL "EXECUTABLE")
            set(holder kavo_pch_program)
        else()
            set(holder kavo_pch_library)
        endif()
        target_precompile_headers(${target} REUSE_FROM ${holder})
        add_dependencies(${target} ${holder}_checksum)
    endforeach()
endfunction()
