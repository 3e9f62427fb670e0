// A wait for kernel objects that ends at a deadline on base::clock() rather than after a
// time-out. A caller that keeps a deadline of its own waits with it, not with the time left:
// the time left, read before the wait begins, would move the end out by however far the clock
// went on in between (with a clock that a test moves on, possibly for ever).
#pragma once

#include <cstdint>
#include <span>

#include "win/sync.h"

namespace win {

// As waitForObjects, until base::clock().monotonicMs() reaches `deadlineMs`.
uint32_t waitForObjectsUntil(std::span<Waitable* const> objects, bool waitAll, uint64_t deadlineMs);

}  // namespace win
