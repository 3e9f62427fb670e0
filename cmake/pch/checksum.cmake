# Writes the checksum of a precompiled header beside it (<header>.gch.sum), for the compiler
# cache to hash in the header's place (see cmake/kavo_pch.cmake).
# usage: cmake -DHEADER=<file.gch> -P checksum.cmake
file(SHA256 "${HEADER}" checksum)
set(sum_file "${HEADER}.sum")
# Kept as it is when the header came out the same, so that nothing after it runs again.
if(EXISTS "${sum_file}")
    file(READ "${sum_file}" old)
    if(old STREQUAL "${checksum}\n")
        file(TOUCH_NOCREATE "${sum_file}")
        return()
    endif()
endif()
file(WRITE "${sum_file}" "${checksum}\n")
