// The CRC-16 that closes a packed message and its answer: polynomial 0x1021, initial value
// 0xFFFF, no reflection, no final XOR (0x29B1 over the ASCII digits "123456789"), by table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace datalink::mfp {

uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc = 0xFFFF);

}  // namespace datalink::mfp
