// The UI thread: timers on the process clock, posted and sent messages.
#include "ui/ui_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/clock.h"

namespace ui_test {
namespace {

// Checks the UI thread's queue and timers from outside, with the loop running on a second thread
// while the test thread drives it. Each test first posts a task that fills a promise, so nothing
// is checked until the loop is known to run. After that, send() serves as the barrier: it returns
// once its task has run, which lets the test look at results without locks or sleeps.
TEST(UiThread, TimerOnAManualClockFiresOnTheUiThread) {
    base::ManualClock clock(1000);
    base::ScopedClock scope(clock);
    ui::UiThread thread;
    std::promise<std::thread::id> loop;
    std::thread runner([&] {
        thread.post([&] { loop.set_value(std::this_thread::get_id()); });
        thread.run();
    });
    const std::thread::id uiId = loop.get_future().get();

    std::promise<std::thread::id> fired;
    int32_t count = 0;
    ui::UiThread::TimerId timer = 0;
    thread.send([&] {
        timer = thread.setTimer(250, [&] {
            if (++count == 1) fired.set_value(std::this_thread::get_id());
        });
    });
    // The timer was set at 1000 for 250, so it falls due at 1250; this step stops at 1249 and the
    // next one reaches it.
    clock.advance(249);
    thread.send([] {});  // the loop has looked at the clock: not yet due
    thread.send([&] { EXPECT_EQ(count, 0); });
    clock.advance(1);
    auto firedId = fired.get_future();
    ASSERT_EQ(firedId.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(firedId.get(), uiId);
    thread.send([&] { thread.killTimer(timer); });
    clock.advance(1000);
    thread.send([&] { EXPECT_EQ(count, 1); });
    thread.quit();
    runner.join();
}

TEST(UiThread, PostedTasksRunInOrderAndASendAfterTheEndRunsNothing) {
    ui::UiThread thread;
    std::vector<int> order;
    std::promise<void> started;
    std::thread runner([&] {
        thread.post([&] { started.set_value(); });
        thread.run();
    });
    started.get_future().wait();
    for (int i = 0; i < 5; ++i) thread.post([&order, i] { order.push_back(i); });
    // send() queues behind the five posts and waits, so 99 comes last and the vector can be read
    // here without a race.
    EXPECT_TRUE(thread.send([&] { order.push_back(99); }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
    thread.quit();
    runner.join();
    bool ran = false;
    EXPECT_FALSE(thread.send([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ui_test
