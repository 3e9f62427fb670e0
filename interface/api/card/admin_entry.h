// DprAdminEntry: one 32-byte entry of a card's administration list, read from and written to
// the card's memory field by field (16-bit fields unaligned, little-endian).
//
//   0  8 bytes  channel name, blank padded      13  u16  host-to-card buffer offset
//   8  u8       channel number                  15  u16  host-to-card buffer size
//   9  u16      host-to-card control offset     17  u16  card-to-host buffer offset
//  11  u16      card-to-host control offset     19  u16  card-to-host buffer size
//  21  11 bytes not used by the host
#pragma once

#include <array>
#include <cstdint>

namespace kavolib::card {

inline constexpr uint32_t kAdminEntrySize = 32;

struct DprAdminEntry {
    std::array<char, 8> name{};
    uint8_t channel = 0;
    uint16_t h2cControl = 0;
    uint16_t c2hControl = 0;
    uint16_t h2cBuffer = 0;
    uint16_t h2cSize = 0;
    uint16_t c2hBuffer = 0;
    uint16_t c2hSize = 0;
};

DprAdminEntry readAdminEntry(const uint8_t* at);
void writeAdminEntry(uint8_t* at, const DprAdminEntry& entry);
// Whether both control words and both buffers lie inside a window of `size` bytes.
bool entryFits(const DprAdminEntry& entry, uint32_t size);

}  // namespace kavolib::card
