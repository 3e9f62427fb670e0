// How the data-link library's threads block: every wait of the library (lock waits, the service
// wait, the thread-stop grace, sleeps) goes through osWaitObjects or osSleep, and every release
// of something such a wait may watch is announced with osNotifyWaiters.
//
// A worker thread's waits also end when its stop signal is set (osStopThread): the signal
// stands for the platform's stop message, the library's own signal that makes a thread blocked
// inside the library unwind. A wait runs in slices of at most 300 ms of clock time, all on
// base::clock().
//
// Tests install a WaitObserver to run the library on a manual clock: it is told which threads
// are inside the library, performs their waits itself, and learns of every release and of every
// service pass, so that it can move the clock when every library thread waits (see the test
// support's ClockDriver). Without an observer the waits block on the platform's objects.
#pragma once

#include <cstdint>
#include <span>

#include "win/sync.h"

namespace datalink {

// The longest slice of a lock or service wait before it looks again.
inline constexpr uint32_t kWaitSliceMs = 300;
// osWaitObjects result: the calling worker's stop signal ended the wait.
inline constexpr uint32_t kWaitStopped = 0x1000;
// WaitObserver::wait deadline: none.
inline constexpr uint64_t kNoDeadline = ~uint64_t(0);

// What a service pass did, for the observer.
struct PassSummary {
    uint32_t timersFired = 0;
    uint32_t eventsBelowLimit = 0;        // events run at levels under the dispatch limit
    uint32_t eventsAtLimit = 0;           // events run at the limit level or above (at most one)
    bool limitEventPendingAgain = false;  // that event was signalled again while it ran
};

class WaitObserver {
  public:
    // The calling thread starts or ends a stretch of library work (a worker's life, an API
    // call). Stretches nest. `announcedWorker`: the stretch is the life of a worker announced
    // with workerStarting, which has now begun to run.
    virtual void threadEntered(bool announcedWorker) = 0;
    virtual void threadLeft() = 0;
    // A worker thread is let run (told by the thread that starts it, before it can run). Until
    // it enters it counts as busy: the system may not have scheduled it yet, and the time-outs
    // others wait for it with (the stop grace) must not run out before it has had its chance.
    virtual void workerStarting() = 0;
    // Blocks until one of `objects` can be taken (taking it) or the clock reaches `deadlineMs`
    // (kNoDeadline: never). Results as win::waitForObjects with wait-any; `objects` may be
    // empty (a sleep).
    virtual uint32_t wait(std::span<win::Waitable* const> objects, uint64_t deadlineMs) = 0;
    // Something a library wait may watch has become ready.
    virtual void released() = 0;
    virtual void passFinished(const PassSummary& pass) = 0;

  protected:
    ~WaitObserver() = default;
};

// Installs an observer (none removes it); returns the previous one. Install it before any
// library thread runs and remove it after the last has ended.
WaitObserver* setWaitObserver(WaitObserver* observer);
WaitObserver* waitObserver();

// Waits for any of `objects` (at most 63) or the calling worker's stop signal, up to `timeoutMs`
// (win::INFINITE: without limit). WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, kWaitStopped,
// WAIT_TIMEOUT or WAIT_FAILED with the last error set.
uint32_t osWaitObjects(std::span<win::Waitable* const> objects, uint32_t timeoutMs);

// Tells the observer (if any) that a library wait may now be able to go on.
void osNotifyWaiters();

// Sets an event that library threads wait on and tells the observer.
void osSetEvent(win::Event& event);

// Marks the calling thread as inside the library for the observer, for the scope's lifetime.
class LibraryCall {
  public:
    LibraryCall();
    // A worker's life, announced to `announcedTo` (none: no observer then) when it was let run.
    explicit LibraryCall(WaitObserver* announcedTo);
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

  private:
    WaitObserver* observer_;
};

}  // namespace datalink
