/*
 * Copies administration entries between card memory and a host struct field by field at fixed byte
 * offsets, so the struct's own padding does not matter. Reader and writer share these offsets and
 * must change together.
 */
#include "card/admin_entry.h"

#include "card/dpram_access.h"

namespace kavolib::card {

DprAdminEntry readAdminEntry(const uint8_t* at) {
    DprAdminEntry e;
    for (size_t i = 0; i < e.name.size(); ++i) e.name[i] = static_cast<char>(load8(at + i));
    e.channel = load8(at + 8);
    e.h2cControl = load16(at + 9);
    e.c2hControl = load16(at + 11);
    e.h2cBuffer = load16(at + 13);
    e.h2cSize = load16(at + 15);
    e.c2hBuffer = load16(at + 17);
    e.c2hSize = load16(at + 19);
    return e;
}

void writeAdminEntry(uint8_t* at, const DprAdminEntry& e) {
    for (size_t i = 0; i < e.name.size(); ++i) store8(at + i, static_cast<uint8_t>(e.name[i]));
    store8(at + 8, e.channel);
    store16(at + 9, e.h2cControl);
    store16(at + 11, e.c2hControl);
    store16(at + 13, e.h2cBuffer);
    store16(at + 15, e.h2cSize);
    store16(at + 17, e.c2hBuffer);
    store16(at + 19, e.c2hSize);
    for (uint32_t i = 21; i < kAdminEntrySize; ++i) store8(at + i, 0);
}

// The sums are 32 bits wide: offset 0xFFFF with size 2 gives 0x10001 and fails instead of wrapping
// to 1.
bool entryFits(const DprAdminEntry& e, uint32_t size) {
    return e.h2cControl + 2u <= size && e.c2hControl + 2u <= size && e.h2cBuffer + uint32_t(e.h2cSize) <= size &&
           e.c2hBuffer + uint32_t(e.c2hSize) <= size;
}

}  // namespace kavolib::card
