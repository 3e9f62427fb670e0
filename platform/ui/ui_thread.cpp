// The UI thread's loop. Lock order: the thread's mutex only; tasks and timer handlers run
// without it, so they may post, send (inline), set and kill timers.
#include "ui/ui_thread.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "base/clock.h"

namespace ui {

// Runs one thread's work in turn: queued tasks first, then timers that are due. Other threads add
// work under the mutex and wake the loop; the loop takes one piece, releases the mutex and runs
// it. runUntil() may be nested inside a task, and quit() ends each level. run() makes its caller
// the UI thread and, at its end, marks the loop ended so that waiting senders give up.
UiThread::UiThread() : uiThread_(std::this_thread::get_id()) {}

void UiThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

bool UiThread::send(std::function<void()> task) {
    // Inline running is needed: a UI thread waiting for its own queue would never get to the task.
    // onUiThread() takes the mutex itself, so it is asked before send() locks.
    if (onUiThread()) {
        task();
        return true;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool ran = false;
    };
    // Shared with the queued task, so this state outlives a sender that gives up before the task
    // is gone.
    auto done = std::make_shared<Done>();
    {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        tasks_.push_back([task = std::move(task), done] {
            task();
            std::lock_guard l(done->mutex);
            done->ran = true;
            done->cv.notify_all();
        });
    }
    wake_.notify_all();
    std::unique_lock l(done->mutex);
    // The loop may end with the task still queued; look again now and then.
    while (!done->ran) {
        done->cv.wait_for(l, std::chrono::milliseconds(200));
        if (done->ran) break;
        std::lock_guard lock(mutex_);
        if (ended_) return false;
    }
    return true;
}

UiThread::TimerId UiThread::setTimer(uint32_t ms, std::function<void()> onTimer) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextTimer_++;
        timers_[id] = Timer{ms, base::clock().monotonicMs() + ms, std::move(onTimer)};
    }
    wake_.notify_all();
    return id;
}

void UiThread::killTimer(TimerId id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

void UiThread::run(const std::function<bool()>& done) {
    {
        std::lock_guard lock(mutex_);
        uiThread_ = std::this_thread::get_id();
        ended_ = false;
    }
    runUntil(done ? done : [] { return false; });
    // Declared outside the lock's scope, so the dropped tasks are destroyed after the mutex is
    // released; destructors of what they captured may call back into this object.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        dropped.swap(tasks_);  // sent tasks still queued find ended_ and give up
    }
}

void UiThread::runUntil(const std::function<bool()>& done) {
    assert(onUiThread());
    while (!done() && !quitting()) {
        if (!dispatchOne()) waitForWork();
    }
}

void UiThread::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

bool UiThread::quitting() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

bool UiThread::onUiThread() const {
    std::lock_guard lock(mutex_);
    return uiThread_ == std::this_thread::get_id();
}

bool UiThread::pumpPending() {
    bool any = false;
    while (dispatchOne()) any = true;
    return any;
}

void UiThread::setIdleHook(std::function<void()> hook) {
    idleHook_ = std::move(hook);
}

bool UiThread::dispatchOne() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (!tasks_.empty()) {
            work = std::move(tasks_.front());
            tasks_.pop_front();
        } else {
            const uint64_t now = base::clock().monotonicMs();
            for (auto& [id, timer] : timers_) {
                if (timer.dueMs > now) continue;
                // Counted from now, not from the old due time, so a late timer does not fire in a
                // burst: with interval 100, due at 1000 and handled at 1350, it is next due at
                // 1450. The minimum of 1 keeps a zero interval from being due again at once.
                timer.dueMs = now + std::max<uint32_t>(timer.intervalMs, 1);
                // The handler may kill its own timer; it runs from a copy.
                work = timer.onTimer;
                break;
            }
        }
    }
    if (!work) return false;
    work();
    // Despite its name, the hook runs after each piece of work, without the mutex.
    if (idleHook_) idleHook_();
    return true;
}

void UiThread::waitForWork() {
    std::unique_lock lock(mutex_);
    // Checked under the mutex that the wait releases, so a task posted since dispatchOne() looked
    // is not slept through.
    if (!tasks_.empty() || quit_) return;
    if (timers_.empty()) {
        wake_.wait(lock);
        return;
    }
    const uint64_t now = base::clock().monotonicMs();
    uint64_t due = UINT64_MAX;
    for (const auto& [id, timer] : timers_) due = std::min(due, timer.dueMs);
    if (due <= now) return;
    // A clock installed meanwhile is seen within a bounded slice.
    const auto slice = std::min<std::chrono::nanoseconds>(base::clock().waitSlice(due - now),
                                                          std::chrono::milliseconds(100));
    wake_.wait_for(lock, slice);
}

}  // namespace ui
