#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "win/sync.h"
#include "win/thread.h"

namespace datalink::tests {
namespace {

using WnxCoreThreads = CoreTest;

// What a test's work function does and saw; it outlives the worker.
struct Work {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> stopAfter{~0u};  // the call that answers 0
    std::vector<uint64_t> ticks;           // written by the worker only
    std::atomic<int16_t> lockResult{-1};
    std::atomic<int16_t> laterLockResult{-1};
    std::atomic<uint64_t> lockReturnedAt{0};
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    testing::ClockDriver* clock = nullptr;
};

uint16_t countCalls(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    work.ticks.push_back(work.clock->now());
    return ++work.calls >= work.stopAfter ? 0 : 1;
}

TEST_F(WnxCoreThreads, AWorkerSleepsItsIntervalAndEndsWhenItsFunctionAnswersZero) {
    ASSERT_EQ(svcAcquire(), 0);  // a worker ends by itself when the service has no user
    Work work;
    work.clock = &clock;
    work.stopAfter = 3;
    const uint64_t t0 = clock.now();
    WorkerThread* thread = nullptr;
    ASSERT_EQ(osCreateThread(20, countCalls, &work, &thread, 0), 0);
    clock.waitFor([&] { return osThreadState(thread) == kThreadEnded; });
    EXPECT_EQ(work.ticks, (std::vector<uint64_t>{t0 + 20, t0 + 40, t0 + 60}));
    osStopThread(thread);
    svcRelease();
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

TEST_F(WnxCoreThreads, ASuspendedWorkerRunsOnceResumedAndWorkersEndWithTheLastServiceUser) {
    ASSERT_EQ(svcAcquire(), 0);
    Work work;
    work.clock = &clock;
    WorkerThread* thread = nullptr;
    ASSERT_EQ(osCreateThread(10, countCalls, &work, &thread, 1), 0);
    clock.advance(100);
    EXPECT_EQ(work.calls.load(), 0u);
    osResumeThread(thread);
    clock.waitFor([&] { return work.calls.load() >= 2; });
    svcRelease();  // the service stops; the worker ends after its next call
    clock.waitFor([&] { return osThreadState(thread) == kThreadEnded; });
    osStopThread(thread);
}

// A worker stopped before the system has scheduled it still gets its grace: it has not had the
// chance to see the stop yet, so it must end on its own rather than be abandoned to run on into
// whatever the process does next.
uint16_t keepGoing(void* argument) {
    ++static_cast<Work*>(argument)->calls;
    return 1;
}

TEST_F(WnxCoreThreads, AWorkerStoppedBeforeItRunsEndsWithoutBeingAbandoned) {
    ASSERT_EQ(svcAcquire(), 0);
    const uint32_t abandonedBefore = win::abandonedThreadsRunning();
    for (int round = 0; round < 20; ++round) {
        Work work;
        WorkerThread* thread = nullptr;
        ASSERT_EQ(osCreateThread(kNoInterval, keepGoing, &work, &thread, 0), 0);
        const uint64_t t0 = clock.now();
        osStopThread(thread);
        EXPECT_EQ(clock.now(), t0) << "round " << round;
        ASSERT_EQ(win::abandonedThreadsRunning(), abandonedBefore) << "round " << round;
    }
    svcRelease();
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

// A worker that polls with a zero sleep between passes (as the serial adapters' readers do) is
// always ready to run; a sleep elsewhere in the library still ends at its time.
TEST_F(WnxCoreThreads, ASleepEndsWhileAWorkerPollsWithAZeroSleep) {
    ASSERT_EQ(svcAcquire(), 0);
    Work work;
    WorkerThread* thread = nullptr;
    ASSERT_EQ(osCreateThread(0, keepGoing, &work, &thread, 0), 0);
    clock.waitFor([&] { return work.calls.load() > 0; });
    const uint64_t t0 = clock.now();
    osSleep(10);
    EXPECT_EQ(clock.now(), t0 + 10);
    EXPECT_GT(work.calls.load(), 0u);
    osStopThread(thread);
    svcRelease();
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

// An event that an outside library's thread sets (a card's interrupt) is not announced to the
// library, so a worker waiting for it has to look again on its own; it must do so even while
// another worker polls without a pause and the test keeps calling into the library.
struct OutsideEventWait {
    std::shared_ptr<win::Event> event = win::Event::create(false, false);
    std::atomic<bool> woken{false};
};

uint16_t waitForOutsideEvent(void* argument) {
    auto& wait = *static_cast<OutsideEventWait*>(argument);
    win::Waitable* objects[] = {wait.event.get()};
    if (osWaitObjects(objects, win::INFINITE) == win::WAIT_OBJECT_0) wait.woken = true;
    return 0;
}

TEST_F(WnxCoreThreads, AWaitEndsOnAnEventSetOutsideTheLibraryWhileAWorkerPolls) {
    ASSERT_EQ(svcAcquire(), 0);
    clock.waitFor([&] { return clock.blockedThreads() == 1; });  // the service, in its wait
    OutsideEventWait wait;
    WorkerThread* waiter = nullptr;
    ASSERT_EQ(osCreateThread(kNoInterval, waitForOutsideEvent, &wait, &waiter, 0), 0);
    clock.waitFor([&] { return clock.blockedThreads() == 2; });
    Work work;
    WorkerThread* poller = nullptr;
    ASSERT_EQ(osCreateThread(0, keepGoing, &work, &poller, 0), 0);
    clock.waitFor([&] { return work.calls.load() > 0; });
    wait.event->set();  // as the outside library does: the library is not told
    clock.waitFor([&] {
        LibraryCall call;  // as a test that reads a mailbox until its message is there
        return wait.woken.load();
    });
    osStopThread(poller);
    osStopThread(waiter);
    svcRelease();
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

// A worker blocked in a lock: osStopThread grants 100 ms, then sets the stop signal; the
// lock wait answers 7 at once, and so does every later osLock of that thread.
uint16_t blockOnChannel5(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    ++work.calls;
    work.lockResult = osLock(kChannelTransmitMailboxes);
    work.lockReturnedAt = work.clock->now();
    work.laterLockResult = osLock(kChannelReceiveMailboxes);  // free, yet not taken
    return 0;
}

TEST_F(WnxCoreThreads, AWorkerBlockedInALockEndsWithinTheStopGrace) {
    ASSERT_EQ(osLock(kChannelTransmitMailboxes), kLockTaken);
    Work work;
    work.clock = &clock;
    WorkerThread* thread = nullptr;
    ASSERT_EQ(osCreateThread(kNoInterval, blockOnChannel5, &work, &thread, 0), 0);
    clock.waitFor([&] { return work.calls.load() == 1; });  // a stop asked earlier ends it unrun
    const uint64_t t0 = clock.now();
    osStopThread(thread);
    EXPECT_EQ(work.lockResult.load(), kLockStopSeen);
    EXPECT_EQ(work.laterLockResult.load(), kLockStopSeen);
    EXPECT_EQ(work.lockReturnedAt.load(), t0 + 100);
    EXPECT_LE(clock.now(), t0 + 600);
    EXPECT_EQ(osIsLocked(kChannelReceiveMailboxes), kLockFree);
    EXPECT_EQ(osUnlock(kChannelTransmitMailboxes), kLockTaken);
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

// A worker that ignores its state and its stop signal (it sleeps until the test lets it go) is
// abandoned after 100 + 500 ms; the record its body uses stays valid until it ends.
uint16_t ignoreEverything(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    ++work.calls;
    while (!work.release) osSleep(10);
    work.laterLockResult = osLock(kChannelReceiveMailboxes);
    work.done = true;
    return 1;
}

TEST_F(WnxCoreThreads, AWorkerThatIgnoresTheStopIsAbandonedAndKeepsItsRecord) {
    const uint32_t abandonedBefore = win::abandonedThreadsRunning();
    Work work;
    {
        testing::ClockDriver::Participant holdTheClock(clock);  // moves only while we wait
        WorkerThread* thread = nullptr;
        ASSERT_EQ(osCreateThread(kNoInterval, ignoreEverything, &work, &thread, 0), 0);
        while (work.calls.load() == 0) std::this_thread::yield();
        const uint64_t t0 = clock.now();
        osStopThread(thread);  // frees the handle's record
        EXPECT_EQ(clock.now(), t0 + 600);
        EXPECT_EQ(win::abandonedThreadsRunning(), abandonedBefore + 1);
        EXPECT_EQ(testing::workerThreadCount(), 0u);
    }

    work.release = true;
    clock.waitFor([&] { return win::abandonedThreadsRunning() == abandonedBefore; });
    EXPECT_TRUE(work.done.load());
    EXPECT_EQ(work.laterLockResult.load(), kLockStopSeen);  // its stop signal is still seen
}

}  // namespace
}  // namespace datalink::tests
