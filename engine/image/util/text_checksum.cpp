// The checksum and its table cache; see util/text_checksum.h.
#include "util/text_checksum.h"

#include <array>
#include <bit>
#include <cstring>
#include <forward_list>
#include <mutex>
#include <new>

namespace util {
namespace {

struct ChecksumTable {
    uint16_t parameter;
    std::array<uint16_t, 256> entries;
    // What a first byte leaves for the second of a pair to meet; see TextChecksum16.
    std::array<uint16_t, 256> pairs;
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

// The shift of the running value that each byte applies before its table entry.
uint16_t shifted(uint16_t h) {
    return uint16_t((h >> 7) & 0x1FE);
}

void fill(ChecksumTable& table) {
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned parity = (std::popcount(i) & 1) ? 2u * table.parameter : 0u;
        table.entries[i] = uint16_t(parity ^ ((i ^ (2u * i)) << 6));
    }
    for (unsigned i = 0; i < 256; ++i) {
        const uint16_t t = table.entries[i];
        table.pairs[i] = uint16_t(shifted(t) ^ table.entries[t & 0xFF]);
    }
}

uint16_t step(uint16_t h, uint8_t b, const uint16_t* table) {
    return uint16_t(shifted(h) ^ table[(h ^ b) & 0xFF]);
}

// Every entry is linear in its index (T[a ^ b] = T[a] ^ T[b]), and so is the shift, so two
// steps fold into one: with s = shifted(h),
//   step(step(h, b1), b2) = shifted(s) ^ T[(s ^ b2) & 0xFF] ^ pairs[(h ^ b1) & 0xFF].
// Both lookups depend on h alone, which halves the chain of dependent loads per byte.
uint16_t pairStep(uint16_t h, uint8_t b1, uint8_t b2, const ChecksumTable& table) {
    const uint16_t s = shifted(h);
    return uint16_t(shifted(s) ^ table.entries[(s ^ b2) & 0xFF] ^ table.pairs[(h ^ b1) & 0xFF]);
}

const ChecksumTable* checksumTableOf(uint16_t parameter) {
    TableCache& cache = tableCache();
    std::lock_guard guard(cache.lock);
    for (const ChecksumTable& table : cache.tables)
        if (table.parameter == parameter) return &table;
    try {
        ChecksumTable& table = cache.tables.emplace_front(ChecksumTable{parameter, {}, {}});
        fill(table);
        return &table;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

const uint16_t* GetChecksumTable(uint16_t parameter) {
    const ChecksumTable* table = checksumTableOf(parameter);
    return table ? table->entries.data() : nullptr;
}

uint16_t TextChecksum16(uint16_t start, const char* text, uint16_t count, uint16_t parameter) {
    const ChecksumTable* table = checksumTableOf(parameter);
    if (!table || !text) return start;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const std::size_t length = count == 0 ? std::strlen(text) : strnlen(text, count);
    uint16_t h = start;
    std::size_t n = 0;
    while (n + 1 < length) {
        const uint8_t b1 = bytes[n], b2 = bytes[n + 1];
        if (b1 >= 32 && b2 >= 32) {
            h = pairStep(h, b1, b2, *table);
            n += 2;
        } else {
            if (b1 >= 32) h = step(h, b1, table->entries.data());
            ++n;
        }
    }
    if (n < length && bytes[n] >= 32) h = step(h, bytes[n], table->entries.data());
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
