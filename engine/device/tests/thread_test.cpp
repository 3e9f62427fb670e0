// The worker-thread base, with bodies that hand-shake with the test; time-outs run on a manual
// clock that never moves, so nothing here depends on the machine's speed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testsupport/clock_scope.h"
#include "thread.h"

namespace brastle {
namespace {

// What the test sees of a body; it outlives the thread object.
struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    int signals = 0;
    bool lastFlag = true;
    bool release = false;  // the body may return
    bool throwInBody = false;
    bool atPause = false;      // the body is at its pause point
    bool pastPause = false;    // and went on
    bool holdAfterSignal = false;  // once let go, the body still waits for mayEnd
    bool mayEnd = false;
    bool ended = false;  // the body has returned

    void waitFor(const std::function<bool()>& ready) {
        std::unique_lock lock(mutex);
        changed.wait(lock, ready);
    }
};

class TestThread : public Thread {
  public:
    explicit TestThread(Probe& probe) : probe_(probe) {}
    ~TestThread() override {
        Stop();
        ReleaseHandle();
    }
    using Thread::PausePoint;

  protected:
    void Run() override {
        std::unique_lock lock(probe_.mutex);
        ++probe_.runs;
        probe_.changed.notify_all();
        if (probe_.throwInBody) throw std::runtime_error("body failed");
        probe_.changed.wait(lock, [&] { return probe_.release; });
        probe_.changed.wait(lock, [&] { return !probe_.holdAfterSignal || probe_.mayEnd; });
        probe_.release = false;
        probe_.atPause = true;
        probe_.changed.notify_all();
        lock.unlock();
        PausePoint();
        lock.lock();
        probe_.pastPause = true;
        probe_.ended = true;
        probe_.changed.notify_all();
    }
    void Signal(bool flag) override {
        std::lock_guard lock(probe_.mutex);
        ++probe_.signals;
        probe_.lastFlag = flag;
        probe_.release = true;
        probe_.changed.notify_all();
    }

  private:
    Probe& probe_;
};

void releaseBody(Probe& probe) {
    std::lock_guard lock(probe.mutex);
    probe.release = true;
    probe.changed.notify_all();
}

void waitForState(const Thread& thread, int32_t state) {
    while (thread.GetState() != state) std::this_thread::yield();
}

class BrastleThread : public ::testing::Test {
  protected:
    testsupport::ManualClockScope clock_;
    Probe probe_;
};

TEST_F(BrastleThread, StartRunsOneBodyAtATime) {
    TestThread thread(probe_);
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.GetState(), Thread::kRunning);
    const uint32_t first = thread.ThreadId();
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(thread.Start());
    EXPECT_EQ(thread.ThreadId(), first);

    // The body returns by itself: idle; the next Start makes a new thread.
    releaseBody(probe_);
    waitForState(thread, Thread::kIdle);
    ASSERT_TRUE(thread.Start());
    probe_.waitFor([&] { return probe_.runs == 2; });
    EXPECT_NE(thread.ThreadId(), first);
}

TEST_F(BrastleThread, StopSignalsOnlyARunningBodyAndStaysStopping) {
    TestThread thread(probe_);
    EXPECT_FALSE(thread.Stop());
    EXPECT_EQ(probe_.signals, 0);

    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(probe_.signals, 1);
    EXPECT_FALSE(probe_.lastFlag);
    EXPECT_EQ(thread.GetState(), Thread::kStopping);
    thread.ReleaseHandle();  // waits for the body, which Signal let go
    EXPECT_EQ(thread.GetState(), Thread::kStopping);
    EXPECT_FALSE(thread.Stop());

    ASSERT_TRUE(thread.Start());
    probe_.waitFor([&] { return probe_.runs == 2; });
    EXPECT_EQ(thread.GetState(), Thread::kRunning);
}

// A thread whose bodies begin only when the test opens the gate.
class GatedThread : public TestThread {
  public:
    using TestThread::TestThread;
    void openGate() { setGate(true); }
    void closeGate() { setGate(false); }

  protected:
    win::Thread CreateThread(win::Thread::Body body) override {
        return win::Thread([this, body = std::move(body)](const win::StopToken& stop) {
            {
                std::unique_lock lock(gateMutex_);
                gateChanged_.wait(lock, [&] { return gateOpen_; });
            }
            return body(stop);
        });
    }

