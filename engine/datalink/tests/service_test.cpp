#include <atomic>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "datalink/wnx.h"
#include "kernel/event.h"
#include "kernel/library.h"
#include "kernel/timer.h"
#include "watchdog.h"
#include "win/error.h"

namespace datalink::tests {
namespace {

using WnxCoreService = CoreTest;

TEST_F(WnxCoreService, RunsExactlyWhileASetExists) {
    EXPECT_FALSE(svcRunning());
    WNX_SET a = 0;
    WNX_SET b = 0;
    ASSERT_EQ(wnxCreateSet(&a), 0);
    EXPECT_TRUE(svcRunning());
    EXPECT_EQ(testing::workerThreadCount(), 1u);
    ASSERT_EQ(wnxCreateSet(&b), 0);
    EXPECT_EQ(svcUserCount(), 2u);
    EXPECT_EQ(wnxDeleteSet(a), 0);
    EXPECT_TRUE(svcRunning());
    EXPECT_EQ(wnxDeleteSet(b), 0);
    EXPECT_FALSE(svcRunning());
    EXPECT_EQ(svcUserCount(), 0u);
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

std::atomic<uint32_t> idleCalls{0};
std::atomic<uint32_t> idleArgument{0};
void countIdle(uint32_t ms) {
    ++idleCalls;
    idleArgument = ms;
}

class IdleHookScope {
  public:
    IdleHookScope() : previous_(setIdleHook(countIdle)) { idleCalls = 0; }
    ~IdleHookScope() { setIdleHook(previous_); }

  private:
    IdleHook previous_;
};

TEST_F(WnxCoreService, TheIdleHookRunsOnlyWithHousekeepingOnceTheTickPassedTheStamp) {
    IdleHookScope hook;
    svcResetIdleStamp();
    clock.advance(5);
    EXPECT_EQ(wnxServiceEx(0), 0);
    EXPECT_EQ(idleCalls.load(), 0u);
    EXPECT_EQ(wnxServiceEx(1), 0);
    EXPECT_EQ(idleCalls.load(), 1u);
    EXPECT_EQ(svcIdleStamp(), uint32_t(clock.now()));
    EXPECT_EQ(wnxService(), 0);  // the tick has not moved past the new stamp
    EXPECT_EQ(idleCalls.load(), 1u);
    clock.advance(1);
    EXPECT_EQ(wnxService(), 0);
    EXPECT_EQ(idleCalls.load(), 2u);
}

TEST_F(WnxCoreService, TheIdleHookIsToldTheTimeToTheNextExpiry) {
    IdleHookScope hook;
    ServicePasses service;
    Timer* timer = tmrCreate([](void*) {}, nullptr, 50, kTimerOneShot);
    svcResetIdleStamp();
    clock.advance(1);
    service.pass(1);
    EXPECT_EQ(idleCalls.load(), 1u);
    EXPECT_EQ(idleArgument.load(), 49u);
    tmrDestroy(timer);
}

// The clock driver's own rule: a pass that ran nothing but one highest-level event that
// signalled itself again moves the clock by 1 ms, as the link simulator's polling needs.
struct Poller {
    uint16_t event = 0;
    std::vector<uint64_t> ticks;  // written on the service thread
    std::atomic<bool> finished{false};
    testing::ClockDriver* clock = nullptr;
};

void poll(void* userData, uint16_t) {
    auto& poller = *static_cast<Poller*>(userData);
    poller.ticks.push_back(poller.clock->now());
    if (poller.ticks.size() < 5)
        evtSignal(poller.event);
    else
        poller.finished = true;
}

TEST_F(WnxCoreService, APollingEventMovesTheDriversClockOneMillisecondAPass) {
    ASSERT_EQ(svcAcquire(), 0);
    Poller poller;
    poller.clock = &clock;
    poller.event = evtCreate(poll, &poller, kLevelSimulator);
    const uint64_t t0 = clock.now();
    evtSignal(poller.event);
    clock.waitFor([&] { return poller.finished.load(); });
    EXPECT_EQ(poller.ticks, (std::vector<uint64_t>{t0, t0 + 1, t0 + 2, t0 + 3, t0 + 4}));
    evtDelete(poller.event);
    svcRelease();
}

// The last release comes from a call that holds channel 2 (closing the last device, deleting
// the last set) while the service thread, woken just before, waits for that channel: its stop
// is signalled at once and it ends without a pass. Waiting out the stop grace instead would cost
// 100 ms, and hang for good on a clock that nothing moves.
TEST_F(WnxCoreService, TheLastReleaseUnderChannel2EndsAServiceThreadWaitingForItAtOnce) {
    ASSERT_EQ(svcAcquire(), 0);
    clock.waitFor([&] { return clock.blockedThreads() == 1; });  // in its service wait
    ASSERT_EQ(osLock(kChannelApi), kLockTaken);
    osWakeService(0);
    clock.waitFor([&] { return clock.blockedThreads() == 1; });  // now waiting for channel 2
    const uint64_t t0 = clock.now();
    const uint64_t passes = clock.passes();
    svcRelease();
    EXPECT_EQ(clock.now(), t0);
    EXPECT_EQ(clock.passes(), passes);
    EXPECT_FALSE(svcRunning());
    EXPECT_EQ(testing::workerThreadCount(), 0u);
    EXPECT_EQ(osUnlock(kChannelApi), kLockTaken);
}

// A pass under way when the service stops (the last release on another channel) keeps its
// grace: only then does its stop signal end the lock wait inside it.
struct BlockedPass {
    std::atomic<bool> entered{false};
    std::atomic<int16_t> lockResult{-1};
};

void waitForChannel5(void* userData, uint16_t) {
    auto& pass = *static_cast<BlockedPass*>(userData);
    pass.entered = true;
    pass.lockResult = osLock(kChannelTransmitMailboxes);
    if (pass.lockResult.load() == kLockTaken) osUnlock(kChannelTransmitMailboxes);
}

TEST_F(WnxCoreService, APassUnderWayKeepsItsStopGrace) {
    ASSERT_EQ(osLock(kChannelTransmitMailboxes), kLockTaken);
    ASSERT_EQ(svcAcquire(), 0);
    BlockedPass pass;
    ASSERT_EQ(evtSignal(evtCreate(waitForChannel5, &pass, kLevelProcess)), 1);
    clock.waitFor([&] { return pass.entered.load() && clock.blockedThreads() == 1; });
    const uint64_t t0 = clock.now();
    svcRelease();
    EXPECT_EQ(pass.lockResult.load(), kLockStopSeen);
    EXPECT_EQ(clock.now(), t0 + 100);
    EXPECT_FALSE(svcRunning());
    EXPECT_EQ(testing::workerThreadCount(), 0u);
    EXPECT_EQ(osUnlock(kChannelTransmitMailboxes), kLockTaken);
}

// The stop gives a worker a grace to end and then goes on without it; a caller's blocking run
// waits on its own thread. Either may still be inside the service wait when the stop drops the
// wait's objects: the stop ends that wait, and the objects stay until it has returned.
TEST_F(WnxCoreService, AServiceWaitUnderWayWhenTheLibraryStopsEndsWithoutReachingFreedObjects) {
    Watchdog watchdog("a service wait under way at the stop", std::chrono::seconds(60));
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        osWaitService();
        returned = true;
    });
    clock.waitFor([&] { return clock.blockedThreads() == 1; });  // in its service wait
    EXPECT_FALSE(returned.load());
    libraryStop();
    clock.waitFor([&] { return returned.load(); });
    waiting.join();
    // Once stopped, a wait returns at once and a wake reaches nothing.
    osWakeService(0);
    osWaitService();
}

// A failure ends the service thread and destroys the locks under a user's feet: its user, its
// timers and its events are left behind. The library stopped and started again (a test process
// does this between its cases) runs a service of its own from its first user on, and the failed
// one's timers and events go: LeakSanitizer is the check that they do.
using WnxCoreServiceAfterFailure = CoreTest;

void countCall(void* userData) {
    ++*static_cast<std::atomic<uint32_t>*>(userData);
}
void countDispatch(void* userData, uint16_t) {
    countCall(userData);
}

TEST_F(WnxCoreServiceAfterFailure, ALibraryStartedAgainRunsItsOwnService) {
    ASSERT_EQ(svcAcquire(), 0);
    ASSERT_NE(tmrCreate(countCall, nullptr, 0, kTimerStopped), nullptr);  // never runs
    ASSERT_NE(evtCreate(countDispatch, nullptr, kLevelProcess), 0);       // never signalled
    // The service thread waits without a deadline, so the failure is this thread's.
    clock.waitFor([&] { return clock.blockedThreads() == 1; });
    osInjectLockFailure(win::ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(wnxServiceEx(0), 102);
    ASSERT_TRUE(libraryFailed());
    libraryStop();
    libraryForgetFailure();
    ASSERT_EQ(libraryStart(), 1);

    ASSERT_EQ(svcAcquire(), 0);
    EXPECT_EQ(svcUserCount(), 1u);
    ASSERT_TRUE(svcRunning());
    EXPECT_EQ(testing::workerThreadCount(), 1u);
    std::atomic<uint32_t> fired{0};
    std::atomic<uint32_t> dispatched{0};
    Timer* timer = tmrCreate(countCall, &fired, 60, kTimerOneShot);
    ASSERT_NE(timer, nullptr);
    const uint16_t event = evtCreate(countDispatch, &dispatched, kLevelProcess);
    ASSERT_NE(event, 0);
    EXPECT_EQ(evtSignal(event), 1);
    clock.waitFor([&] { return fired.load() == 1 && dispatched.load() == 1; });
    tmrDestroy(timer);
    evtDelete(event);
    svcRelease();
    EXPECT_FALSE(svcRunning());
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

}  // namespace
}  // namespace datalink::tests
