// IdleClockPump: keeps a manual clock moving at most at the pace of real time, and only while
// every other thread of the process is blocked (otherThreadsBlocked). For tests whose simulated
// peers answer from threads of the same process: on a loaded machine such a peer may stay
// runnable, without the processor, for longer than the tool's time-out, and a clock that kept
// real time would let that time-out run out on an answer still to come. Held while any thread
// can run, the clock moves only when nothing can happen without it, so every time-out and every
// answer comes in its order, loaded or not.
//
// The clock moves one step a tick and never catches up on the time it was held: a waiter looks
// at the clock once a slice (ManualClock::waitSlice), and a jump of several steps at once could
// pass two waiters' deadlines before either of them looked.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/clock.h"
#include "testsupport/idle_threads.h"

namespace testsupport {

class IdleClockPump {
  public:
    explicit IdleClockPump(base::ManualClock& clock)
        : thread_([this, &clock] {
              using std::chrono::steady_clock;
              auto moved = steady_clock::now();
              while (!done_.load()) {
                  std::this_thread::sleep_until(moved + std::chrono::milliseconds(1));
                  // Looked at again soon while a thread runs, so that a short burst of work
                  // holds the clock for about as long as it lasts.
                  while (!done_.load() && !otherThreadsBlocked())
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                  clock.advance(1);
                  moved = steady_clock::now();
              }
          }) {}
    ~IdleClockPump() {
        done_ = true;
        thread_.join();
    }
    IdleClockPump(const IdleClockPump&) = delete;
    IdleClockPump& operator=(const IdleClockPump&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace testsupport
