// Use counting on a unit's connection, per family: open device (1), firmware load (2),
// communication trace (3). The first acquisition of any use connects; the release that
// brings the family's three counters to 0 disconnects. Two contexts on one unit count
// against one connection. On the current context, under the API lock.
#pragma once

#include <cstdint>

#include "driver/driver_state.h"

namespace kavolib::driver {

// 0, or -1 for a use outside 1..3 or a failed connect (counters unchanged).
int32_t accessDevice(DriverFamily& family, int32_t driverType, int32_t use);
// Use 0 clears all three counters; 1..3 decrement theirs. -1 for another use or a failed
// disconnect.
int32_t releaseDevice(DriverFamily& family, int32_t driverType, int32_t use);

// The board type of the current context's device entry, stored in its unit slot.
uint16_t deviceKind(KavoContext& context);

}  // namespace kavolib::driver
