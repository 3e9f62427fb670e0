/*
 * Computes the checksum a byte at a time, high bits first, from a table built at compile time.
 */
#include "protocols/newproto/crc16.h"

#include <array>

namespace datalink::mfp {
namespace {

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // For i = 1, seven shifts give 0x8000 and the eighth folds in the polynomial: entry
        // 0x1021.
        uint16_t c = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

}  // namespace

uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i)
        crc = uint16_t((crc << 8) ^ kTable[uint8_t((crc >> 8) ^ data[i])]);
    return crc;
}

}  // namespace datalink::mfp
