// The interval timer on a manual clock: resets hold it off, a new interval takes effect with
// the next wait, Stop returns without the clock moving, and a timer stopped and destroyed from
// its own callback lets its thread finish.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include "interval_timer.h"
#include "testsupport/clock_scope.h"
#include "win/thread.h"

namespace brastle {
namespace {

class CountingListener : public TimerListener {
  public:
    void timerExpired() override {
        std::lock_guard guard(lock_);
        ++count_;
        fired_.notify_all();
    }
    int count() {
        std::lock_guard guard(lock_);
        return count_;
    }
    void waitFor(int count) {
        std::unique_lock guard(lock_);
        fired_.wait(guard, [&] { return count_ >= count; });
    }

  private:
    std::mutex lock_;
    std::condition_variable fired_;
    int count_ = 0;
};

// Waits until the timer thread has begun its `n`th interval (and so waits).
void awaitInterval(const Timer& timer, uint64_t n) {
    while (timer.intervalsBegun() < n) std::this_thread::yield();
}

class VornTimer : public ::testing::Test {
  protected:
    testsupport::ManualClockScope clock_{1000};
};

TEST_F(VornTimer, ResetEveryTenSecondsNeverFires) {
    CountingListener listener;
    Timer timer(&listener, 15000);
    ASSERT_TRUE(timer.Start());
    for (uint64_t i = 1; i <= 6; ++i) {
        awaitInterval(timer, i);
        clock_.advance(10000);
        ASSERT_TRUE(timer.Reset());
    }
    awaitInterval(timer, 7);
    EXPECT_EQ(0, listener.count());
    EXPECT_TRUE(timer.Stop());  // the clock never moves: the thread ended by itself
}

TEST_F(VornTimer, NewIntervalTakesEffectWithTheNextWait) {
    CountingListener listener;
    Timer timer(&listener, 15000);
    ASSERT_TRUE(timer.Start());
    awaitInterval(timer, 1);
    clock_.advance(15000);
    listener.waitFor(1);
    awaitInterval(timer, 2);  // the second wait has begun with 15000
    timer.Timeout(5000);
    clock_.advance(5000);     // the running wait keeps its 15000
    timer.Reset();
    awaitInterval(timer, 3);  // this one waits 5000
    EXPECT_EQ(1, listener.count());
    clock_.advance(5000);
    listener.waitFor(2);
    EXPECT_TRUE(timer.Stop());
}

// Stops and destroys its timer, and itself, from inside the callback, as the transport's close
// timer does when it closes its connection.
class SelfClosing : public TimerListener {
  public:
    struct Outcome {
        std::mutex lock;
        std::condition_variable done;
        bool closed = false;
        bool stopResult = true;
    };
    explicit SelfClosing(Outcome& outcome) : outcome_(outcome) {}
    ~SelfClosing() override { delete timer; }
    void timerExpired() override {
        const bool stopped = timer->Stop();
        Outcome& outcome = outcome_;
        delete this;
        std::lock_guard guard(outcome.lock);
        outcome.stopResult = stopped;
        outcome.closed = true;
        outcome.done.notify_all();
    }
    Timer* timer = nullptr;

  private:
    Outcome& outcome_;
};

TEST_F(VornTimer, TimerClosedFromItsOwnCallbackLetsItsThreadFinish) {
    SelfClosing::Outcome outcome;
    auto* listener = new SelfClosing(outcome);
    listener->timer = new Timer(listener, 30000);
    ASSERT_TRUE(listener->timer->Start());
    awaitInterval(*listener->timer, 1);
    clock_.advance(30000);
    {
        std::unique_lock guard(outcome.lock);
        outcome.done.wait(guard, [&] { return outcome.closed; });
    }
    // Stop cannot wait for its own thread; the thread then ends on its own.
    EXPECT_FALSE(outcome.stopResult);
    while (win::abandonedThreadsRunning() != 0) std::this_thread::yield();
}

TEST_F(VornTimer, SlowListenerOutlastsStopAndTheTimer) {
    struct Slow : TimerListener {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool release = false;
        void timerExpired() override {
            std::unique_lock guard(lock);
            entered = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        }
    } slow;
    auto timer = std::make_unique<Timer>(&slow, 1000);
    ASSERT_TRUE(timer->Start());
    awaitInterval(*timer, 1);
    clock_.advance(1000);
    {
        std::unique_lock guard(slow.lock);
        slow.changed.wait(guard, [&] { return slow.entered; });
    }
    // Stop gives up after 500 ms of clock time while the listener still runs, and so does
    // the destructor, which lets the thread go with its share of the state.
    std::atomic<int> stopped{-1};
    std::atomic<bool> destroyed{false};
    std::thread stopper([&] {
        stopped = timer->Stop() ? 1 : 0;
        timer.reset();
        destroyed = true;
    });
    while (!destroyed) {
        clock_.advance(100);
        std::this_thread::yield();
    }
    stopper.join();
    EXPECT_EQ(0, stopped.load());
    {
        std::lock_guard guard(slow.lock);
        slow.release = true;
    }
    slow.changed.notify_all();
    while (win::abandonedThreadsRunning() != 0) std::this_thread::yield();
}

}  // namespace
}  // namespace brastle
