// The checksum and its table cache; see util/text_checksum.h.
#include "util/text_checksum.h"

#include <array>
#include <bit>
#include <forward_list>
#include <mutex>
#include <new>

namespace util {
namespace {

struct ChecksumTable {
    uint16_t parameter;
    std::array<uint16_t, 256> entries;
};

// The process's tables, newest first. Made on first use and never freed, so a table handed
// out stays valid for the life of the process.
struct TableCache {
    std::mutex lock;
    std::forward_list<ChecksumTable> tables;
};
TableCache& tableCache() {
    static auto* cache = new TableCache;
    return *cache;
}

void fill(ChecksumTable& table) {
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned parity = (std::popcount(i) & 1) ? 2u * table.parameter : 0u;
        table.entries[i] = uint16_t(parity ^ ((i ^ (2u * i)) << 6));
    }
}

uint16_t step(uint16_t h, uint8_t b, const uint16_t* table) {
    return uint16_t(((h >> 7) & 0x1FE) ^ table[(h ^ b) & 0xFF]);
}

}  // namespace

const uint16_t* GetChecksumTable(uint16_t parameter) {
    TableCache& cache = tableCache();
    std::lock_guard guard(cache.lock);
    for (const ChecksumTable& table : cache.tables)
        if (table.parameter == parameter) return table.entries.data();
    try {
        ChecksumTable& table = cache.tables.emplace_front(ChecksumTable{parameter, {}});
        fill(table);
        return table.entries.data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint16_t TextChecksum16(uint16_t start, const char* text, uint16_t count, uint16_t parameter) {
    const uint16_t* table = GetChecksumTable(parameter);
    if (!table || !text) return start;
    uint16_t h = start;
    for (uint32_t n = 0; text[n] != '\0' && (count == 0 || n < count); ++n) {
        const auto b = static_cast<uint8_t>(text[n]);
        if (b >= 32) h = step(h, b, table);
    }
    return h;
}

uint16_t ByteChecksum16(uint16_t start, const uint8_t* bytes, uint16_t count, uint16_t parameter) {
    const uint16_t* table = GetChecksumTable(parameter);
    if (!table || !bytes) return start;
    uint16_t h = start;
    for (uint32_t n = 0; n < count; ++n) h = step(h, bytes[n], table);
    return h;
}

}  // namespace util
