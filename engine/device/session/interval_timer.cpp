#include "interval_timer.h"

#include <atomic>
#include <chrono>
#include "base/clock.h"
#include "diagnostics.h"

namespace brastle {

// What the thread and the object share; the thread keeps its own reference.
struct Timer::State {
    std::mutex lock;
    std::condition_variable changed;
    TimerListener* listener;
    std::atomic<uint32_t> intervalMs;
    bool stop = false;
    bool waiting = false;
    bool stopped = false;
    uint64_t generation = 0;  // moved on by a Reset that found the thread waiting
    uint64_t intervals = 0;
    uint32_t threadId = 0;

    State(TimerListener* l, uint32_t ms) : listener(l), intervalMs(ms) {}

    // Waits on base::clock() until `done` holds or `deadline` passes; the final `done`.
    template <class Done>
    bool waitUntil(std::unique_lock<std::mutex>& guard, uint64_t deadline, Done done) {
        while (!done()) {
            const uint64_t now = base::clock().monotonicMs();
            if (now >= deadline) return false;
            changed.wait_for(guard, base::clock().waitSlice(deadline - now));
        }
        return true;
    }
};

Timer::Timer(TimerListener* listener, uint32_t intervalMs)
    : state_(std::make_shared<State>(listener, intervalMs)) {}

Timer::~Timer() {
    // A joined thread has ended: nothing to wait for.
    const bool ended = (thread_.valid() && thread_.finished()) || Stop();
    if (thread_.valid()) {
        // A thread that did not end (its own callback destroys the timer, or a slow listener)
        // is let go with its share of the state; it ends when the listener returns.
        thread_.stop(ended ? win::Thread::kForever : 0);
    }
}

void Timer::body(const std::shared_ptr<State>& state) {
    std::unique_lock guard(state->lock);
    state->threadId = win::currentThreadId();
    while (!state->stop) {
        const uint64_t generation = state->generation;
        const uint64_t deadline = base::clock().monotonicMs() + state->intervalMs.load();
        state->waiting = true;
        ++state->intervals;
        state->changed.notify_all();
        const bool woken = state->waitUntil(guard, deadline, [&] {
            return state->stop || state->generation != generation;
        });
        state->waiting = false;
        if (woken) continue;  // reset or stopped: a new interval, or the loop ends
        TimerListener* listener = state->listener;
        guard.unlock();
        try {
            listener->timerExpired();
        } catch (...) {
            // The thread ends without reporting a stop, as when the listener fails.
            SpoorlogText("Timer listener threw; the timer thread ends.");
            return;
        }
        guard.lock();
    }
    state->stopped = true;
    state->changed.notify_all();
}

bool Timer::Start() {
    if (thread_.valid()) {
        // A thread of an earlier start keeps the old state; this start gets a fresh one.
        const bool ended = Stop();
        thread_.stop(ended ? win::Thread::kForever : 0);
        state_ = std::make_shared<State>(state_->listener, state_->intervalMs.load());
    }
    std::shared_ptr<State> state = state_;
    thread_ = win::Thread([state](const win::StopToken&) -> uint32_t {
        body(state);
        return 0;
    });
    thread_.setPriority(win::ThreadPriority::TimeCritical);
    std::unique_lock guard(state_->lock);
    return state_->waitUntil(guard, base::clock().monotonicMs() + kStartWaitMs,
                             [&] { return state_->intervals != 0; });
}

bool Timer::Stop() {
    std::unique_lock guard(state_->lock);
    state_->stop = true;
    state_->changed.notify_all();
    if (!thread_.valid()) return true;
    if (state_->threadId == win::currentThreadId()) return false;
    return state_->waitUntil(guard, base::clock().monotonicMs() + kStopWaitMs,
                             [&] { return state_->stopped; });
}

void Timer::RequestStop() {
    std::lock_guard guard(state_->lock);
    state_->stop = true;
    state_->changed.notify_all();
}

bool Timer::Join() {
    RequestStop();
    return !thread_.valid() || thread_.join(win::Thread::kForever);
}

bool Timer::Reset() {
    std::lock_guard guard(state_->lock);
    if (state_->waiting) {
        ++state_->generation;
        state_->changed.notify_all();
    }
    return true;
}

bool Timer::Timeout(uint32_t intervalMs) {
    state_->intervalMs.store(intervalMs);
    return true;
}

uint64_t Timer::intervalsBegun() const {
    std::lock_guard guard(state_->lock);
    return state_->intervals;
}

}  // namespace brastle
