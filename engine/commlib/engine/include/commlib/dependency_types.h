// The dependency rule and blocking state of an item's dependency, and its communication type
// (TVLComType, with the module files' records).
#pragma once

#include <cstdint>

#include "commlib/module_readers.h"

// When a dependency blocks: reference 0, reference not 0, a desired value below the
// reference, a desired value above it.
enum TVLDepRule : int32_t {
    TVL_DEP_TRUE = 0,
    TVL_DEP_FALSE = 1,
    TVL_DEP_LOWER = 2,
    TVL_DEP_UPPER = 3
};
enum TVLBlocking : int32_t { TVL_BLK_FALSE = 0, TVL_BLK_TRUE = 1, TVL_BLK_UNKNOWN = 2 };
