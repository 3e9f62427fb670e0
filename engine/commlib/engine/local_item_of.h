// The in-process implementation behind an item, for the groups, arrays and dependencies that
// work on their items' local side.
#pragma once

#include "commlib/item.h"
#include "commlib/item_imp.h"

// Null for a null item, an item without implementation and one that is not in-process.
inline tvlLocalItem* localOf(tvlItem* item) {
    return item != nullptr && item->obj() != nullptr ? item->obj()->localImp() : nullptr;
}
