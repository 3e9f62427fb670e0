// A clock installed as the process's clock for the lifetime of the object: a ManualClock that
// moves only when the test advances it, or a SystemClock running scaled. The scope is the
// clock itself, so a fixture member `testsupport::ManualClockScope clock_{start};` is both
// installed and advanced (clock_.advance(10)), and is passed where a clock is wanted.
#pragma once

#include <utility>

#include "base/clock.h"

namespace testsupport {

template <class C>
class ClockScope : public C {
  public:
    template <class... Args>
    explicit ClockScope(Args&&... args) : C(std::forward<Args>(args)...), scope_(*this) {}

  private:
    base::ScopedClock scope_;
};

using ManualClockScope = ClockScope<base::ManualClock>;
using ScaledClockScope = ClockScope<base::SystemClock>;

}  // namespace testsupport
