// Named mutexes, events, semaphores and file mappings, within this process and against a
// second process (bin/win_sync_peer, see its file for its commands and exit codes).
#include "win/named_objects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"
#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "testsupport/unload_while.h"
#include "win/file_mapping.h"
#include "win/install_root.h"
#include "win/sync.h"

namespace {

using namespace win;

// Peer exit codes.
constexpr int kTaken = 0, kAbandoned = 1, kTimedOut = 2;

// bin/win_sync_peer with its arguments; a Peer still running when the test leaves it is
// killed and reaped.
using Peer = testsupport::ChildProcess;
std::vector<std::string> peerCommand(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::buildProgram("win_sync_peer").string());
    return args;
}

int runPeer(std::vector<std::string> args) {
    return Peer(peerCommand(std::move(args))).wait();
}

// ms; waits end as soon as the peer acts. A wait for what a peer does once it runs also
// covers its start, which a busy machine can stretch for many seconds: the shared patience
// for child processes.
constexpr uint32_t kPatience = testsupport::ChildProcess::kPatienceMs;

class NamedObjectsTest : public win_test::TempRootTest {
  protected:
    // A name no other test process uses (each test also has its own install root).
    std::string unique(const std::string& what) const {
        return "kavo test " + what + " " + std::to_string(::getpid());
    }
    Handle keep(Handle h) {
        EXPECT_NE(h, 0u) << "lastError " << lastError();
        handles_.push_back(h);
        return h;
    }
    // Starts a peer that takes `object` by `command` ("hold-mutex", "hold-mapping") and waits
    // until it holds it.
    std::unique_ptr<Peer> startHolder(const std::string& command, const std::string& object) {
        const auto readyName = unique("ready");
        Handle ready = keep(createEvent(false, false, readyName));
        auto holder = std::make_unique<Peer>(peerCommand({command, object, readyName}));
        EXPECT_EQ(waitForSingleObject(ready, kPatience), WAIT_OBJECT_0);
        return holder;
    }
    void TearDown() override {
        for (Handle h : handles_) closeHandle(h);
        TempRootTest::TearDown();
    }

    std::vector<Handle> handles_;
};

