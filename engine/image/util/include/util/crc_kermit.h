// CrcKermit16: the CRC-16 that closes each calibration block written to a module and the
// status word's check value on J1708 modules: the reflected CCITT polynomial (table of 0x8408),
// no final XOR, one table step per byte: crc = T[(crc XOR byte) AND 0xFF] XOR (crc >> 8). Over
// "123456789" from 0 the CRC is 0x2189.
//
// The one routine for every calibration path; the data link keeps its own copy for its frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace util {

// Continues `start` (0 for a new CRC) over `length` bytes; length 0 gives `start`.
uint16_t CrcKermit16(const uint8_t* bytes, std::size_t length, uint16_t start = 0);

}  // namespace util
