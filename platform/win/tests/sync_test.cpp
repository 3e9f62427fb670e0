// Kernel objects of one process: events, mutexes, semaphores, critical sections, the waits on
// them and their handles.
#include "win/sync.h"
#include "win/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "testsupport/clock_scope.h"

namespace {

using namespace win;

// Closes the handles a test made, whatever it asserted.
struct Handles {
    std::vector<Handle> open;
    Handle operator()(Handle h) {
        EXPECT_NE(h, 0u);
        open.push_back(h);
        return h;
    }
    ~Handles() {
        for (Handle h : open) closeHandle(h);
    }
};

// A waitable a test opens by hand; counts how often a wait looked at it, so the test knows a
// waiter is inside its wait.
class Gate : public Waitable {
  public:
    static std::shared_ptr<Gate> create() { return std::shared_ptr<Gate>(new Gate); }
    bool readyLocked() const override { return open_; }
    Take tryTakeLocked() override {
        ++looks;
        return open_ ? Take::taken : Take::busy;
    }
    void open() {
        std::lock_guard lock(syncMutex());
        open_ = true;
        notifyWaitersLocked();
    }
    std::atomic<int> looks{0};

  private:
    Gate() = default;
    bool open_ = false;
};

TEST(SyncEvent, ManualStaysSignalledAutoResetsOnTake) {
    struct Case {
        bool manual;
        bool initial;
        uint32_t first, second;
    };
    const Case cases[] = {
        {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        Handles handles;
        Handle e = handles(createEvent(c.manual, c.initial));
        EXPECT_EQ(lastError(), ERROR_SUCCESS);
        EXPECT_EQ(waitForSingleObject(e, 0), c.first);
        EXPECT_EQ(waitForSingleObject(e, 0), c.second);
        ASSERT_TRUE(setEvent(e));
        ASSERT_TRUE(resetEvent(e));
        EXPECT_EQ(waitForSingleObject(e, 0), WAIT_TIMEOUT);
    }
}

TEST(SyncWait, AnyReportsLowestReadyIndex) {
    struct Case {
        unsigned readyMask;  // which of the four manual events are set
        uint32_t expected;
    };
    const Case cases[] = {
        {0b0000, WAIT_TIMEOUT},      {0b0001, WAIT_OBJECT_0}, {0b1000, WAIT_OBJECT_0 + 3},
        {0b1010, WAIT_OBJECT_0 + 1}, {0b1111, WAIT_OBJECT_0}, {0b0100, WAIT_OBJECT_0 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readyMask);
        Handles handles;
        Handle events[4];
        for (int i = 0; i < 4; ++i) events[i] = handles(createEvent(true, (c.readyMask >> i) & 1));
        EXPECT_EQ(waitForMultipleObjects(4, events, false, 0), c.expected);
    }
}

TEST(SyncWait, AnyTakesOnlyTheReportedObject) {
    Handles handles;
    Handle list[] = {handles(createEvent(false, true)), handles(createSemaphore(2, 2)),
                     handles(createEvent(false, true))};
    EXPECT_EQ(waitForMultipleObjects(3, list, false, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForMultipleObjects(3, list, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(waitForMultipleObjects(3, list, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(waitForMultipleObjects(3, list, false, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(waitForMultipleObjects(3, list, false, 0), WAIT_TIMEOUT);
}

TEST(SyncWait, AllTakesEverythingOrNothing) {
    Handles handles;
    Handle autoEvent = handles(createEvent(false, true));
    Handle semaphore = handles(createSemaphore(1, 5));
    Handle mutex = handles(createMutex(false));
    Handle blocked = handles(createEvent(true, false));
    Handle list[] = {autoEvent, semaphore, mutex, blocked};

    // One object not ready: the wait times out and takes none of the others.
    EXPECT_EQ(waitForMultipleObjects(4, list, true, 0), WAIT_TIMEOUT);
    int32_t previous = -1;
    ASSERT_TRUE(releaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);

    ASSERT_TRUE(setEvent(blocked));
    EXPECT_EQ(waitForMultipleObjects(4, list, true, 0), WAIT_OBJECT_0);
    // Taken: the auto event reset, the semaphore counted down, the mutex owned by this thread.
    EXPECT_EQ(waitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(releaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    auto other = std::async(std::launch::async, [&] { return waitForSingleObject(mutex, 0); });
    EXPECT_EQ(other.get(), WAIT_TIMEOUT);
    EXPECT_TRUE(releaseMutex(mutex));
}

TEST(SyncWait, BadListsFail) {
    Handles handles;
    Handle e = handles(createEvent(true, true));
    Handle twice[] = {e, e};
    setLastError(0);
    EXPECT_EQ(waitForMultipleObjects(2, twice, true, 0), WAIT_FAILED);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(waitForMultipleObjects(2, twice, false, 0), WAIT_OBJECT_0);

    std::vector<Handle> many(MAXIMUM_WAIT_OBJECTS + 1, e);
    EXPECT_EQ(waitForMultipleObjects(uint32_t(many.size()), many.data(), false, 0), WAIT_FAILED);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(waitForMultipleObjects(0, many.data(), false, 0), WAIT_FAILED);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
}

TEST(SyncWait, TimeOutsFollowTheClock) {
    testsupport::ManualClockScope manual(5000);
    Handles handles;
    Handle e = handles(createEvent(false, false));
    Handle never = handles(createEvent(true, false));

    // The wait cannot time out before the clock has moved its whole time-out: set at 999 ms
    // it is woken by the event.
    auto woken = std::async(std::launch::async, [&] { return waitForSingleObject(e, 1000); });
    manual.advance(999);
    ASSERT_TRUE(setEvent(e));
    EXPECT_EQ(woken.get(), WAIT_OBJECT_0);

    // Unset, it ends only when the clock has moved 1000 ms past its start.
    const uint64_t start = manual.monotonicMs();
    auto timed = std::async(std::launch::async, [&] {
        Handle list[] = {never, e};
        return waitForMultipleObjects(2, list, false, 1000);
    });
    while (timed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        manual.advance(50);
    EXPECT_EQ(timed.get(), WAIT_TIMEOUT);
    EXPECT_GE(manual.monotonicMs(), start + 1000);
}

// A wait until a deadline of the caller's ends there, however late it began: a time-out the
// caller worked out before the wait would end it later by how far the clock went on first.
TEST(SyncWait, AWaitUntilADeadlineEndsThereHoweverLateItBegins) {
    testsupport::ManualClockScope manual(5000);
    auto never = Event::create(true, false);
    auto e = Event::create(false, false);
    Waitable* list[] = {never.get(), e.get()};

    manual.advance(1000);  // past the deadline before the wait begins
    EXPECT_EQ(waitForObjectsUntil(list, false, 6000), WAIT_TIMEOUT);

    // Begun before the deadline, it ends when the clock reaches it, not later.
    auto timed = std::async(std::launch::async, [&] { return waitForObjectsUntil(list, false, 6500); });
    manual.advance(500);
    EXPECT_EQ(timed.get(), WAIT_TIMEOUT);

    // A ready object is taken whatever the clock reads.
    e->set();
    EXPECT_EQ(waitForObjectsUntil(list, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(waitForObjectsUntil(list, true, 0), WAIT_TIMEOUT);
}

TEST(SyncWait, InfiniteWaitWokenFromAnotherThread) {
    Handles handles;
    Handle s = handles(createSemaphore(0, 1));
    auto waiter = std::async(std::launch::async, [&] { return waitForSingleObject(s, INFINITE); });
    ASSERT_TRUE(releaseSemaphore(s, 1));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
}

TEST(SyncMutex, RecursiveOwnedByOneThread) {
    Handles handles;
    Handle m = handles(createMutex(true));
    EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);  // again, by its owner
    auto fromOther = [&] {
        return std::async(std::launch::async,
                          [&] {
                              setLastError(0);
                              bool released = releaseMutex(m);
                              return std::pair(released, lastError());
                          })
            .get();
    };
    EXPECT_EQ(fromOther(), std::pair(false, uint32_t(ERROR_NOT_OWNER)));
    auto take = [&] {
        return std::async(std::launch::async,
                          [&] {
                              uint32_t r = waitForSingleObject(m, 0);
                              if (r == WAIT_OBJECT_0) releaseMutex(m);
                              return r;
                          })
            .get();
    };
    EXPECT_TRUE(releaseMutex(m));
    EXPECT_EQ(take(), WAIT_TIMEOUT);  // still held once
    EXPECT_TRUE(releaseMutex(m));
    EXPECT_EQ(take(), WAIT_OBJECT_0);
    EXPECT_FALSE(releaseMutex(m));
    EXPECT_EQ(lastError(), ERROR_NOT_OWNER);
}

TEST(SyncMutex, AbandonedWhenOwnerThreadEnds) {
    Handles handles;
    Handle m = handles(createMutex(false));
    Handle idle = handles(createEvent(true, false));
    std::thread([&] {
        EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);
    }).join();
    Handle list[] = {idle, m};
    EXPECT_EQ(waitForMultipleObjects(2, list, false, 0), WAIT_ABANDONED_0 + 1);
    // The new owner holds it once, and the abandonment is reported only once.
    EXPECT_TRUE(releaseMutex(m));
    EXPECT_FALSE(releaseMutex(m));
    EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(releaseMutex(m));
}

// Takes by many threads at once: every take excludes the others (the plain counter would
// tear, and ThreadSanitizer would see the race), and no waiter sleeps through the release
// that frees the mutex for it (the test would hang).
TEST(SyncMutex, ExcludesAndWakesUnderContention) {
    Handles handles;
    Handle m = handles(createMutex(false));
    constexpr int kThreads = 4, kRounds = 2000;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(waitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
                ++counter;
                ASSERT_TRUE(releaseMutex(m));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
}

// A wait-all that takes an abandoned mutex and then finds another object busy gives the
// mutex back still abandoned: its next taker is told.
TEST(SyncMutex, UndoneWaitAllKeepsTheAbandonment) {
    Handles handles;
    Handle abandoned = handles(createMutex(false));
    Handle held = handles(createMutex(false));
    Handle holding = handles(createEvent(true, false));
    Handle done = handles(createEvent(true, false));
    std::thread([&] { EXPECT_EQ(waitForSingleObject(abandoned, 0), WAIT_OBJECT_0); }).join();
    std::thread holder([&] {
        EXPECT_EQ(waitForSingleObject(held, 0), WAIT_OBJECT_0);
        setEvent(holding);
        waitForSingleObject(done, INFINITE);
        releaseMutex(held);
    });
    ASSERT_EQ(waitForSingleObject(holding, INFINITE), WAIT_OBJECT_0);
    Handle list[] = {abandoned, held};
    EXPECT_EQ(waitForMultipleObjects(2, list, true, 0), WAIT_TIMEOUT);
    setEvent(done);
    holder.join();
    EXPECT_EQ(waitForSingleObject(abandoned, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(releaseMutex(abandoned));
    EXPECT_EQ(waitForMultipleObjects(2, list, true, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(releaseMutex(abandoned));
    EXPECT_TRUE(releaseMutex(held));
}

// The last handle of a mutex closed while another thread owns it: the object goes, and that
// thread's end does not touch it.
TEST(SyncMutex, ClosedWhileAnotherThreadOwnsIt) {
    Handles handles;
    Handle m = createMutex(false);
    Handle taken = handles(createEvent(true, false));
    Handle closed = handles(createEvent(true, false));
    std::thread owner([&] {
        EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);
        setEvent(taken);
        waitForSingleObject(closed, INFINITE);
    });
    ASSERT_EQ(waitForSingleObject(taken, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(closeHandle(m));
    setEvent(closed);
    owner.join();
    EXPECT_EQ(waitForSingleObject(m, 0), WAIT_FAILED);
}

TEST(SyncSemaphore, CountsUpToItsMaximum) {
    setLastError(0);
    EXPECT_EQ(createSemaphore(0, 0), 0u);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(createSemaphore(3, 2), 0u);
    EXPECT_EQ(createSemaphore(-1, 2), 0u);

    Handles handles;
    Handle s = handles(createSemaphore(1, 3));
    int32_t previous = -1;
    EXPECT_FALSE(releaseSemaphore(s, 3, &previous));
    EXPECT_EQ(lastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -1);
    EXPECT_FALSE(releaseSemaphore(s, 0));
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(releaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(waitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(SyncHandle, ClosedOrUnknownHandlesFail) {
    Handle e = createEvent(true, true);
    Handle m = createMutex(false);
    ASSERT_TRUE(closeHandle(e));
    for (Handle bad : {e, Handle(0), INVALID_HANDLE_VALUE, Handle(0x7FFFFFF0)}) {
        SCOPED_TRACE(bad);
        setLastError(0);
        EXPECT_EQ(waitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE);
        Handle list[] = {m, bad};
        setLastError(0);
        EXPECT_EQ(waitForMultipleObjects(2, list, false, 0), WAIT_FAILED);
        EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(closeHandle(bad));
        EXPECT_FALSE(setEvent(bad));
    }
    // A handle of another kind of object.
    setLastError(0);
    EXPECT_FALSE(setEvent(m));
    EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(releaseSemaphore(m, 1));
    EXPECT_TRUE(closeHandle(m));
}

TEST(SyncHandle, CloseWhileAnotherThreadWaits) {
    auto gate = Gate::create();
    Handle h = addHandle(gate);
    auto waiter = std::async(std::launch::async, [&] { return waitForSingleObject(h, INFINITE); });
    while (gate->looks == 0) std::this_thread::yield();
    ASSERT_TRUE(closeHandle(h));
    EXPECT_EQ(waitForSingleObject(h, 0), WAIT_FAILED);
    // The running wait still holds the object and ends normally.
    gate->open();
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
}

TEST(SyncHandle, DuplicateNamesTheSameObject) {
    Handles handles;
    Handle e = handles(createEvent(false, false));
    Handle d = handles(duplicateHandle(e));
    EXPECT_NE(d, e);
    ASSERT_TRUE(setEvent(e));
    EXPECT_TRUE(closeHandle(e));
    handles.open.erase(handles.open.begin());
    EXPECT_EQ(waitForSingleObject(d, 0), WAIT_OBJECT_0);
}

TEST(SyncCriticalSection, ReentrantAndExclusive) {
    CriticalSection cs;
    cs.enter();
    ASSERT_TRUE(cs.tryEnter());
    auto otherTries = [&] {
        return std::async(std::launch::async,
                          [&] {
                              bool got = cs.tryEnter();
                              if (got) cs.leave();
                              return got;
                          })
            .get();
    };
    EXPECT_FALSE(otherTries());
    cs.leave();
    EXPECT_FALSE(otherTries());
    cs.leave();
    EXPECT_TRUE(otherTries());
}

}  // namespace
