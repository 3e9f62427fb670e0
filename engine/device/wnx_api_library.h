// The library calls behind the seam that only the data-link library built into Brastle has;
// each build of the seam defines them for the library it is linked with.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"

namespace brastle {

wnxStatus libraryStart();
void libraryStop();
wnxStatus librarySetMaxPendingReplies(WNX_SET set, uint16_t limit);

}  // namespace brastle
