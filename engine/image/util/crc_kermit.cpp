// CrcKermit16; see util/crc_kermit.h.
#include "util/crc_kermit.h"

#include <array>

namespace util {
namespace {

// Computes a 16-bit CRC over bytes, low bit first, using a table built at compile time. Passing
// one result as the next start carries the sum across several buffers, and a length of 0 returns
// start unchanged.
constexpr uint16_t kKermitPolynomial = 0x8408;

constexpr std::array<uint16_t, 256> makeKermitTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ kKermitPolynomial : value >> 1;
        table[i] = uint16_t(value);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kKermitTable = makeKermitTable();

}  // namespace

uint16_t CrcKermit16(const uint8_t* bytes, std::size_t length, uint16_t start) {
    uint16_t crc = start;
    for (std::size_t i = 0; i < length; ++i)
        crc = uint16_t(kKermitTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace util
