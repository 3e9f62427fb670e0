# Writes the checksum of a precompiled header beside it (<header>.gch.sum), for the compiler
# cache to hash in the header's place (see cmake/kavo_pch.cmake).
# usage: cmake -DHEADER=<file.gch> -P checksum.cmake
file(SHA256 "${HEADER}" checksum)
file(WRITE "${HEADER}.sum" "${checksum}\n")
