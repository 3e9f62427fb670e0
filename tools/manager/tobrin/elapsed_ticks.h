// Milliseconds of the tick counter since a start tick, right across the counter's wrap.
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace tobrin {

inline uint32_t elapsedSince(uint32_t start) {
    return base::ticksSince(start, base::tickCount());
}

}  // namespace tobrin
