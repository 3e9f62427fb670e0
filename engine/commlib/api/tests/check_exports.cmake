# Checks that a library exports exactly the 67 flat functions of values and relative times,
# the 84 of the configuration, the 20 of name sources, the 25 of ports, the 25 of systems, the
# 44 of modules, the 16 of groups, the 14 of arrays, the 33 of items and the 9 of
# dependencies, plus the version, under their C names:
# cmake -DNM=<nm> -DLIBRARY=<file> -P check_exports.cmake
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
foreach(family IN ITEMS TVLCFG:84 TVLNAMSRC:20 TVLPORT:25 TVLSYS:25 TVLMOD:44 TVLGRP:16
                       TVLARR:14 TVLITEM:33 TVLDEP:9)
    string(REPLACE ":" ";" pair ${family})
    list(GET pair 0 prefix)
    list(GET pair 1 expected)
    string(REGEX MATCHALL "[ \t]T ${prefix}_[A-Za-z0-9]+" found "${symbols}")
    list(LENGTH found count)
    if(NOT count EQUAL expected)
        message(FATAL_ERROR "expected ${expected} ${prefix}_ functions, found ${count}: ${found}")
    endif()
endforeach()
if(NOT symbols MATCHES "[ \t]T tvlLibraryVersion\n")
    message(FATAL_ERROR "tvlLibraryVersion is not exported")
endif()
message(STATUS "The flat functions and tvlLibraryVersion exported")
