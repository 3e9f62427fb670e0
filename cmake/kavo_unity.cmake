# Unity batches: several sources of a target compiled as one translation unit, so that the
# headers and the templates they share are compiled once a batch rather than once a source.
#
# CMake's own unity build writes each source's absolute path into its batch file. That path
# differs from one clone of the project to the next, so a clone in another folder (CI's, or a
# second work tree) compiled every batch anew although nothing had changed: the batch file's
# text, the __FILE__ names in it and GoogleTest's messages all named the old folder. Our batch
# files name each source relative to the batch file itself, and the compiler cache finds them
# whatever folder the clone is in.
#
# A test binary's sources are small and share GoogleTest's templates, so they go in larger
# batches than a library's, whose sources are larger and whose file-local names meet more
# often. A target that must not be batched sets the UNITY_BUILD property OFF; a source that
# cannot join a batch says why and sets SKIP_UNITY_BUILD_INCLUSION.
#
# A batch can hide a source that does not include what it uses: a header an earlier source of
# the batch includes, or a declaration in an earlier source, is seen by every later one. A
# source compiled alone is the only full check, and it costs about four times the batched
# compile; instead, KAVO_UNITY_REVERSED puts each batch's sources in the opposite order, so
# that each source meets none of the neighbours it meets in a forward tree: one that leans on
# an earlier neighbour fails there, unless neighbours on both sides of it bring what it lacks.
# The sanitizer trees build their batches forward and the optimised tree reversed (the
# Makefile). The batches keep their sources, but a file-local helper can hide, in one order
# only, a name a later source takes from a namespace it uses: a test names its helpers apart
# from its fixtures', or opens its fixture's namespace rather than a using-directive at file
# scope, which every later source of the batch would see.
option(KAVO_UNITY "Compile the sources of each target in unity batches" OFF)
option(KAVO_UNITY_REVERSED "Put the sources of each unity batch in the opposite order" OFF)
set(KAVO_UNITY_MAX_BATCH 16 CACHE STRING "Most sources in one unity batch of a library or program")
set(KAVO_UNITY_TEST_BATCH 32 CACHE STRING "Sources in one unity batch of a test binary")

# Writes <file> only when its text changes, so that a new configure run rebuilds nothing.
function(_kavo_unity_write file content)
    if(EXISTS ${file})
        file(READ ${file} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${file} "${content}")
endfunction()

function(_kavo_unity_target target)
    # Only a target that says UNITY_BUILD OFF stays out; the property is unset on the others.
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity AND NOT unity MATCHES "-NOTFOUND$")
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(test_binary ${target} KAVO_TEST_BINARY)
    if(test_binary)
        set(batch_size ${KAVO_UNITY_TEST_BATCH})
    else()
        set(batch_size ${KAVO_UNITY_MAX_BATCH})
    endif()
    set(batched)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
            continue()
        endif()
        get_source_file_property(skip ${source} TARGET_DIRECTORY ${target}
                                 SKIP_UNITY_BUILD_INCLUSION)
        # Generated sources may not exist yet when the batch is compiled, and a source with
        # settings of its own would lose them in a batch.
        set(own_settings FALSE)
        foreach(property IN ITEMS GENERATED OBJECT_DEPENDS COMPILE_DEFINITIONS COMPILE_OPTIONS
                                  INCLUDE_DIRECTORIES)
            get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
            if(value)
                set(own_settings TRUE)
            endif()
        endforeach()
        if(skip OR own_settings)
            continue()
        endif()
        list(APPEND batched ${source})
    endforeach()
    list(LENGTH batched count)
    if(count LESS 2)
        return()
    endif()
    set(dir ${binary_dir}/${target}_unity)
    set(kept ${sources})
    list(REMOVE_ITEM kept ${batched})
    # A library or program takes as few batches as the limit allows, filled evenly: 17 sources
    # make batches of 9 and 8, not of 16 and a single source that pays for every header alone.
    # A test binary's batches stay full and in order: its sources share fixture and helper
    # names, and moving the boundaries would make other ones meet.
    if(NOT test_binary)
        math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
        math(EXPR batch_size "(${count} + ${batches} - 1) / ${batches}")
    endif()
    set(index 0)
    set(content "")
    set(in_batch 0)
    foreach(source IN LISTS batched)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
        file(RELATIVE_PATH relative ${dir} ${source})
        if(KAVO_UNITY_REVERSED)
            string(PREPEND content "#include \"${relative}\"\n")
        else()
            string(APPEND content "#include \"${relative}\"\n")
        endif()
        math(EXPR in_batch "${in_batch} + 1")
        if(in_batch EQUAL batch_size)
            _kavo_unity_write(${dir}/unity_${index}.cpp "${content}")
            list(APPEND kept ${dir}/unity_${index}.cpp)
            math(EXPR index "${index} + 1")
            set(content "")
            set(in_batch 0)
        endif()
    endforeach()
    if(in_batch GREATER 0)
        _kavo_unity_write(${dir}/unity_${index}.cpp "${content}")
        list(APPEND kept ${dir}/unity_${index}.cpp)
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# kavo_unity_batches()
# Called once, after every folder: puts the C++ sources of each target of the tree in batches.
function(kavo_unity_batches)
    if(NOT KAVO_UNITY)
        return()
    endif()
    kavo_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            _kavo_unity_target(${target})
        endif()
    endforeach()
endfunction()
