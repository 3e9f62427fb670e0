// Small parts the adapter drivers share: bounded copies into the information record's texts,
// and the row cells of the raw CAN drivers, which pass every frame and leave segmenting,
// claiming and filtering to the library's J1939 stack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "adapters/hal.h"

namespace datalink {

// At most `limit` characters of `from`, always terminated. Texts the adapters report are cut to
// the field; a plain copy keeps the optimiser's truncation check from taking the cut for a fault.
template <size_t N>
void copyText(char (&to)[N], const char* from, size_t limit = N - 1) {
    const size_t n = strnlen(from, std::min(N - 1, limit));
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Raw CAN adapters: one frame in flight per queue, up to 32 packets per clear-to-send.
inline void rawCanCapabilities(void*, halCapabilities* capabilities) {
    capabilities->pacedQueue1 = 1;
    capabilities->pacedQueue2 = 1;
    capabilities->ctsPacketLimit = 32;
}

// The controllers take every frame: a filter is always accepted.
inline int16_t acceptEveryFilter(void*, const uint8_t*, const uint8_t*) {
    return 1;
}

}  // namespace datalink
