# Checks that a library exports exactly the 67 flat functions of values and relative times,
# plus the version, under their C names: cmake -DNM=<nm> -DLIBRARY=<file> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]T (TVLVAL|TVLRELT)_[A-Za-z0-9]+" twins "${symbols}")
list(LENGTH twins count)
if(NOT count EQUAL 67)
    message(FATAL_ERROR "expected 67 flat functions, found ${count}: ${twins}")
endif()
if(NOT symbols MATCHES "[ \t]T tvlLibraryVersion\n")
    message(FATAL_ERROR "tvlLibraryVersion is not exported")
endif()
message(STATUS "67 flat functions and tvlLibraryVersion exported")
