#include "kernel/timer.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"

namespace datalink::tests {
namespace {

// Records which timer fired at which tick; the test runs the passes.
class WnxCoreTimers : public CoreTest {
  protected:
    struct Probe {
        WnxCoreTimers* test;
        std::string name;
        Timer* timer = nullptr;
        int stopAfter = 0;  // stops its timer after this many firings, when not 0
        int fired = 0;
    };

    static void fired(void* userData) {
        auto* probe = static_cast<Probe*>(userData);
        probe->test->log.push_back(probe->name + "@" +
                                   std::to_string(probe->test->clock.now() - probe->test->t0));
        if (++probe->fired == probe->stopAfter) tmrStart(probe->timer, 0, kTimerStopped);
        if (probe->test->destroyInCallback) {
            tmrDestroy(*probe->test->destroyInCallback);
            *probe->test->destroyInCallback = nullptr;
            probe->test->destroyInCallback = nullptr;
        }
    }

    Probe* start(const std::string& name, uint32_t ms, int32_t mode) {
        probes.push_back(std::make_unique<Probe>(Probe{this, name}));
        probes.back()->timer = tmrCreate(fired, probes.back().get(), ms, mode);
        return probes.back().get();
    }

    // Advances to t0 + at and runs one pass.
    void passAt(uint64_t at) {
        clock.advance(t0 + at - clock.now());
        service.pass();
    }

    void TearDown() override {
        for (auto& probe : probes) tmrDestroy(probe->timer);
    }

    ServicePasses service;
    uint64_t t0 = clock.now();
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Probe>> probes;
    Timer** destroyInCallback = nullptr;
};

TEST_F(WnxCoreTimers, AOneShotWithGraceFiresNoEarlierThan55MsAfterItsTime) {
    start("grace", 100, kTimerOneShotGrace);
    start("plain", 100, kTimerOneShot);
    passAt(99);
    EXPECT_TRUE(log.empty());
    passAt(100);
    passAt(154);
    EXPECT_EQ(log, (std::vector<std::string>{"plain@100"}));
    passAt(155);
    EXPECT_EQ(log, (std::vector<std::string>{"plain@100", "grace@155"}));
    passAt(400);
    EXPECT_EQ(log.size(), 2u);  // one-shots fire once
}

TEST_F(WnxCoreTimers, EqualExpiriesFireInStartOrderAndARestartMovesTheTimer) {
    start("a", 50, kTimerOneShot);
    start("b", 50, kTimerOneShot);
    Probe* late = start("late", 100, kTimerOneShot);
    start("c", 50, kTimerOneShot);
    tmrStart(late->timer, 10, kTimerKeepMode);  // now due before all the others
    passAt(10);
    EXPECT_EQ(log, (std::vector<std::string>{"late@10"}));
    passAt(50);
    EXPECT_EQ(log, (std::vector<std::string>{"late@10", "a@50", "b@50", "c@50"}));
}

TEST_F(WnxCoreTimers, ATimerDestroyedInAnotherTimersCallbackNeverFires) {
    start("first", 10, kTimerOneShot);
    Probe* second = start("second", 10, kTimerOneShot);
    destroyInCallback = &second->timer;
    passAt(10);
    passAt(100);
    EXPECT_EQ(log, (std::vector<std::string>{"first@10"}));
}

TEST_F(WnxCoreTimers, APeriodicTimerRearmsAndAStoppedOneStays) {
    Probe* periodic = start("tick", 20, kTimerPeriodic);
    passAt(20);
    passAt(45);
    EXPECT_EQ(tmrRemaining(periodic->timer), 15u);
    passAt(105);  // two periods missed: it catches up within the pass
    EXPECT_EQ(log,
              (std::vector<std::string>{"tick@20", "tick@45", "tick@105", "tick@105", "tick@105"}));
    tmrStart(periodic->timer, 0, kTimerStopped);
    EXPECT_EQ(tmrRemaining(periodic->timer), 0u);
    passAt(300);
    EXPECT_EQ(log.size(), 5u);
}

// A periodic timer of period 0 would be due again at once and hold the pass for ever; it fires
// once a pass, one tick apart. The probe stops it after three firings, so that a timer that
// keeps firing within one pass shows in the log instead of hanging the test.
TEST_F(WnxCoreTimers, APeriodicTimerOfPeriodZeroFiresOnceAPass) {
    start("zero", 0, kTimerPeriodic)->stopAfter = 3;
    passAt(0);
    passAt(0);
    passAt(1);
    passAt(1);
    passAt(2);
    EXPECT_EQ(log, (std::vector<std::string>{"zero@0", "zero@1", "zero@2"}));
    passAt(3);
    EXPECT_EQ(log.size(), 3u);  // stopped by the probe
}

// An owner destroyed on an API thread while its timer callback runs on the service thread:
// tmrDestroy waits for the callback, so the owner outlives every callback of its timer. The
// callback goes on only once the destroyer waits (or, without that wait, has freed the owner).
TEST_F(WnxCoreTimers, DestroyWaitsForTheCallbackRunningOnAnotherThread) {
    struct Owner {
        Timer* timer = nullptr;
        std::atomic<bool> entered{false};
        std::atomic<bool> freed{false};
        bool freedWhileRunning = false;
        int touched = 0;
    };
    auto* owner = new Owner;
    auto callback = [](void* userData) {
        auto* o = static_cast<Owner*>(userData);
        o->entered = true;
        while (tmrDestroyWaiters() == 0 && !o->freed) std::this_thread::yield();
        o->freedWhileRunning = o->freed;
        ++o->touched;  // an owner already freed shows here under the address sanitizer
    };
    owner->timer = tmrCreate(callback, owner, 10, kTimerOneShot);
    std::atomic<bool> freedWhileRunning{true};
    std::thread destroyer([&] {
        while (!owner->entered) std::this_thread::yield();
        tmrDestroy(owner->timer);
        freedWhileRunning = owner->freedWhileRunning;
        EXPECT_EQ(owner->touched, 1);
        owner->freed = true;
        delete owner;
    });
    passAt(10);
    destroyer.join();
    EXPECT_FALSE(freedWhileRunning.load());
}

// A callback that destroys its own timer: freed once the callback has returned.
TEST_F(WnxCoreTimers, ACallbackMayDestroyItsOwnTimer) {
    Probe* self = start("self", 10, kTimerOneShot);
    destroyInCallback = &self->timer;
    passAt(10);
    EXPECT_EQ(self->timer, nullptr);
    passAt(100);
    EXPECT_EQ(log, (std::vector<std::string>{"self@10"}));
}

// The service thread sleeps exactly until the next one-shot expiry: on the driver's clock a
// timer fires at its tick without any pass of the test's own.
using WnxCoreTimersOnTheServiceThread = CoreTest;

TEST_F(WnxCoreTimersOnTheServiceThread, ItWakesForTheNextExpiry) {
    ASSERT_EQ(svcAcquire(), 0);
    struct Seen {
        testing::ClockDriver* clock;
        std::atomic<uint64_t> at{0};
    } seen{&clock};
    const uint64_t t0 = clock.now();
    auto note = [](void* s) {
        auto* seen = static_cast<Seen*>(s);
        seen->at = seen->clock->now();
    };
    Timer* timer = tmrCreate(note, &seen, 100, kTimerOneShotGrace);
    clock.waitFor([&] { return seen.at.load() != 0; });
    EXPECT_EQ(seen.at.load(), t0 + 155);
    tmrDestroy(timer);
    svcRelease();
}

}  // namespace
}  // namespace datalink::tests
