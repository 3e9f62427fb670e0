// IdleClockPump: keeps a manual clock moving at most at the pace of real time, and only while
// every other thread of the process is blocked (otherThreadsBlocked). For tests whose simulated
// peers answer from threads of the same process: on a loaded machine such a peer may stay
// runnable, without the processor, for longer than the tool's time-out, and a clock that kept
// real time would let that time-out run out on an answer still to come. Held while any thread
// can run, the clock moves only when nothing can happen without it, so every time-out and every
// answer comes in its order, loaded or not.
//
// Each move is the real time since the last one, at most `maxStep`, and the time the clock was
// held beyond that is never caught up: a waiter looks at the clock once a slice
// (ManualClock::waitSlice, or the whole wait on a PacedClock), and a jump of many steps at once
// could pass two waiters' deadlines before either of them looked. So a waiter's deadline is
// never passed by more than `maxStep` when it looks, and deadlines closer than that may be seen
// in either order. One millisecond (the default) keeps every millisecond apart; a coarser step
// moves more of the clock each time the threads are seen waiting, which on a loaded machine is
// seldom.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/clock.h"
#include "testsupport/idle_threads.h"

namespace testsupport {

// The move of an idle clock pump `elapsed` after its last one, at most `maxStep`.
inline std::chrono::milliseconds idleClockStep(std::chrono::steady_clock::duration elapsed,
                                               std::chrono::milliseconds maxStep) {
    const auto whole = std::chrono::floor<std::chrono::milliseconds>(elapsed);
    return whole < maxStep ? whole : maxStep;
}

class IdleClockPump {
  public:
    explicit IdleClockPump(base::ManualClock& clock,
                           std::chrono::milliseconds maxStep = std::chrono::milliseconds(1))
        : thread_([this, &clock, maxStep] {
              using std::chrono::steady_clock;
              auto moved = steady_clock::now();
              while (!done_.load()) {
                  std::this_thread::sleep_until(moved + std::chrono::milliseconds(1));
                  // Looked at again soon while a thread runs, so that a short burst of work
                  // holds the clock for about as long as it lasts.
                  while (!done_.load() && !otherThreadsBlocked())
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                  const auto now = steady_clock::now();
                  const auto step = idleClockStep(now - moved, maxStep);
                  clock.advance(uint64_t(step.count()));
                  // Within the cap the fraction of a millisecond is kept for the next move;
                  // past it the held time is dropped.
                  moved = step < maxStep ? moved + step : now;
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
