// Locks and threads: the re-entrant lock of public objects, the named port mutex against a
// second process, the scoped guard, and the optional library threads' start and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "commlib/sync.h"
#include "commlib/thread.h"
#include "temp_root.h"
#include "win/process.h"
#include "win/sync.h"
#include "testsupport/build_paths.h"

namespace {

using commlib_test::TempRootTest;

constexpr uint32_t kPatience = 10'000;  // ms; waits end as soon as the other side acts

template <class F>
auto onOtherThread(F f) {
    return std::async(std::launch::async, f).get();
}

TEST(CommlibBaseLocks, SynchronousIsReentrantWithItsOwnNumber) {
    std::vector<std::unique_ptr<tvlSynchronous>> locks;
    std::set<uint32_t> numbers;
    for (int i = 0; i < 100; ++i) {
        locks.push_back(std::make_unique<tvlSynchronous>());
        numbers.insert(locks.back()->Handle());
    }
    EXPECT_EQ(numbers.size(), 100u);
    EXPECT_EQ(numbers.count(0), 0u);

    tvlSynchronous& lock = *locks.front();
    int shared = 0;
    std::thread other;
    {
        tvlLock outer(lock);
        tvlLock inner(lock);  // the owner may lock again
        ASSERT_TRUE(outer && inner);
        other = std::thread([&] {
            tvlLock guard(lock);  // gets in once both guards have unlocked
            shared = shared == 1 ? 2 : -1;
        });
        shared = 1;
    }
    other.join();
    EXPECT_EQ(shared, 2);
}

TEST(CommlibBaseLocks, TryLockTakesOnlyAFreeOrOwnLock) {
    tvlSynchronous lock;
    {
        tvlLock held(lock);
        EXPECT_EQ(lock.TryLock(), 1);  // the owner again
        lock.Unlock();
        EXPECT_EQ(onOtherThread([&] { return lock.TryLock(); }), 0);
    }
    EXPECT_EQ(onOtherThread([&] {
                  const short taken = lock.TryLock();
                  if (taken) lock.Unlock();
                  return taken;
              }),
              1);
}

class CommlibBaseLocksMutex : public TempRootTest {};

TEST_F(CommlibBaseLocksMutex, FreeMutexIsTakenByIsLockedAndRecursiveForItsOwner) {
    tvlMutex mutex(unique("port").c_str());
    ASSERT_NE(mutex.Handle(), 0u);
    EXPECT_EQ(mutex.IsLocked(), 0);  // it was free: now this thread owns it
    EXPECT_EQ(mutex.Lock(), 1);      // again, as its owner
    tvlMutex sameName(unique("port").c_str());
    EXPECT_EQ(onOtherThread([&] { return sameName.IsLocked(); }), 1);
    mutex.Unlock();
    EXPECT_EQ(onOtherThread([&] { return sameName.IsLocked(); }), 1);
    mutex.Unlock();
    EXPECT_EQ(onOtherThread([&] {
                  const short locked = sameName.IsLocked();
                  if (!locked) sameName.Unlock();
                  return locked;
              }),
              0);
}

// Starts bin/commlib_mutex_holder on the mutex and waits until it holds it.
std::optional<win::Process> startHolder(const std::string& mutexName, const std::string& ready) {
    win::Handle event = win::createEvent(false, false, ready);
    auto holder =
        win::Process::spawn({testsupport::buildProgramDir().string() + "/commlib_mutex_holder", mutexName, ready});
    EXPECT_TRUE(holder.has_value());
    EXPECT_EQ(win::waitForSingleObject(event, kPatience), win::WAIT_OBJECT_0);
    win::closeHandle(event);
    return holder;
}

TEST_F(CommlibBaseLocksMutex, HeldByAnotherProcessThenAbandonedToTheNextLock) {
    const std::string name = unique("port");
    tvlMutex mutex(name.c_str());
    auto holder = startHolder(name, unique("ready"));
    ASSERT_TRUE(holder.has_value());

    EXPECT_EQ(mutex.IsLocked(), 1);
    EXPECT_EQ(mutex.IsLocked(), 1);

    // The holder dies holding it: the next Lock gets it and owns it.
    auto waiting = std::async(std::launch::async, [&] {
        const short locked = mutex.Lock();
        if (locked) mutex.Unlock();
        return locked;
    });
    holder->kill();
    EXPECT_EQ(waiting.get(), 1);
    EXPECT_EQ(mutex.IsLocked(), 0);
    mutex.Unlock();
}

// A thread that counts its runs and loops until asked to stop.
class CountingThread : public tvlThread {
  public:
    ~CountingThread() override { stop(); }

    std::atomic<int> runs{0};
    std::atomic<bool> running{false};
    std::atomic<bool> stopFromInside{false};
    std::promise<void> started;
    // Shared with run, which may still be returning when the test has seen the end.
    std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();

  protected:
    void run() override {
        running = true;
        if (runs++ == 0) started.set_value();
        if (stopFromInside) stop();  // returns at once on the thread itself
        while (!waitForStop(kPatience)) {
        }
        running = false;
        if (stopFromInside) {
            auto keep = ended;
            keep->set_value();
        }
    }
};

TEST(CommlibBaseThread, StartTwiceRunsOneThreadAndStopWaitsForTheEnd) {
    CountingThread thread;
    auto started = thread.started.get_future();
    EXPECT_EQ(thread.start(), 1);
    EXPECT_EQ(thread.start(), 1);
    started.wait();
    EXPECT_EQ(thread.stop(), 1);
    EXPECT_FALSE(thread.running);  // run has returned
    EXPECT_EQ(thread.runs, 1);

    // Started again after a stop: a second run.
    EXPECT_EQ(thread.start(), 1);
    EXPECT_EQ(thread.stop(), 1);
    EXPECT_EQ(thread.runs, 2);
    EXPECT_EQ(thread.stop(), 1);  // nothing left to stop
}

TEST(CommlibBaseThread, StopFromTheThreadItselfDoesNotWaitForItself) {
    CountingThread thread;
    thread.stopFromInside = true;
    auto ended = thread.ended->get_future();
    ASSERT_EQ(thread.start(), 1);
    ended.wait();  // the thread asked itself to stop and ended on its own
    EXPECT_EQ(thread.runs, 1);
    EXPECT_EQ(thread.stop(), 1);
}

}  // namespace