TEST_F(NamedObjectsTest, KilledHolderLeavesMutexAbandonedToTheNextWaiter) {
    const auto mutexName = unique("mutex");
    Handle mutex = keep(createMutex(false, mutexName));
    auto holder = startHolder("hold-mutex", mutexName);

    // Held by the other process: nobody else gets it.
    EXPECT_EQ(waitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    Handle idle = keep(createEvent(true, false));
    Handle list[] = {idle, mutex};
    EXPECT_EQ(waitForMultipleObjects(2, list, false, 20), WAIT_TIMEOUT);
    EXPECT_EQ(runPeer({"take-mutex", mutexName, "0"}), kTimedOut);

    // A waiter blocked in a third process gets it, abandoned, once the holder is killed.
    Peer waiter(peerCommand({"take-mutex", mutexName, std::to_string(kPatience)}));
    holder->kill();
    EXPECT_EQ(waiter.wait(), kAbandoned);
    // That waiter released it normally: no longer abandoned.
    EXPECT_EQ(waitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(releaseMutex(mutex));
}

TEST_F(NamedObjectsTest, KilledHolderAbandonsMutexToThisProcessToo) {
    const auto mutexName = unique("mutex");
    Handle mutex = keep(createMutex(false, mutexName));
    auto holder = startHolder("hold-mutex", mutexName);
    auto waiting = std::async(std::launch::async, [&] {
        uint32_t r = waitForSingleObject(mutex, INFINITE);
        releaseMutex(mutex);
        return r;
    });
    holder->kill();
    EXPECT_EQ(waiting.get(), WAIT_ABANDONED_0);
}

TEST_F(NamedObjectsTest, ReleasedMutexWakesWaiterInAnotherProcess) {
    const auto name = unique("mutex");
    Handle mutex = keep(createMutex(true, name));
    EXPECT_EQ(lastError(), ERROR_SUCCESS);
    Peer waiter(peerCommand({"take-mutex", name, std::to_string(kPatience)}));
    EXPECT_TRUE(releaseMutex(mutex));
    EXPECT_EQ(waiter.wait(), kTaken);
}

TEST_F(NamedObjectsTest, MutexRecursiveOwnedAndAbandonedByItsThread) {
    const auto name = unique("mutex");
    Handle mutex = keep(createMutex(true, name));
    // A second create opens the same mutex and ignores the initial owner.
    Handle again = keep(createMutex(true, name));
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(waitForSingleObject(again, 0), WAIT_OBJECT_0);
    auto fromOther = [&](auto f) { return std::async(std::launch::async, f).get(); };
    EXPECT_FALSE(fromOther([&] { return releaseMutex(mutex); }));
    EXPECT_TRUE(releaseMutex(mutex));
    EXPECT_EQ(fromOther([&] { return waitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(releaseMutex(again));
    EXPECT_FALSE(releaseMutex(again));
    EXPECT_EQ(lastError(), ERROR_NOT_OWNER);

    // A thread that ends holding it, even with its handle closed, leaves it abandoned.
    std::thread([&] {
        Handle own = openMutex(name);
        EXPECT_EQ(waitForSingleObject(own, 0), WAIT_OBJECT_0);
        EXPECT_EQ(waitForSingleObject(own, 0), WAIT_OBJECT_0);
        closeHandle(own);
    }).join();
    EXPECT_EQ(waitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(releaseMutex(mutex));
    EXPECT_EQ(waitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(releaseMutex(mutex));
}

TEST_F(NamedObjectsTest, EventSetInOneProcessWakesAnother) {
    const auto theirs = unique("their event"), ours = unique("our event");
    Handle toPeer = keep(createEvent(false, false, theirs));
    Peer waiter(peerCommand({"wait-event", theirs, std::to_string(kPatience)}));
    ASSERT_TRUE(setEvent(toPeer));
    EXPECT_EQ(waiter.wait(), kTaken);
    EXPECT_EQ(waitForSingleObject(toPeer, 0), WAIT_TIMEOUT);  // auto-reset: taken by the peer

    // Mixed with an in-process object in one wait, which has no time-out: it ends when the
    // peer's event wakes it, or else by the local event once the peer has ended (and the
    // test fails).
    Handle fromPeer = keep(createEvent(false, false, ours));
    Handle local = keep(createEvent(false, false));
    Handle list[] = {local, fromPeer};
    auto waiting = std::async(std::launch::async,
                              [&] { return waitForMultipleObjects(2, list, false, INFINITE); });
    EXPECT_EQ(runPeer({"set-event", ours}), kTaken);
    if (waiting.wait_for(std::chrono::milliseconds(kPatience)) != std::future_status::ready)
        setEvent(local);
    EXPECT_EQ(waiting.get(), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(runPeer({"wait-event", ours, "0"}), kTimedOut);
}

TEST_F(NamedObjectsTest, CreateReportsExistingAndOpenNeedsAHolder) {
    const auto name = unique("event");
    setLastError(0);
    EXPECT_EQ(openEvent(name), 0u);
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    Handle first = keep(createEvent(true, true, name));
    EXPECT_EQ(lastError(), ERROR_SUCCESS);
    Handle second = keep(createEvent(false, false, name));
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
    // Same object: manual-reset and signalled as first made.
    EXPECT_EQ(waitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(second, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(resetEvent(first));
    EXPECT_EQ(waitForSingleObject(second, 0), WAIT_TIMEOUT);

    // All names share one space, whatever the kind.
    for (Handle other : {createMutex(false, name), openMutex(name), createSemaphore(0, 1, name),
                         createFileMapping(64, name)}) {
        EXPECT_EQ(other, 0u);
        EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE);
    }

    // Gone with its last handle: the next create starts afresh.
    closeHandle(first);
    closeHandle(second);
    handles_.clear();
    EXPECT_EQ(openEvent(name), 0u);
    Handle fresh = keep(createEvent(false, false, name));
    EXPECT_EQ(lastError(), ERROR_SUCCESS);
    EXPECT_EQ(waitForSingleObject(fresh, 0), WAIT_TIMEOUT);
}

TEST_F(NamedObjectsTest, SemaphoreCountsAndMixedWaitAllTakesAllOrNothing) {
    const auto name = unique("semaphore");
    EXPECT_EQ(createSemaphore(2, 1, name), 0u);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    Handle sem = keep(createSemaphore(1, 2, name));
    Handle local = keep(createEvent(false, false));
    Handle list[] = {sem, local};

    // The local event is not set: the semaphore must not be counted down.
    EXPECT_EQ(waitForMultipleObjects(2, list, true, 10), WAIT_TIMEOUT);
    int32_t previous = -1;
    EXPECT_FALSE(releaseSemaphore(sem, 2, &previous));
    EXPECT_EQ(lastError(), ERROR_TOO_MANY_POSTS);

    ASSERT_TRUE(setEvent(local));
    EXPECT_EQ(waitForMultipleObjects(2, list, true, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(sem, 0), WAIT_TIMEOUT);

    // Now the semaphore is busy: the local auto-reset event must stay set.
    ASSERT_TRUE(setEvent(local));
    EXPECT_EQ(waitForMultipleObjects(2, list, true, 10), WAIT_TIMEOUT);
    EXPECT_EQ(waitForSingleObject(local, 0), WAIT_OBJECT_0);

    ASSERT_TRUE(releaseSemaphore(sem, 2, &previous));
    EXPECT_EQ(previous, 0);
    Handle opened = keep(openSemaphore(name));
    EXPECT_EQ(waitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(sem, 0), WAIT_TIMEOUT);
}

TEST_F(NamedObjectsTest, MappingWrittenByOneProcessIsReadByTheOther) {
    const auto name = unique("mapping");
    Handle mapping = keep(createFileMapping(4096, name));
    EXPECT_EQ(lastError(), ERROR_SUCCESS);
    auto* view = static_cast<char*>(mapViewOfFile(mapping));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 8), std::string(8, '\0'));  // new mappings are zero-filled
    std::strcpy(view, "hello, peer");

    // The peer's create finds the mapping (ERROR_ALREADY_EXISTS) and answers in it.
    EXPECT_EQ(runPeer({"echo-mapping", name, "8192"}), 0);
    EXPECT_STREQ(view + 1024, "reep ,olleh");

    // A second view at an offset sees the same bytes; views outside the mapping are refused.
    auto* tail = static_cast<char*>(mapViewOfFile(mapping, 1024, 16));
    ASSERT_NE(tail, nullptr);
    EXPECT_STREQ(tail, "reep ,olleh");
    EXPECT_EQ(mapViewOfFile(mapping, 4000, 200), nullptr);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(unmapViewOfFile(tail));
    EXPECT_FALSE(unmapViewOfFile(tail));
    EXPECT_TRUE(unmapViewOfFile(view));
}

TEST(FileMapping, UnnamedMappingIsSharedByItsViews) {
    setLastError(0);
    EXPECT_EQ(createFileMapping(0), 0u);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    Handle mapping = createFileMapping(10000);
    ASSERT_NE(mapping, 0u);
    auto* whole = static_cast<char*>(mapViewOfFile(mapping));
    auto* part = static_cast<char*>(mapViewOfFile(mapping, 9990, 10));
    ASSERT_TRUE(whole && part);
    // The view keeps the mapping after its handle is closed.
    EXPECT_TRUE(closeHandle(mapping));
    std::strcpy(whole + 9990, "shared");
    EXPECT_STREQ(part, "shared");
    EXPECT_TRUE(unmapViewOfFile(whole));
    EXPECT_TRUE(unmapViewOfFile(part));
}

TEST_F(NamedObjectsTest, MappingOutlivesItsHandleInAViewAndNotItsLastHolder) {
    const auto name = unique("mapping");
    {
        auto holder = startHolder("hold-mapping", name);
        Handle opened = openFileMapping(name);
        ASSERT_NE(opened, 0u);
        auto* view = static_cast<char*>(mapViewOfFile(opened));
        ASSERT_NE(view, nullptr);
        EXPECT_STREQ(view, "held");
        // The view keeps the mapping after its handle is closed and its creator is killed.
        closeHandle(opened);
        holder->kill();
        Handle again = openFileMapping(name);
        EXPECT_NE(again, 0u);
        closeHandle(again);
        EXPECT_STREQ(view, "held");
        EXPECT_TRUE(unmapViewOfFile(view));
    }
    // Nobody holds it now (the killed holder's hold went with it): gone, and made anew.
    setLastError(0);
    EXPECT_EQ(openFileMapping(name), 0u);
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    Handle fresh = keep(createFileMapping(4096, name));
    EXPECT_EQ(lastError(), ERROR_SUCCESS);
    auto* view = static_cast<char*>(mapViewOfFile(fresh));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], '\0');
    unmapViewOfFile(view);
}

TEST_F(NamedObjectsTest, NamesMayHoldAnyCharactersAndStayInTheirInstallRoot) {
    const std::string names[] = {
        unique("Global\\a/b:*?\"<>|..\\../x \xE9\t"),
        unique(std::string(1500, 'n')),
        unique(std::string(1500, 'n') + "2"),  // same readable prefix, another name
        unique("/"),
    };
    std::vector<Handle> events;
    for (const auto& n : names) events.push_back(keep(createEvent(true, false, n)));
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runPeer({"set-event", names[i]}), kTaken);
        for (size_t j = 0; j < events.size(); ++j)
            EXPECT_EQ(waitForSingleObject(events[j], 0), j <= i ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
    EXPECT_EQ(createEvent(false, false, std::string(4000, 'x')), 0u);
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);

    // Another install root is another name space.
    const auto otherRoot = root_ / "other";
    setInstallRoot(otherRoot);
    EXPECT_EQ(openEvent(names[0]), 0u);
    Handle other = keep(createEvent(true, false, names[0]));
    EXPECT_EQ(lastError(), ERROR_SUCCESS);
    EXPECT_EQ(waitForSingleObject(other, 0), WAIT_TIMEOUT);
    setInstallRoot(root_);
}

// A thread that takes its first mutex while it holds a lock, as a worker does, must not wait
// for the loader: another thread may be unloading a library whose destructors wait for that
// lock. (The first mutex a thread owns starts its list of owned objects.)
TEST_F(NamedObjectsTest, AThreadsFirstMutexIsTakenWhileALibraryUnloadsWaitingForThatThread) {
    for (const std::string& mutexName : {unique("first mutex"), std::string()}) {
        SCOPED_TRACE(mutexName.empty() ? "unnamed mutex" : "named mutex");
        EXPECT_TRUE(testsupport::unloadWhileAWorkerHoldsTheLockItsDestructorWaitsFor([&] {
            Handle mutex = createMutex(false, mutexName);
            EXPECT_EQ(waitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
            EXPECT_TRUE(releaseMutex(mutex));
            closeHandle(mutex);
        }));
    }
}

}  // namespace