  private:
    void setGate(bool open) {
        std::lock_guard lock(gateMutex_);
        gateOpen_ = open;
        gateChanged_.notify_all();
    }

    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    bool gateOpen_ = true;
};

// The first body's end sets the start event; the next Start must still wait for its own body,
// or a Stop right after it finds nothing running and the thread runs on unowned.
TEST_F(BrastleThread, StartAfterAnUnobservedEndWaitsForTheNewBody) {
    GatedThread thread(probe_);
    ASSERT_TRUE(thread.Start());
    releaseBody(probe_);
    waitForState(thread, Thread::kIdle);

    thread.closeGate();
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        thread.openGate();
    });
    const bool started = thread.Start();
    const int32_t state = thread.GetState();
    opener.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(state, Thread::kRunning);
    // The body's first call is virtual: let it be made before the object is torn down.
    probe_.waitFor([&] { return probe_.runs == 2; });
}

TEST_F(BrastleThread, SuspendPausesTheBodyUntilResumeOrStop) {
    TestThread thread(probe_);
    EXPECT_FALSE(thread.Suspend());  // no thread yet
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Resume());
    EXPECT_TRUE(thread.Suspend());
    EXPECT_FALSE(thread.Suspend());
    EXPECT_EQ(thread.GetState(), Thread::kSuspended);
    EXPECT_TRUE(thread.Resume());
    EXPECT_EQ(thread.GetState(), Thread::kRunning);

    // Suspended, the body stops at its pause point until resumed.
    ASSERT_TRUE(thread.Suspend());
    releaseBody(probe_);
    probe_.waitFor([&] { return probe_.atPause; });
    {
        std::lock_guard lock(probe_.mutex);
        EXPECT_FALSE(probe_.pastPause);
    }
    EXPECT_TRUE(thread.Resume());
    probe_.waitFor([&] { return probe_.pastPause; });
}

TEST_F(BrastleThread, StopResumesASuspendedBodyAndSignalsIt) {
    TestThread thread(probe_);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Suspend());
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(probe_.signals, 1);
    thread.ReleaseHandle();
    EXPECT_EQ(thread.GetState(), Thread::kStopping);
}

TEST_F(BrastleThread, AnExceptionInTheBodyEndsItQuietly) {
    probe_.throwInBody = true;
    TestThread thread(probe_);
    ASSERT_TRUE(thread.Start());
    waitForState(thread, Thread::kIdle);
    EXPECT_FALSE(thread.Stop());
    probe_.throwInBody = false;
    EXPECT_TRUE(thread.Start());
    probe_.waitFor([&] { return probe_.runs == 2; });
}

TEST_F(BrastleThread, DestroyingARunningObjectStopsAndWaitsForIt) {
    {
        TestThread thread(probe_);
        ASSERT_TRUE(thread.Start());
    }
    EXPECT_EQ(probe_.signals, 1);
    EXPECT_FALSE(probe_.lastFlag);
    EXPECT_EQ(probe_.runs, 1);
}

// A body that outlasts ReleaseHandle's bounded wait: the owner's StopAndWait still waits for
// its end, so the body never runs on in an object its owner goes on to destroy.
TEST_F(BrastleThread, StopAndWaitOutlastsTheBoundedWait) {
    probe_.holdAfterSignal = true;
    TestThread thread(probe_);
    ASSERT_TRUE(thread.Start());
    bool endedWhenReturned = false;
    std::atomic<bool> returned{false};
    std::thread owner([&] {
        thread.StopAndWait();
        std::lock_guard lock(probe_.mutex);
        endedWhenReturned = probe_.ended;
        returned = true;
    });
    probe_.waitFor([&] { return probe_.signals == 1; });
    // Time enough for any bounded wait to run out, whenever the owner began it.
    for (int i = 0; i < 1000 && !returned; ++i) {
        clock_.advance(Thread::kWaitMs + 1);
        std::this_thread::yield();
    }
    {
        std::lock_guard lock(probe_.mutex);
        probe_.mayEnd = true;
        probe_.changed.notify_all();
    }
    owner.join();
    EXPECT_TRUE(endedWhenReturned);
}

}  // namespace
}  // namespace brastle
