// Runs the data-link library on a manual clock without a test ever sleeping: installed as the
// process's clock and as the library's wait observer, the driver sees every library thread (the
// workers, from the moment they are let run, and any thread inside an API call or a library
// wait) and moves the clock itself:
//   - to the earliest deadline among them when every library thread waits (a lock, the service
//     wait with its next timer, a thread's stop grace, a sleep); a worker that polls with a
//     zero sleep between passes counts as waiting at that sleep, without a deadline;
//   - by 1 ms after a service pass that fired no timer and ran nothing but one event of the
//     highest level that signalled itself again (the link simulator's polling).
// A release inside the library (a lock, a service semaphore, a stop signal) wakes the waiters
// before the clock may move again, so time never runs ahead of work that is ready to run.
//
// Make the driver before the library starts and drop it after the library has stopped (every
// library thread ended). A test thread that is not inside the library does not hold the clock:
// it waits for an outcome with waitFor, or counts as a library thread in a Participant scope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace datalink::testing {

class ClockDriver {
  public:
    explicit ClockDriver(uint64_t startMs = 1000);
    ~ClockDriver();
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

    uint64_t now() const;
    // Moves the clock on and wakes the waits that became due.
    void advance(uint64_t ms);
    // Blocks the calling thread until `done` holds; it is asked again whenever a library thread
    // changes state (the calls `done` itself makes into the library do not count).
    void waitFor(const std::function<bool()>& done);
    // Service passes seen so far.
    uint64_t passes() const;
    // Library threads blocked in a wait that nothing has woken since.
    uint32_t blockedThreads() const;

    // The calling thread counts as a library thread for the scope's lifetime, so the clock
    // does not move while it works (a stand-in for an outside library's thread, say).
    class Participant {
      public:
        explicit Participant(ClockDriver& driver);
        ~Participant();
        Participant(const Participant&) = delete;
        Participant& operator=(const Participant&) = delete;

      private:
        ClockDriver& driver_;
    };

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace datalink::testing
