// ClockPump: keeps a manual clock moving at the pace of real time from its own thread, for its
// lifetime. For tests whose peers cannot be watched for idleness but need time to pass while
// frames travel (an address claim, the retry of a transfer); the long time-outs are still
// jumped by the test.
//
// While another thread of the process can run, the pump holds the clock (for a quarter of a
// second at most) and does not make up the time it held it: on a loaded machine a simulated
// peer that is about to answer may wait for a processor longer than the tool's time-out, and a
// clock that kept real time meanwhile would let that time-out run out on an answer still to
// come. A thread that stays busy past the limit gets the clock back at real pace. Benchmarks,
// which count the process's processor time, pump with Holding::never.
//
// PacedClock: a manual clock that only a ClockPump moves. A timed wait or a sleep on it blocks
// for the real time it waits for, as on the system clock, instead of looking at the clock every
// millisecond, so that waiting threads cost no processor time; for benchmarks that measure the
// process's CPU time (with a pump of a coarser step). A test that jumps time by hand keeps the
// plain manual clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/clock.h"

namespace testsupport {

class PacedClock : public base::ManualClock {
  public:
    using base::ManualClock::ManualClock;
    std::chrono::nanoseconds waitSlice(uint64_t ms) const override {
        return std::chrono::milliseconds(ms);
    }
    void sleepMs(uint32_t ms) override {
        const uint64_t until = monotonicMs() + ms;
        for (uint64_t now = monotonicMs(); now < until; now = monotonicMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(until - now));
    }
};

class ClockPump {
  public:
    enum class Holding { whileOthersRun, never };

    // Moves the clock every `step` of real time (a coarser step wakes the pump less often).
    explicit ClockPump(base::ManualClock& clock,
                       std::chrono::milliseconds step = std::chrono::milliseconds(1),
                       Holding holding = Holding::whileOthersRun);
    ~ClockPump();
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

  private:
    void run(base::ManualClock& clock, std::chrono::milliseconds step, Holding holding);

    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace testsupport
