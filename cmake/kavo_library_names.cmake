# kavo_check_library_names()
# A library file of ours never takes the name of a system library (OpenSSL's libcrypto.so, for
# one): a packager could not install both, and a loader path that reaches our lib folder would
# hand the system library's users ours. Fails the configuration when a shared library target's
# file name is found in the system's library folders.
function(_kavo_shared_targets out)
    kavo_targets_below(${CMAKE_SOURCE_DIR} targets)
    set(found "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
            list(APPEND found ${target})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(kavo_check_library_names)
    set(systemDirs ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}
                   /lib /usr/lib /usr/local/lib /lib/${CMAKE_LIBRARY_ARCHITECTURE}
                   /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
    list(REMOVE_DUPLICATES systemDirs)
    _kavo_shared_targets(targets)
    foreach(target IN LISTS targets)
        get_target_property(name ${target} OUTPUT_NAME)
        if(NOT name)
            set(name ${target})
        endif()
        set(file ${CMAKE_SHARED_LIBRARY_PREFIX}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
        foreach(dir IN LISTS systemDirs)
            if(EXISTS ${dir}/${file})
                message(FATAL_ERROR "The library of target ${target}, ${file}, has the name of "
                                    "the system library ${dir}/${file}: give it another "
                                    "OUTPUT_NAME.")
            endif()
        endforeach()
    endforeach()
endfunction()
