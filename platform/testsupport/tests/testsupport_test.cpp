// What later test folders rely on: temporary roots that never meet and leave nothing behind,
// install roots put back, components registered only into the test's own root, children
// that end with the test, and the error chain read back record by record.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "com/activation.h"
#include "com/error_info.h"
#include "testsupport/child_process.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/components.h"
#include "testsupport/files.h"
#include "testsupport/idle_clock_pump.h"
#include "testsupport/idle_threads.h"
#include "testsupport/install_root.h"
#include "testsupport/named_threads_cpu.h"
#include "testsupport/thread_error.h"
#include "win/install_root.h"
#include "win/process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

TEST(TempFolder, TwoFoldersNeverShareAPathAndBothAreRemovedWithWhatTheyHold) {
    fs::path first, second;
    {
        TempFolder a("same"), b("same");
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        EXPECT_TRUE(fs::is_directory(first) && fs::is_empty(first));
        writeFile(a / "deep" / "locked" / "file.bin", std::string("x\0y", 3));
        EXPECT_EQ(readFile(a / "deep" / "locked" / "file.bin"), std::string("x\0y", 3));
        // A folder the test made read-only and unreadable still goes.
        fs::permissions(a / "deep" / "locked", fs::perms::none);
        fs::permissions(a / "deep", fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(InstallRoot, ScopesNestAndPutThePreviousRootBack) {
    const fs::path outer = win::installRoot();
    fs::path temp;
    {
        TempRoot root("nest");
        temp = root.path();
        EXPECT_EQ(win::installRoot(), temp);
        {
            BuildRootScope build;
            EXPECT_EQ(win::installRoot(), buildRoot());
        }
        EXPECT_EQ(win::installRoot(), temp);
        EXPECT_EQ(win::windowsDirectory(), temp / "windows");
    }
    EXPECT_EQ(win::installRoot(), outer);
    EXPECT_FALSE(fs::exists(temp));
}

TEST(Components, RegistrationGoesIntoTheTestsOwnRootOnly) {
    CLSID clsid;
    {
        TempRoot root("components");
        EXPECT_EQ(CLSIDFromProgID(u"Kavo.Sample", &clsid), CO_E_CLASSSTRING);
        ASSERT_EQ(registerComponent("libkavo_sample_component.so"), S_OK);
        EXPECT_EQ(CLSIDFromProgID(u"Kavo.Sample", &clsid), S_OK);
        ASSERT_EQ(unregisterComponent("libkavo_sample_component.so"), S_OK);
        EXPECT_EQ(CLSIDFromProgID(u"Kavo.Sample", &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(registerComponent("libabsent.so"), E_FAIL);
        EXPECT_EQ(registerComponent("/no/such/folder/libabsent.so"), E_FAIL);
    }
    BuildRootScope build;
    EXPECT_EQ(CLSIDFromProgID(u"Kavo.Sample", &clsid), S_OK);
}

TEST(ManualClockScope, IsTheProcessClockOnlyWhileItLives) {
    const base::Clock* before = &base::clock();
    {
        ManualClockScope clock(1000);
        EXPECT_EQ(&base::clock(), &clock);
        clock.advance(5);
        EXPECT_EQ(base::clock().monotonicMs(), 1005u);
    }
    EXPECT_EQ(&base::clock(), before);
}

TEST(ChildProcess, ExitCodesOutputAndEnvironment) {
    struct Case {
        std::string script;
        ProgramRun expected;
    };
    const Case cases[] = {
        {"echo one; echo two; exit 3", {3, "one\ntwo\n", ""}},
        {"printf \"$KAVO_TESTSUPPORT_VALUE\"", {0, "a b;$(x)", ""}},
        {"kill -9 $$", {ChildProcess::kNotExited, "", ""}},
        // More than a pipe holds on each stream: both are drained side by side.
        {"head -c 100000 /dev/zero | tr '\\0' e >&2; echo out; echo err >&2",
         {0, "out\n", std::string(100000, 'e') + "err\n"}},
    };
    ChildOptions options;
    options.environment = {{"KAVO_TESTSUPPORT_VALUE", "a b;$(x)"}};
    options.captureErrors = true;
    for (const Case& c : cases)
        EXPECT_EQ(runProgram({"/bin/sh", "-c", c.script}, options), c.expected) << c.script;
    ChildProcess missing({"/no/such/program"});
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.wait(), ChildProcess::kNotExited);
}

TEST(ChildProcess, ARunningChildEndsWithTheObjectOrAtItsPatience) {
    ChildOptions capture;
    capture.captureOutput = true;
    uint32_t pid = 0;
    {
        ChildProcess child({"/bin/sh", "-c", "echo ready; exec sleep 600"}, capture);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.readLine(), "ready");
        pid = uint32_t(child.pid());
        EXPECT_TRUE(win::isProcessAlive(pid));
    }
    EXPECT_FALSE(win::isProcessAlive(pid));

    ChildProcess stuck({"/bin/sh", "-c", "exec sleep 600"});
    EXPECT_EQ(stuck.wait(50), ChildProcess::kNotExited);
    EXPECT_FALSE(stuck.started());
}

TEST(ThreadError, TakesTheInformationOffTheThreadAndSplitsTheChain) {
    SetErrorInfo(0, com::makeErrorInfo(u"<msgs><msg><description>raised</description></msg>"
                                       u"<msg><description>caught</description>"
                                       u"<errorCode>-2147467259</errorCode></msg></msgs>"));
    ThreadError error = takeThreadError();
    EXPECT_TRUE(error.present);
    EXPECT_EQ(error.chain, (std::vector<ChainRecord>{{"raised", ""}, {"caught", "-2147467259"}}));
    EXPECT_FALSE(takeThreadError().present);
}

// A thread at work keeps the others from counting as blocked; once it waits, they do (the
// check may meet a thread of the runtime between two waits, so it is asked a few times).
TEST(IdleThreads, AThreadAtWorkIsNotBlockedAWaitingOneIs) {
    const auto becomesBlocked = [] {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (otherThreadsBlocked() && otherThreadsBlockedAtOnce()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> working{false}, spinning{false}, done{false};
    std::thread worker([&] {
        std::unique_lock guard(lock);
        while (!done) {
            wake.wait(guard, [&] { return working || done; });
            guard.unlock();
            while (working && !done) spinning = true;
            spinning = false;
            guard.lock();
        }
    });
    EXPECT_TRUE(becomesBlocked());
    {
        std::lock_guard guard(lock);
        working = true;
    }
    wake.notify_all();
    while (!spinning) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(otherThreadsBlocked());
        EXPECT_FALSE(otherThreadsBlockedAtOnce());
    }
    working = false;
    EXPECT_TRUE(becomesBlocked());
    {
        std::lock_guard guard(lock);
        done = true;
    }
    wake.notify_all();
    worker.join();
}

// Two threads handing a turn back and forth are each blocked most of the time, but never both
// at once: a look at one thread after the other may find each blocked as the turn passes, and
// must not take that for a moment when both were.
TEST(IdleThreads, ThreadsHandingATurnBackAndForthAreNeverSeenAllBlocked) {
    std::mutex lock;
    std::condition_variable turned;
    int turn = 0;
    std::atomic<bool> done{false};
    const auto player = [&](int mine) {
        std::unique_lock guard(lock);
        while (!done) {
            turned.wait(guard, [&] { return turn == mine || done; });
            turn = 1 - mine;
            turned.notify_all();
        }
    };
    std::thread first(player, 0), second(player, 1);
    int seenBlocked = 0;
    for (int look = 0; look < 2000; ++look) seenBlocked += otherThreadsBlockedAtOnce() ? 1 : 0;
    {
        std::lock_guard guard(lock);
        done = true;
    }
    turned.notify_all();
    first.join();
    second.join();
    EXPECT_EQ(0, seenBlocked);
}

// Spins the calling thread until it has spent `seconds` of its own CPU time.
void spinFor(double seconds) {
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double end = cpu() + seconds;
    while (cpu() < end) {
    }
}

// Only the named thread's time after the start counts: not what it spent before, not an
// unnamed thread's.
TEST(NamedThreadsCpu, CountsTheNamedThreadsTimeSinceTheStartOnly) {
    std::promise<void> spunBefore, goOn, spunAfter, finish;
    std::thread named([&] {
        pthread_setname_np(pthread_self(), "nctest.named");
        spinFor(0.05);
        spunBefore.set_value();
        goOn.get_future().wait();
        spinFor(0.02);
        spunAfter.set_value();
        finish.get_future().wait();
    });
    spunBefore.get_future().wait();
    const NamedThreadsCpu cpu("nctest.");
    std::thread([] { spinFor(0.2); }).join();
    goOn.set_value();
    spunAfter.get_future().wait();
    const double counted = cpu.secondsSinceStart();
    finish.set_value();
    named.join();
    EXPECT_GE(counted, 0.02);
    EXPECT_LT(counted, 0.05);
}

// The pump moves the clock while every other thread waits, and holds it while one works: at
// most the one step it may have decided on before the worker started. The rows of one step
// on the plain manual clock and of a coarser one on the paced clock, where a sleep ends once
// the clock is there.
TEST(IdleClockPump, MovesTheClockWhileAllWaitAndHoldsItWhileAThreadWorks) {
    const auto check = [](base::ManualClock& clock, std::chrono::milliseconds step) {
        IdleClockPump pump(clock, step);
        const uint64_t maxStep = uint64_t(step.count());
        const auto movesTo = [&](uint64_t ms) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (clock.monotonicMs() < ms && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return clock.monotonicMs() >= ms;
        };
        EXPECT_TRUE(movesTo(20));
        std::atomic<bool> spinning{false}, done{false};
        std::thread worker([&] {
            while (!done) spinning = true;
        });
        while (!spinning) std::this_thread::yield();
        const uint64_t held = clock.monotonicMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(clock.monotonicMs(), held + maxStep);
        done = true;
        worker.join();
        EXPECT_TRUE(movesTo(held + 20));
        const uint64_t before = clock.monotonicMs();
        std::thread([&] { clock.sleepMs(30); }).join();
        EXPECT_GE(clock.monotonicMs(), before + 30);
    };
    base::ManualClock polled;
    check(polled, std::chrono::milliseconds(1));
    PacedClock paced;
    check(paced, std::chrono::milliseconds(5));
}

// A move is the whole milliseconds since the last one, up to the step; the time held beyond
// the step is not made up.
TEST(IdleClockPump, AMoveIsTheRealTimeSinceTheLastOneUpToTheStep) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const struct {
        microseconds elapsed;
        milliseconds maxStep;
        milliseconds move;
    } rows[] = {
        {microseconds(400), milliseconds(5), milliseconds(0)},
        {microseconds(3700), milliseconds(5), milliseconds(3)},
        {microseconds(5000), milliseconds(5), milliseconds(5)},
        {microseconds(40000), milliseconds(5), milliseconds(5)},
        {microseconds(2500), milliseconds(1), milliseconds(1)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(idleClockStep(row.elapsed, row.maxStep), row.move) << row.elapsed.count();
}

}  // namespace
