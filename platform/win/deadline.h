// A time-out on base::clock(), shared by the layer's timed waits (thread ends, process exits,
// mailslot reads). Waits block for real in slices the clock hands out (clock().waitSlice), so
// a manual or scaled clock shortens or drives them without any sleep in the caller.
#pragma once

#include "base/clock.h"

#include <chrono>
#include <cstdint>

namespace win {

class Deadline {
public:
    static constexpr uint32_t kForever = 0xFFFFFFFF;

    explicit Deadline(uint32_t timeoutMs)
        : forever_(timeoutMs == kForever), end_(base::clock().monotonicMs() + timeoutMs) {}

    bool expired() const { return !forever_ && base::clock().monotonicMs() >= end_; }
    uint64_t remainingMs() const {
        if (forever_) return kForever;
        uint64_t now = base::clock().monotonicMs();
        return now >= end_ ? 0 : end_ - now;
    }
    // How long one real wait may block before the clock must be read again.
    std::chrono::nanoseconds slice() const { return base::clock().waitSlice(remainingMs()); }
    // The same, in whole milliseconds rounded up, for poll(): at most `cap`.
    int sliceMs(int cap = 1000) const {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice()).count();
        return ms > cap ? cap : int(ms);
    }

private:
    bool forever_;
    uint64_t end_;
};

}  // namespace win
