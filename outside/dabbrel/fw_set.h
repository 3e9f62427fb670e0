// Shared between the firmware records and the firmware file code.
#pragma once

#include "dabbrel/dabbrel.h"

namespace dabbrel {

// A new unlinked application entry with a copy of name; nullptr when out of memory.
TKavoFwAppl* newFwAppl(const char* name);

}  // namespace dabbrel
