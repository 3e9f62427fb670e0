// Thread: the worker-thread base of device control (the connection revivifier, the receive
// dispatcher). A subclass gives the body (Run) and the way to ask a running body to end
// (Signal); the base owns the thread, a start handshake, a four-valued state and two locks.
//
// States: 0 idle, 1 running, 2 suspended, 3 stopping. The thread sets 1, signals the start
// event (auto-reset), runs the body (an exception out of it is dropped), sets 0 unless Stop has
// already written 3, and signals the start event again. After Stop the state reads 3 until the
// next Start, whether or not the body has ended.
//
// - Start: true at once when running; otherwise releases the earlier thread, starts a new one
//   and waits up to 5000 ms (base::clock()) for the start event, cleared first: the event is
//   set again when a body ends, and that must not pass for the new body's start.
// - Stop: resumes a suspended thread, then, when running, calls Signal(false), sets 3 and
//   answers true; otherwise false without calling Signal. It does not wait itself.
// - Suspend / Resume: this platform suspends no thread by force. Suspend marks the thread
//   suspended (state 2) and its body pauses at its next PausePoint(); Resume lets it go on
//   (state 1). Suspend of a suspended thread, Resume of one that is not, and Suspend without a
//   live thread answer false.
// - ReleaseHandle: when stopping, waits up to 5000 ms for the thread to end; then lets the
//   handle go. A thread that has not ended by then runs on unowned until its body returns.
//
// Control operations serialise on the control lock (re-entrant; Signal runs under it, so Signal
// must not wait for another thread that needs Start or Stop of this object). The thread itself
// touches only the state lock. No operation throws.
//
// The base destructor stops and releases, but by then the subclass is gone: a subclass whose
// body or Signal uses its own members calls Stop() and ReleaseHandle() in its own destructor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "win/handle.h"
#include "win/sync.h"
#include "win/thread.h"

namespace brastle {

class Thread {
  public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kSuspended = 2;
    static constexpr int32_t kStopping = 3;
    // How long Start waits for the body to begin and ReleaseHandle for it to end.
    static constexpr uint32_t kWaitMs = 5000;

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    int32_t GetState() const;
    void SetState(int32_t state);

    bool Start();
    bool Stop();
    bool Suspend();
    bool Resume();
    void ReleaseHandle();
    // For the destructor of an object whose body uses it: asks a running body to stop and waits
    // for its end however long that takes, then releases the handle. ReleaseHandle's wait is
    // bounded, and a body let go past it would run on in a freed object.
    void StopAndWait();

    // The id of the thread last created (0 before the first).
    uint32_t ThreadId() const { return threadId_; }

  protected:
    virtual void Run() {}
    virtual void Signal(bool /*flag*/) {}

    // Where a body lets itself be suspended: returns when the thread is not suspended.
    void PausePoint();

    // Makes the thread that runs `body`; a thread that cannot be made raises, as std::thread
    // does. Tests override it to refuse.
    virtual win::Thread CreateThread(win::Thread::Body body) {
        return win::Thread(std::move(body));
    }
    // Whether the last Start made a thread (its body runs, or has run, once).
    bool HasThread() const;

  private:
    void entry();

    uint32_t threadId_ = 0;
    std::optional<win::Thread> thread_;
    int32_t state_ = kIdle;
    win::Handle startEvent_ = 0;
    mutable win::CriticalSection controlLock_;
    mutable std::mutex stateLock_;
    std::condition_variable resumed_;
};

}  // namespace brastle
