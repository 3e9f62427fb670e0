// The CRC-16 the firmware files are checked with: polynomial 0x1021 reflected (0x8408),
// start value 0xFFFF, no final XOR ("abc" gives 25050). A file's CRC runs over all its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavolib::firmware {

inline constexpr uint16_t kCrcStart = 0xFFFF;

constexpr uint16_t crc16(const uint8_t* data, std::size_t size, uint16_t crc = kCrcStart) {
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

}  // namespace kavolib::firmware
