#include "testsupport/clock_scope.h"
#include "win/library.h"
#include "win/sync.h"
#include "win/thread.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>

namespace {

TEST(Thread, SuspendedThreadRunsOnlyAfterStart) {
    std::atomic<uint32_t> ranOn{0};
    win::Thread t(
        [&](const win::StopToken&) {
            ranOn = win::currentThreadId();
            return 7u;
        },
        {.suspended = true, .priority = win::ThreadPriority::BelowNormal});
    ASSERT_NE(t.id(), 0u);
    EXPECT_NE(t.id(), win::currentThreadId());
    EXPECT_FALSE(t.join(0));
    EXPECT_EQ(ranOn, 0u);
    EXPECT_FALSE(t.exitCode().has_value());

    EXPECT_TRUE(t.start());
    EXPECT_FALSE(t.start());
    EXPECT_TRUE(t.join());
    EXPECT_EQ(ranOn, t.id());
    EXPECT_EQ(t.exitCode(), 7u);
    EXPECT_EQ(t.priority(), win::ThreadPriority::BelowNormal);
}

TEST(Thread, DestroyingANeverStartedThreadDoesNotRunIt) {
    bool ran = false;
    {
        win::Thread t([&](const win::StopToken&) { return ran = true, 0u; }, {.suspended = true});
    }
    EXPECT_FALSE(ran);
}

TEST(Thread, PriorityHintsAreNeverFatal) {
    win::Thread t([](const win::StopToken& stop) { return stop.waitForStop(win::Thread::kForever) ? 0u : 1u; });
    for (auto p : {win::ThreadPriority::TimeCritical, win::ThreadPriority::Highest,
                   win::ThreadPriority::Idle, win::ThreadPriority::Normal}) {
        t.setPriority(p);  // raising needs privileges: refused or not, the thread runs on
        EXPECT_EQ(t.priority(), p);
    }
    EXPECT_EQ(t.stop(win::Thread::kForever), win::StopResult::Ended);
    EXPECT_EQ(t.exitCode(), 0u);
}

// A body waiting for its stop on a manual clock: the wait ends when the clock reaches its
// deadline, not before.
TEST(Thread, WaitForStopRunsOnTheClock) {
    testsupport::ManualClockScope clock(1000);
    win::Thread t([](const win::StopToken& stop) { return stop.waitForStop(500) ? 1u : 2u; });
    while (!t.join(0)) {
        clock.advance(50);
        std::this_thread::yield();
    }
    EXPECT_EQ(t.exitCode(), 2u);
    EXPECT_GE(clock.monotonicMs(), 1500u);
}

TEST(Thread, StopEndsACooperatingThreadInTime) {
    testsupport::ScaledClockScope fast(1000.0);
    win::Thread t([](const win::StopToken& stop) {
        while (!stop.waitForStop(10)) {
        }
        return 3u;
    });
    EXPECT_EQ(t.stop(60000), win::StopResult::Ended);
    EXPECT_FALSE(t.abandoned());
    EXPECT_TRUE(t.finished());
    EXPECT_EQ(t.exitCode(), 3u);
}

// A thread that ignores the stop request is abandoned after the time-out; the context it
// co-owns lives until its body really returns.
TEST(Thread, StopAbandonsAThreadThatDoesNotEnd) {
    testsupport::ScaledClockScope fast(1000.0);

    struct Context {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> destroyed;
        ~Context() { destroyed.set_value(); }
    };
    auto context = std::make_shared<Context>();
    std::future<void> destroyed = context->destroyed.get_future();
    std::weak_ptr<Context> watch = context;
    uint32_t before = win::abandonedThreadsRunning();

    win::Thread t([context](const win::StopToken&) {
        context->released.wait();  // ignores the stop request
        return 0u;
    });
    auto release = [ctx = context.get()] { ctx->release.set_value(); };
    context.reset();

    EXPECT_EQ(t.stop(1000), win::StopResult::Abandoned);
    EXPECT_TRUE(t.abandoned());
    EXPECT_TRUE(t.join(0));  // the handle counts it as ended
    EXPECT_FALSE(t.finished());
    EXPECT_EQ(t.exitCode(), std::nullopt);
    EXPECT_EQ(win::abandonedThreadsRunning(), before + 1);
    EXPECT_FALSE(watch.expired());
    t = win::Thread();  // dropping the handle does not wait for it

    release();
    destroyed.wait();
    EXPECT_TRUE(watch.expired());
}

// A thread that stops or drops its own handle (a component released on its own worker)
// neither waits for itself nor crashes.
TEST(Thread, StoppingItselfDoesNotWaitForItself) {
    struct Context {
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        win::Thread* self = nullptr;
        std::promise<win::StopResult> result;
    };
    auto ctx = std::make_shared<Context>();
    auto result = ctx->result.get_future();
    win::Thread t([ctx](const win::StopToken&) {
        ctx->started.wait();
        ctx->result.set_value(ctx->self->stop(win::Thread::kForever));
        return 0u;
    });
    ctx->self = &t;
    ctx->go.set_value();
    EXPECT_EQ(result.get(), win::StopResult::Abandoned);

    auto owner = std::make_shared<std::optional<win::Thread>>();
    auto dropped = std::make_shared<std::promise<void>>();
    auto done = dropped->get_future();
    std::promise<void> go;
    auto started = go.get_future().share();
    *owner = win::Thread([owner, started, dropped](const win::StopToken&) {
        started.wait();
        owner->reset();  // drops its own handle
        dropped->set_value();
        return 0u;
    });
    go.set_value();
    done.wait();
}

// A thread that holds the library whose code it runs keeps it past the host's free: the free
// tells the thread that only holds are left, and the library goes once the body has returned.
// A handle that abandoned the thread can still wait for its end.
TEST(Thread, AHeldLibraryGoesOnlyOnceTheThreadHasLeftIt) {
    win::ModuleHandle host = win::loadLibrary("testlib");
    ASSERT_NE(host, nullptr);
    const void* code = win::getProcAddress(host, "TestAdd");
    ASSERT_NE(code, nullptr);
    const auto othersGone = win::Event::create(true, false);
    const auto release = win::Event::create(true, false);
    win::Thread::Options options;
    ASSERT_TRUE(win::holdLibraryOf(code, othersGone, options.heldLibrary));
    win::Thread t([release](const win::StopToken&) { return release->wait(win::INFINITE); },
                  options);
    EXPECT_EQ(t.stop(0), win::StopResult::Abandoned);
    EXPECT_EQ(othersGone->wait(0), win::WAIT_TIMEOUT);
    EXPECT_TRUE(win::freeLibrary(host));
    EXPECT_EQ(othersGone->wait(0), win::WAIT_OBJECT_0);
    EXPECT_FALSE(win::loadedModulePath("testlib").empty());
    EXPECT_FALSE(t.waitForEnd(0));
    release->set();
    EXPECT_TRUE(t.waitForEnd(win::Thread::kForever));
    EXPECT_TRUE(win::loadedModulePath("testlib").empty());
}

// The free that would leave only holds tells the holding threads that are idle first and waits
// for their holds, so the library goes with that free; a busy thread is told after it and keeps
// the library; a holding thread that frees the host's reference itself never waits for its own
// hold (the bound here is forever: such a wait would never end).
TEST(Thread, TheLastFreeWaitsForAnIdleHoldingThreadOnly) {
    struct Case {
        const char* name;
        bool idle;
        bool freedOnTheHoldingThread;
        bool goneWithTheFree;
    };
    for (const Case& c : {Case{"idle", true, false, true}, Case{"busy", false, false, false},
                          Case{"idle, freed by itself", true, true, false}}) {
        SCOPED_TRACE(c.name);
        win::ModuleHandle host = win::loadLibrary("testlib");
        ASSERT_NE(host, nullptr);
        const void* code = win::getProcAddress(host, "TestAdd");
        ASSERT_NE(code, nullptr);
        const auto othersGone = win::Event::create(true, false);
        const auto idle = win::Event::create(true, c.idle);
        const auto freeNow = win::Event::create(true, false);
        // Keeps a thread the free does not wait for until the test has looked.
        const auto release = win::Event::create(true, false);
        std::promise<bool> freedByItself;
        std::future<bool> freed = freedByItself.get_future();
        win::Thread::Options options;
        ASSERT_TRUE(
            win::holdLibraryOf(code, othersGone, options.heldLibrary, idle, win::Thread::kForever));
        win::Thread t(
            [&, host](const win::StopToken&) {
                if (c.freedOnTheHoldingThread) {
                    freeNow->wait(win::INFINITE);
                    freedByItself.set_value(win::freeLibrary(host));
                }
                othersGone->wait(win::INFINITE);
                return c.goneWithTheFree ? 0u : release->wait(win::INFINITE);
            },
            options);
        if (c.freedOnTheHoldingThread) {
            freeNow->set();
            if (freed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                std::fprintf(stderr, "FAILED: a holding thread waits for its own hold\n");
                std::_Exit(1);
            }
            EXPECT_TRUE(freed.get());
        } else {
            EXPECT_TRUE(win::freeLibrary(host));
        }
        EXPECT_EQ(win::loadedModulePath("testlib").empty(), c.goneWithTheFree);
        EXPECT_EQ(othersGone->wait(0), win::WAIT_OBJECT_0);
        release->set();
        EXPECT_TRUE(t.join(win::Thread::kForever));
        EXPECT_TRUE(win::loadedModulePath("testlib").empty());
    }
}

}  // namespace
