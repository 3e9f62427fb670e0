/*
 * Checks the answers of the library's lock calls, addressed by channel number or, on the object
 * channel, by a lock object. The first tests cover numbers outside the table, single holds,
 * release by another thread and waiting. A contention run then goes once over the platform's waits
 * and once over the clock driver's. The last test injects an operating-system failure and checks
 * whether the library stays failed or carries on, depending on the build and the error.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "datalink/wnx.h"
#include "kernel/library.h"
#include "kernel/os_thread.h"
#include "win/error.h"

namespace datalink::tests {
namespace {

using WnxCoreLocks = CoreTest;

TEST_F(WnxCoreLocks, ChannelsOutsideTheTable) {
    // This channel stands for no lock: it can be taken twice in a row, never reads as held, and
    // its release succeeds too. kLockTaken is also the success answer of osUnlock.
    EXPECT_EQ(osLock(kChannelNone), kLockTaken);
    EXPECT_EQ(osTryLock(kChannelNone), kLockTaken);
    EXPECT_EQ(osIsLocked(kChannelNone), kLockFree);
    EXPECT_EQ(osUnlock(kChannelNone), kLockTaken);
    for (int32_t channel : {34, 37, 100, -1}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(osLock(channel), kLockBadChannel);
        EXPECT_EQ(osUnlock(channel), kLockBadChannel);
        EXPECT_EQ(osTryLock(channel), kLockBadChannel);
        EXPECT_EQ(osIsLocked(channel), kLockBadChannel);
    }
    // The object channel has no lock of its own, so without an object it counts as a bad channel.
    EXPECT_EQ(osLock(kChannelObject, nullptr), kLockBadChannel);
}

TEST_F(WnxCoreLocks, AChannelIsHeldOnceAndReleasedOnce) {
    EXPECT_EQ(osIsLocked(kChannelApi), kLockFree);
    EXPECT_EQ(osUnlock(kChannelApi), kLockNotHeld);  // releases nothing
    EXPECT_EQ(osLock(kChannelApi), kLockTaken);
    EXPECT_EQ(osIsLocked(kChannelApi), kLockHeld);
    // Holds do not nest: even the thread that has the channel is told it is busy.
    EXPECT_EQ(osTryLock(kChannelApi), kLockBusy);
    EXPECT_EQ(osUnlock(kChannelApi), kLockTaken);
    EXPECT_EQ(osUnlock(kChannelApi), kLockNotHeld);
    EXPECT_EQ(osTryLock(kChannelApi), kLockTaken);  // the failed release gave nothing back
    // If the failed release had been saved up as a second permit, this try would succeed.
    EXPECT_EQ(osTryLock(kChannelApi), kLockBusy);
    EXPECT_EQ(osUnlock(kChannelApi), kLockTaken);
}

TEST_F(WnxCoreLocks, Channel36TakesTheObjectGivenAndAnyThreadMayReleaseIt) {
    LockObject* a = nullptr;
    LockObject* b = nullptr;
    ASSERT_EQ(osCreateLock(&a), kLockTaken);
    ASSERT_EQ(osCreateLock(&b), kLockTaken);
    EXPECT_EQ(osLock(kChannelObject, a), kLockTaken);
    EXPECT_EQ(osIsLocked(kChannelObject, a), kLockHeld);
    // Objects on the same channel are independent of each other.
    EXPECT_EQ(osIsLocked(kChannelObject, b), kLockFree);
    EXPECT_EQ(osDestroyLock(a), kLockBusy);  // a held lock stays its owner's

    int16_t released = -1;
    // Joined at once, so the plain variable can be read afterwards without a race.
    std::thread([&] { released = osUnlock(kChannelObject, a); }).join();
    EXPECT_EQ(released, kLockTaken);
    EXPECT_EQ(osIsLocked(kChannelObject, a), kLockFree);
    EXPECT_EQ(osDestroyLock(a), kLockTaken);
    EXPECT_EQ(osDestroyLock(b), kLockTaken);
    EXPECT_EQ(osDestroyLock(nullptr), kLockBadChannel);
}

TEST_F(WnxCoreLocks, AWaiterTakesTheLockWhenItIsReleased) {
    ASSERT_EQ(osLock(kChannelTransmitMailboxes), kLockTaken);
    // The value -1 means that the waiter has no answer yet.
    std::atomic<int16_t> result{-1};
    std::thread waiter([&] { result = osLock(kChannelTransmitMailboxes); });
    clock.advance(1000);  // a wait for a lock has no time-out
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(osUnlock(kChannelTransmitMailboxes), kLockTaken);
    waiter.join();
    EXPECT_EQ(result.load(), kLockTaken);
    // The waiter ended without releasing. Its hold outlives the thread, and the test's thread has
    // to release it.
    EXPECT_EQ(osIsLocked(kChannelTransmitMailboxes), kLockHeld);
    EXPECT_EQ(osUnlock(kChannelTransmitMailboxes), kLockTaken);
}

// Threads that contend for one lock take turns: a counter changed only under the lock counts
// every turn. Run on the platform's own waits (no clock driver), as the library runs outside
// tests, and on the driver's.
void takeTurns() {
    LockObject* lock = nullptr;
    ASSERT_EQ(osCreateLock(&lock), kLockTaken);
    constexpr int kThreads = 4;
    constexpr int kTurns = 2000;
    // Deliberately not atomic: if two threads were inside the lock together, lost increments could
    // leave the sum below 4 * 2000 = 8000.
    int counter = 0;
    // Atomic because a failed osLock would be counted without the lock held.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kTurns; ++i) {
                if (osLock(kChannelObject, lock) != kLockTaken) ++failures;
                ++counter;
                if (osUnlock(kChannelObject, lock) != kLockTaken) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counter, kThreads * kTurns);
    EXPECT_EQ(osDestroyLock(lock), kLockTaken);
}

TEST(WnxCoreLocksContended, TakersExcludeEachOtherOnThePlatformsWaits) {
    // Declared without a ClockDriver, which is what puts this run on the platform's waits.
    testing::LibraryScope library;
    takeTurns();
}

TEST_F(WnxCoreLocks, ContendedTakersExcludeEachOtherOnTheDriversWaits) {
    takeTurns();
}

// An operating-system failure inside a lock call puts the library into the failed state for
// good, except ERROR_INVALID_HANDLE, which only the Wnx build does not forgive.
struct FailureCase {
    testing::Build build;
    uint32_t error;
    bool libraryFails;
};

// A fixture of its own because the build the library starts with is part of the case.
class WnxCoreLocksFailure : public ::testing::TestWithParam<FailureCase> {
  protected:
    testing::ClockDriver clock;
    testing::LibraryScope library{GetParam().build};
};

TEST_P(WnxCoreLocksFailure, AnInjectedFailureEndsTheLibraryOrIsForgiven) {
    ASSERT_TRUE(library.started());
    osInjectLockFailure(GetParam().error);
    // The answer is 102 whether the failure is forgiven or not; only the calls after it tell the
    // two apart.
    EXPECT_EQ(wnxServiceEx(0), 102);  // the call that met it
    EXPECT_EQ(libraryFailed(), GetParam().libraryFails);
    if (GetParam().libraryFails) {
        // Repeated because the injected error was met only once: the further refusals come from
        // the failed state itself.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(wnxServiceEx(0), 102);
        WNX_SET set = 7;
        EXPECT_EQ(wnxCreateSet(&set), 102);
        EXPECT_EQ(osLock(kChannelKernel), kLockLibraryFailed);
        // In a working library this release answers kLockTaken, so the failed state is checked
        // before the channel.
        EXPECT_EQ(osUnlock(kChannelNone), kLockLibraryFailed);
        LockObject* lock = nullptr;
        EXPECT_EQ(osCreateLock(&lock), kLockLibraryFailed);
    } else {
        EXPECT_EQ(wnxServiceEx(0), 0);
        // The forgiven failure must not leave the channel held, or later callers would wait for
        // it.
        EXPECT_EQ(osIsLocked(kChannelApi), kLockFree);
    }
}

// ERROR_INVALID_HANDLE appears with both builds and opposite results, which pins down the one
// difference between them.
INSTANTIATE_TEST_SUITE_P(
    Builds, WnxCoreLocksFailure,
    ::testing::Values(FailureCase{testing::Build::Brastle, win::ERROR_TOO_MANY_POSTS, true},
                      FailureCase{testing::Build::Brastle, win::ERROR_INVALID_HANDLE, false},
                      FailureCase{testing::Build::Wnx, win::ERROR_INVALID_HANDLE, true}));

}  // namespace
}  // namespace datalink::tests
