// XMODEM-CRC frames (contract in xmodem.h).
#include "xmodem.h"

#include <algorithm>

namespace tobrin {

namespace {

constexpr uint8_t kStartOfHeader = 0x01;
constexpr uint8_t kFill = 0xFF;

}  // namespace

uint16_t xmodemCrc(std::span<const uint8_t> data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        // XORing into the high byte feeds bits in most significant first; the cast drops what
        // shifts past bit 15.
        crc = uint16_t(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::array<uint8_t, kXmodemFrame> xmodemFrame(uint8_t number, std::span<const uint8_t> data) {
    // Left uninitialised: header, block (bytes 3 to 130) and CRC together write all 133 bytes.
    std::array<uint8_t, kXmodemFrame> frame;
    frame[0] = kStartOfHeader;
    frame[1] = number;
    frame[2] = uint8_t(255 - number);
    const auto block = std::span(frame).subspan(3, kXmodemBlock);
    // Data beyond 128 bytes is dropped without notice; empty data gives a block of pure fill.
    const size_t n = std::min(data.size(), kXmodemBlock);
    std::copy_n(data.begin(), n, block.begin());
    std::fill(block.begin() + std::ptrdiff_t(n), block.end(), kFill);
    // `block` views the frame itself, so this must follow the copy and fill.
    const uint16_t crc = xmodemCrc(block);
    frame[131] = uint8_t(crc >> 8);
    frame[132] = uint8_t(crc);
    return frame;
}

}  // namespace tobrin
