/*
 * Finds the file offset of an element from its number, using a table of runs of equally sized
 * elements stored one after another.
 */
#include "commlib/elem_index.h"

#include <cstddef>

TVLStatus tvlQzCElemIndex::read(tvlInputStream& stream) {
    // Emptied first, so that after a failed read every lookup answers -1.
    runs.clear();
    total = 0;
    tvlLock lock(stream);
    uint16_t count = 0;
    TVLStatus s = stream.readUint32(base);
    if (s == TVL_NO_ERROR) s = stream.readUint16(count);
    if (s != TVL_NO_ERROR) return s;
    // Size and count of each run, in pairs.
    std::vector<uint16_t> fields(std::size_t(count) * 2);
    if ((s = stream.readUint16s(fields.data(), uint32_t(fields.size()))) != TVL_NO_ERROR) return s;
    runs.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
        runs[i] = Run{fields[2u * i], fields[2u * i + 1]};
        total += runs[i].count;
    }
    return TVL_NO_ERROR;
}

// Numbers start at 1. With base 100 and runs of 3 elements of size 10 and 5 of size 4, element 5
// lies in the second run: 130 + 1 * 4 = 134.
int64_t tvlQzCElemIndex::offsetOf(uint16_t k) const {
    if (k == 0) return -1;
    int64_t offset = base;
    uint32_t before = 0;
    for (const Run& run : runs) {
        if (k - 1u < before + run.count) return offset + int64_t(k - 1u - before) * run.size;
        offset += int64_t(run.count) * run.size;
        before += run.count;
    }
    return -1;
}
