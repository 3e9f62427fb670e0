// tvlQzCElemIndex: where the element records of a compiled token or module file lie. The
// records form runs of equal size; the index holds the data's base offset and each run's
// record size and count. Elements are numbered from 1 in file order, so element k is found
// by arithmetic over the runs; element 0 and numbers past the last run do not exist.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/input_stream.h"

struct tvlQzCElemIndex {
    struct Run {
        uint16_t size = 0;
        uint16_t count = 0;
    };

    uint32_t base = 0;
    std::vector<Run> runs;
    uint32_t total = 0;  // the sum of the counts

    // Base offset (32-bit), a 16-bit run count, then per run its size and count (16-bit).
    TVLStatus read(tvlInputStream& stream);
    // The file offset of element k; -1 when there is none.
    int64_t offsetOf(uint16_t k) const;
};
