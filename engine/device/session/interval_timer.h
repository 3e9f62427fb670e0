// Timer: a thread that calls its listener's timerExpired when an interval passes without a
// Reset. The transport's keep-alive and close timers are made of it.
//
// - Start: starts the thread (priority hint time-critical) and waits up to 15000 ms for it to
//   begin its first interval.
// - Reset: when the thread is waiting, it starts a new full interval. A Reset while the thread
//   is not waiting (inside timerExpired) is lost: only a waiting thread is woken.
// - Timeout: sets the interval for the next wait; the running wait keeps its own.
// - Stop: asks the thread to end and waits up to 500 ms for it; false when it did not end in
//   that time, and at once when called from the timer's own timerExpired.
// - Join: for an owner that must outlive the listener's last call: waits for the thread to end
//   however long its listener takes.
//
// The thread and the object share their state, so a timer may be stopped and destroyed from
// its own timerExpired, or while a slow listener still runs: the thread then finishes on its
// own after the listener returns and never touches the listener again. All waits run on
// base::clock().
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include "win/thread.h"

namespace brastle {

class TimerListener {
  public:
    virtual void timerExpired() = 0;
    virtual ~TimerListener() = default;
};

class Timer {
  public:
    static constexpr uint32_t kStartWaitMs = 15000;
    static constexpr uint32_t kStopWaitMs = 500;

    Timer(TimerListener* listener, uint32_t intervalMs);
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool Start();
    bool Stop();
    // Asks the thread to end without waiting for it.
    void RequestStop();
    // Asks the thread to end and waits for it without limit; false from the timer's own thread,
    // which cannot wait for itself.
    bool Join();
    // Whether the thread has ended (or never ran).
    bool ended() const { return !thread_.valid() || thread_.finished(); }
    bool Reset();
    bool Timeout(uint32_t intervalMs);

    // How many intervals the thread has begun to wait: lets a caller know the thread waits.
    uint64_t intervalsBegun() const;

  private:
    struct State;
    static void body(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    win::Thread thread_;
};

}  // namespace brastle
