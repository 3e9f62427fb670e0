/*
 * Maps library command numbers to their protocol bytes by a linear table search, and computes a
 * reflected CRC-16 (polynomial 0x8408) through a 256-entry table built at compile time.
 */
#include <array>

#include "datalink/old_mfp_codes.h"

namespace datalink::omfp {
namespace {

// Commands 13 and 19 share byte 0x51, so a byte alone does not identify its command.
constexpr CommandInfo kCommands[] = {
    {0, false, 0x65},  {1, true, 0x53},   {3, false, 0x66}, {4, false, 0x71},  {5, true, 0x42},
    {6, false, 0x69},  {7, true, 0x40},   {10, true, 0x43}, {12, true, 0x50},  {13, true, 0x51},
    {14, true, 0x41},  {19, true, 0x51},  {20, true, 0x52}, {24, false, 0x70}, {25, false, 0x73},
    {26, false, 0x72}, {27, false, 0x76}, {44, true, 0x54},
};

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

}  // namespace

const CommandInfo* findCommand(int32_t number) {
    for (const CommandInfo& c : kCommands)
        if (c.number == number) return &c;
    return nullptr;
}

// `crc` is the running value: a message can be summed in pieces by passing each result to the next
// call.
uint16_t crcKermit(const uint8_t* data, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i) crc = uint16_t((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace datalink::omfp
