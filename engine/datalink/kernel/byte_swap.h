// Byte order of the protocol families: they build and read big-endian fields with these.
#pragma once

#include <cstdint>

namespace datalink {

constexpr uint16_t swap16(uint16_t value) {
    return uint16_t((value << 8) | (value >> 8));
}

constexpr uint32_t swap32(uint32_t value) {
    return (value << 24) | ((value << 8) & 0x00FF0000u) | ((value >> 8) & 0x0000FF00u) |
           (value >> 24);
}

}  // namespace datalink
