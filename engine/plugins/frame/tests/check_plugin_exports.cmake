# Checks that a plug-in library exports its five entry points and nothing else (what else it
# exported could be bound by a library loaded with it, keeping it loaded past the host's
# unload): cmake -DNM=<nm> -DLIBRARY=<file> -P check_plugin_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(expected sarabelPlugInEntry sarabelPlugInInit sarabelPlugInPop sarabelPlugInPush
             sarabelPlugInRun)
set(found)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND found ${name})
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
    list(LENGTH found count)
    message(FATAL_ERROR "${LIBRARY} exports ${count} symbols, not the five entry points: ${found}")
endif()
message(STATUS "${LIBRARY} exports its five entry points only")
