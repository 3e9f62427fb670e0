// The block protocol of the WLAN module's boot loader: 133-byte frames {01, block number,
// 255 - block number, 128 data bytes (a short last block filled with FF), CRC-16/XMODEM high
// byte, low byte}. The CRC runs over the 128 data bytes, fill included.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tobrin {

inline constexpr size_t kXmodemBlock = 128;
inline constexpr size_t kXmodemFrame = 133;

// CRC-16/XMODEM: polynomial 0x1021, start 0, no reflection, no final XOR ("123456789" gives
// 0x31C3).
uint16_t xmodemCrc(std::span<const uint8_t> data);

// The frame of block `number` carrying `data` (at most 128 bytes).
std::array<uint8_t, kXmodemFrame> xmodemFrame(uint8_t number, std::span<const uint8_t> data);

}  // namespace tobrin
