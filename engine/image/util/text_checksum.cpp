// The checksum and its table cache; see util/text_checksum.h.
#include "util/text_checksum.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <forward_list>
#include <mutex>
#include <new>

namespace util {
namespace {

constexpr std::size_t kOctet = 8;

struct ChecksumTable {
    uint16_t parameter;
    std::array<uint16_t, 256> entries;
    // What a first byte leaves for the second of a pair to meet; see pairStep.
    std::array<uint16_t, 256> pairs;
    // For eight bytes (see octetStep): what a byte with j hashed bytes after it adds to the
    // result (entry 7 - j), and what the low and high byte of the running value become after
    // k steps (k = 0..8).
    // A last row of zeros stands for a control byte, which adds nothing.
    std::array<std::array<uint16_t, 256>, kOctet + 1> octetBytes;
    std::array<std::array<uint16_t, 256>, kOctet + 1> stepsLow, stepsHigh;
};

// The process's tables, newest first. Made on first use and never freed, so a table handed
// out stays valid for the life of the process.
struct TableCache {
    std::mutex lock;
    std::forward_list<ChecksumTable> tables;
    // The table found or built last: files are checked line by line with one parameter, so
    // most lookups end here without taking the lock.
    std::atomic<const ChecksumTable*> latest{nullptr};
};
TableCache& tableCache() {
    static auto* cache = new TableCache;
    return *cache;
}

// The shift of the running value that each byte applies before its table entry.
uint16_t shifted(uint16_t h) {
    return uint16_t((h >> 7) & 0x1FE);
}

// One step with a zero byte: what a step does to the running value alone.
uint16_t advanced(uint16_t h, const ChecksumTable& table) {
    return uint16_t(shifted(h) ^ table.entries[h & 0xFF]);
}

uint16_t advanced(uint16_t h, std::size_t steps, const ChecksumTable& table) {
    for (std::size_t i = 0; i < steps; ++i) h = advanced(h, table);
    return h;
}

void fill(ChecksumTable& table) {
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned parity = (std::popcount(i) & 1) ? 2u * table.parameter : 0u;
        table.entries[i] = uint16_t(parity ^ ((i ^ (2u * i)) << 6));
    }
    for (unsigned i = 0; i < 256; ++i) {
        table.pairs[i] = advanced(table.entries[i], table);
        for (std::size_t j = 0; j < kOctet; ++j)
            table.octetBytes[j][i] = advanced(table.entries[i], kOctet - 1 - j, table);
        for (std::size_t k = 0; k <= kOctet; ++k) {
            table.stepsLow[k][i] = advanced(uint16_t(i), k, table);
            table.stepsHigh[k][i] = advanced(uint16_t(i << 8), k, table);
        }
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

// For each mask of hashed bytes among eight (bit j: byte j): the row of octetBytes that each
// byte reads (a hashed byte followed by n hashed ones reads row 7 - n, a control byte the row
// of zeros) and how many are hashed. The same for every parameter.
struct OctetRows {
    std::array<uint8_t, kOctet> row;
    uint8_t hashed;
};
constexpr std::array<OctetRows, 256> kOctetRows = [] {
    std::array<OctetRows, 256> all{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        all[mask].hashed = uint8_t(std::popcount(mask));
        for (std::size_t j = 0; j < kOctet; ++j) {
            const unsigned fromHere = mask >> j;
            all[mask].row[j] =
                uint8_t((fromHere & 1) ? kOctet - std::size_t(std::popcount(fromHere)) : kOctet);
        }
    }
    return all;
}();

// The same linearity over eight bytes: with A(h) the step of a zero byte, the k bytes of
// the eight that are hashed (a control byte is no step at all) act as a run c0..c(k-1):
//   h after them = A^k(h) ^ A^(k-1)(T[c0]) ^ ... ^ A(T[c(k-2)]) ^ T[c(k-1)],
// where A^k(h) is linear in h too, so it splits into its low and high byte. A hashed byte
// followed by n hashed ones reads row 7 - n, looked up by the mask of the hashed bytes, so
// the eight lookups depend on nothing but the bytes; only the two lookups of the running value
// depend on it, and a line end inside the eight costs no slower path.
uint16_t octetStep(uint16_t h, const uint8_t* bytes, const ChecksumTable& table) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, kOctet);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // Byte j (bits 8j..8j+7) is hashed when one of its top three bits is set; its flag lands
    // on bit 8j + 7, and the multiplication gathers the eight flags into the top byte.
    constexpr uint64_t kTopThree = 0xE0E0E0E0E0E0E0E0ull;
    constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kTopBits = 0x8080808080808080ull;
    const uint64_t top = word & kTopThree;
    const uint64_t flags = (((top & kLowSeven) + kLowSeven) | top) & kTopBits;
    const unsigned hashed = unsigned(((flags >> 7) * 0x0102040810204080ull) >> 56);
    const OctetRows& rows = kOctetRows[hashed];
    // Written out in four independent pairs: the compiler keeps the loop otherwise, with one
    // chain through every lookup. Eight hashed bytes (text without a line end or a tab among
    // them, most of a file) read rows 0..7 in order, without looking the rows up.
    const auto sum = [&](auto row) {
        const auto entry = [&](std::size_t j) { return table.octetBytes[row(j)][bytes[j]]; };
        const uint16_t pair01 = entry(0) ^ entry(1), pair23 = entry(2) ^ entry(3);
        const uint16_t pair45 = entry(4) ^ entry(5), pair67 = entry(6) ^ entry(7);
        return uint16_t((pair01 ^ pair23) ^ (pair45 ^ pair67));
    };
    constexpr unsigned kAllHashed = 0xFF;
    const uint16_t fromBytes =
        hashed == kAllHashed ? sum([](std::size_t j) { return j; })
                             : sum([&](std::size_t j) { return std::size_t(rows.row[j]); });
    const std::size_t k = rows.hashed;
    return uint16_t(table.stepsLow[k][h & 0xFF] ^ table.stepsHigh[k][h >> 8] ^ fromBytes);
}

const ChecksumTable* checksumTableOf(uint16_t parameter) {
    TableCache& cache = tableCache();
    if (const ChecksumTable* latest = cache.latest.load(std::memory_order_acquire);
        latest && latest->parameter == parameter)
        return latest;
    std::lock_guard guard(cache.lock);
    for (const ChecksumTable& table : cache.tables) {
        if (table.parameter == parameter) {
            cache.latest.store(&table, std::memory_order_release);
            return &table;
        }
    }
    try {
        ChecksumTable& table =
            cache.tables.emplace_front(ChecksumTable{parameter, {}, {}, {}, {}, {}});
        fill(table);
        cache.latest.store(&table, std::memory_order_release);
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
    for (; n + kOctet <= length; n += kOctet) h = octetStep(h, bytes + n, *table);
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
