// A clock (a manual one, or a paced one) on which the sleeps of the thread that made it pass at
// once, moving the clock by what they ask: a job's own pauses on that thread (a key cycled, a
// module's restart) need no real time, while every other thread's waits keep the clock's pace.
// A job that runs on a worker of its own hands the jumps to that worker (jumpThisThreadsSleeps,
// called on it).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace testsupport {

template <class Clock>
class OwnerSleepsJumped : public Clock {
  public:
    using Clock::Clock;
    void sleepMs(uint32_t ms) override {
        if (std::this_thread::get_id() == owner_.load())
            this->advance(ms);
        else
            Clock::sleepMs(ms);
    }

    void jumpThisThreadsSleeps() { owner_ = std::this_thread::get_id(); }

  private:
    std::atomic<std::thread::id> owner_{std::this_thread::get_id()};
};

}  // namespace testsupport
