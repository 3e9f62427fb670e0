#include "commlib/elem_index.h"

TVLStatus tvlQzCElemIndex::read(tvlInputStream& stream) {
    runs.clear();
    total = 0;
    uint16_t count = 0;
    TVLStatus s = stream.readUint32(base);
    if (s == TVL_NO_ERROR) s = stream.readUint16(count);
    for (uint16_t i = 0; s == TVL_NO_ERROR && i < count; ++i) {
        Run run;
        s = stream.readUint16(run.size);
        if (s == TVL_NO_ERROR) s = stream.readUint16(run.count);
        if (s != TVL_NO_ERROR) break;
        runs.push_back(run);
        total += run.count;
    }
    return s;
}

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
