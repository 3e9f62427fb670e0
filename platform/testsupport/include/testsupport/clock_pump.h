// ClockPump: keeps a manual clock moving at the pace of real time from its own thread, for its
// lifetime. For tests whose peers cannot be watched for idleness but need time to pass while
// frames travel (an address claim, the retry of a transfer); the long time-outs are still
// jumped by the test.
//
// PacedClock: a manual clock that only a pump moves, at most at the pace of real time (a
// ClockPump, an IdleClockPump). A timed wait or a sleep on it blocks for the real time it waits
// for, as on the system clock, instead of looking at the clock every millisecond, and looks
// again if the clock is not there yet; it sees its deadline passed by at most what the pump
// moved at once. Waiting threads cost no processor time and are runnable only when they have
// work: for benchmarks that measure the process's CPU time (with a pump of a coarser step), and
// for tests whose idle pump moves the clock only while every thread waits. A test that jumps
// time by hand keeps the plain manual clock.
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
    // Moves the clock every `step` of real time (a coarser step wakes the pump less often).
    explicit ClockPump(base::ManualClock& clock,
                       std::chrono::milliseconds step = std::chrono::milliseconds(1))
        : thread_([this, &clock, step] {
              auto last = std::chrono::steady_clock::now();
              while (!done_.load()) {
                  std::this_thread::sleep_for(step);
                  const auto now = std::chrono::steady_clock::now();
                  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
                  if (ms.count() > 0) {
                      clock.advance(uint64_t(ms.count()));
                      last += ms;
                  }
              }
          }) {}
    ~ClockPump() {
        done_ = true;
        thread_.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace testsupport
