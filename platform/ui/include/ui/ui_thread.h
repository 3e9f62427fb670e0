// The user-interface thread: one thread that owns every window model of a program and runs,
// one at a time, the messages posted or sent to it and the timers due on base::clock().
//
// - post() queues a task from any thread and returns; send() queues it and waits until the UI
//   thread has run it (run at once when the caller is the UI thread), so a worker that sends a
//   message box waits for the user's answer. A send to a loop that has ended runs nothing and
//   answers false, so no caller waits forever.
// - Timers repeat every `ms` of base::clock() until killed, and fire on the UI thread after
//   the queued tasks, as the platform delivers its timer messages last. A test that installs a
//   ManualClock fires them by advancing that clock.
// - run() makes the calling thread the UI thread and dispatches until quit() (or its condition
//   holds); runUntil() is the
//   nested loop of a modal window or box: it dispatches until its condition holds (or quit()).
// - After every dispatched task or timer the idle hook runs (the front-end publishes the new
//   state of the windows there).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace ui {

class UiThread {
  public:
    using TimerId = uint32_t;

    UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    void post(std::function<void()> task);
    bool send(std::function<void()> task);

    // A repeating timer; ids start at 1 and are never reused.
    TimerId setTimer(uint32_t ms, std::function<void()> onTimer);
    void killTimer(TimerId id);

    // Dispatches until quit(), or until `done` holds when given.
    void run(const std::function<bool()>& done = {});
    void runUntil(const std::function<bool()>& done);
    void quit();
    bool quitting() const;
    bool onUiThread() const;

    // Runs the queued tasks and the due timers without waiting; true when something ran.
    // Meant for tests that drive a loop from the test's own thread.
    bool pumpPending();

    void setIdleHook(std::function<void()> hook);

  private:
    struct Timer {
        uint32_t intervalMs;
        uint64_t dueMs;
        std::function<void()> onTimer;
    };

    // One task or one due timer; false when there was nothing to run. Called without the lock.
    bool dispatchOne();
    void waitForWork();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;  // guarded by mutex_
    std::map<TimerId, Timer> timers_;          // guarded by mutex_
    TimerId nextTimer_ = 1;                    // guarded by mutex_
    bool quit_ = false;                        // guarded by mutex_
    bool ended_ = false;                       // guarded by mutex_: run() has returned
    std::thread::id uiThread_;                 // guarded by mutex_
    std::function<void()> idleHook_;           // set before run()
};

}  // namespace ui
