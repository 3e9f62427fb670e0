#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(Clock, ManualClockDrivesTicksAndTime) {
    // 2026-03-01 12:34:56.789 UTC, local time one hour ahead.
    base::CalendarTime start{2026, 3, 0, 1, 12, 34, 56, 789};
    base::ManualClock manual(0xFFFFFFF0ull, base::fromCalendarUtc(start), 60);
    base::ScopedClock scope(manual);

    uint32_t before = base::tickCount();
    manual.advance(0x20);
    EXPECT_EQ(base::ticksSince(before, base::tickCount()), 0x20u);  // across the wrap

    base::CalendarTime utc = base::utcTime();
    EXPECT_EQ(utc.year, 2026);
    EXPECT_EQ(utc.month, 3);
    EXPECT_EQ(utc.day, 1);
    EXPECT_EQ(utc.dayOfWeek, 0);  // a Sunday
    EXPECT_EQ(utc.hour, 12);
    EXPECT_EQ(utc.minute, 34);
    EXPECT_EQ(utc.second, 56);
    EXPECT_EQ(utc.milliseconds, 821);  // 789 + 32
    EXPECT_EQ(base::localTime().hour, 13);
}

TEST(Clock, CalendarRoundTrips) {
    const base::CalendarTime cases[] = {
        {1970, 1, 4, 1, 0, 0, 0, 0},
        {2000, 2, 2, 29, 23, 59, 59, 999},
        {1899, 12, 6, 30, 0, 0, 0, 0},
        {2038, 1, 2, 19, 3, 14, 8, 0},
    };
    for (const auto& c : cases) {
        base::CalendarTime back = base::toCalendar(base::fromCalendarUtc(c), false);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        EXPECT_EQ(back.dayOfWeek, c.dayOfWeek);
        EXPECT_EQ(back.hour, c.hour);
        EXPECT_EQ(back.milliseconds, c.milliseconds);
    }
}

TEST(Clock, SleepOnManualClockWaitsForAdvance) {
    base::ManualClock manual;
    base::ScopedClock scope(manual);
    std::atomic<bool> woke{false};
    std::atomic<uint64_t> slept{0};
    std::thread sleeper([&] {
        uint64_t t0 = manual.monotonicMs();
        base::sleepMs(5000);
        slept = manual.monotonicMs() - t0;
        woke = true;
    });
    while (!woke) {
        manual.advance(250);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    sleeper.join();
    EXPECT_GE(slept.load(), 5000u);
}

TEST(Clock, ScaledSystemClockRunsFaster) {
    base::SystemClock fast(1000.0);
    uint64_t before = fast.monotonicMs();
    fast.sleepMs(2000);  // two real milliseconds
    EXPECT_GE(fast.monotonicMs() - before, 2000u);
}

}  // namespace
