// Making, appending and freeing TDevInfo entries inside Hollen. Entries and texts live on the
// C heap shared with the callers (calloc/free); every entry starts all-zero.
#pragma once

#include "hollen/dev_info.h"

namespace hollen {

// A new all-zero entry; nullptr when out of memory.
TDevInfo* newDevInfo();
// Appends entry at the end of *list.
void appendDevInfo(TDevInfo** list, TDevInfo* entry);
// The text of the first word of u that the entry owns (Bluetooth port, network target), or
// nullptr for the classes whose first word is a number.
char* ownedUnionText(const TDevInfo* entry);

}  // namespace hollen
