// Both checksums are table-driven; the tables are built at compile time.
#include "commlib/checksums.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

// The text checksum's table is linear in its index: the entry of bit k is
// 0x8002 ^ (3 << (k + 6)), and the entry of any index is the XOR of the entries of its bits.
constexpr std::array<uint16_t, 256> makeTextTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 1; i < 256; ++i) {
        unsigned k = 0;
        while (!(i & (1u << k))) ++k;
        table[i] = uint16_t(table[i & ~(1u << k)] ^ 0x8002 ^ (3u << (k + 6)));
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();
constexpr auto kTextTable = makeTextTable();

static_assert(kTextTable[0x80] == 0xE002 && kTextTable[0x03] == (0x80C2 ^ 0x8182));

}  // namespace

uint16_t tvlCrc16(uint16_t crc, const void* data, uint32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i)
        crc = uint16_t(kCrcTable[(bytes[i] ^ (crc >> 8)) & 0xFF] ^ (crc << 8));
    return crc;
}

uint16_t tvlTextCrc(uint16_t sum, const char* text, uint32_t count) {
    if (text == nullptr) return sum;
    for (uint32_t i = 0; text[i] != '\0' && (count == 0 || i < count); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 31) continue;
        sum = uint16_t(kTextTable[(sum ^ c) & 0xFF] ^ ((sum >> 7) & 0x1FE));
    }
    return sum;
}
