/*
 * Checks the process-wide time functions against clocks whose time or zone the test controls. A
 * ScopedClock makes a clock current, and the free functions for ticks, sleeps, calendar and tm
 * forms then read it. Each clock is declared before its scope, so the scope ends first and the
 * process is not left pointing at a destroyed clock. Expected instants in the tm tests are built
 * with fromCalendarUtc, so those tests lean on the calendar round trip holding.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Clock, ManualClockDrivesTicksAndTime) {
    // 2026-03-01 12:34:56.789 UTC, local time one hour ahead.
    base::CalendarTime start{2026, 3, 0, 1, 12, 34, 56, 789};
    // Starts 16 ms before the 32-bit tick count wraps. Advancing by 0x20 takes the count from
    // 0xFFFFFFF0 to 0x10, and the unsigned difference is still 0x20.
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

// The cases cover the epoch itself, a leap day in a century year, a date before 1970 with a
// negative instant, and the first second past signed 32-bit time. fromCalendarUtc ignores
// dayOfWeek, so the weekday compared below has been worked out from the instant alone.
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
    // Advances in small steps until the sleeper reports back, because this thread cannot know when
    // t0 was read. A single advance of 5000 could come before that, and the sleeper would then
    // wait for time that never passes.
    while (!woke) {
        manual.advance(250);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    sleeper.join();
    // A lower bound only: this thread may advance the clock again between the end of the sleep and
    // the second reading.
    EXPECT_GE(slept.load(), 5000u);
}

TEST(Clock, ScaledSystemClockRunsFaster) {
    base::SystemClock fast(1000.0);
    uint64_t before = fast.monotonicMs();
    fast.sleepMs(2000);  // two real milliseconds
    EXPECT_GE(fast.monotonicMs() - before, 2000u);
}



// A zone whose offset is `daylight` minutes from April to September (by the UTC month) and
// `standard` minutes otherwise.
class SeasonalClock : public base::ManualClock {
public:
    SeasonalClock(int32_t standard, int32_t daylight) : standard_(standard), daylight_(daylight) {}
    // Asks for the month in UTC: the local form would need the current clock's offset, which may
    // be this very method.
    int32_t localOffsetMinutes(int64_t utcMs) const override {
        const uint16_t month = base::toCalendar(utcMs, false).month;
        return month >= 4 && month <= 9 ? daylight_ : standard_;
    }

private:
    int32_t standard_, daylight_;
};

// Takes a full year but a month counted from 0. Values out of range go in unchanged, which the
// carry-over cases need, and the weekday, day of year and daylight flag stay 0.
std::tm fields(int year, int month0, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month0;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Here the month counts from 1, unlike in fields(). Whole hours make the division by 1000 exact,
// for instants before 1970 too.
int64_t utcSeconds(int year, int month, int day, int hour = 0) {
    return base::fromCalendarUtc({uint16_t(year), uint16_t(month), 0, uint16_t(day),
                                  uint16_t(hour), 0, 0, 0}) /
           1000;
}

// With local time an hour ahead, midnight on 1 January 1985 is 23:00 UTC the day before. Month 13
// counts on from January 1985 as 0, so it is February 1986.
TEST(Clock, LocalStandardTimeCarriesFieldsOverAndTakesTheStandardOffset) {
    base::ManualClock plusOne(0, 0, 60);
    base::ScopedClock scope(plusOne);
    const struct {
        std::tm local;
        int64_t utc;
    } cases[] = {
        {fields(1985, 0, 1), utcSeconds(1984, 12, 31, 23)},
        {fields(1985, -1, 1), utcSeconds(1984, 11, 30, 23)},  // month -1: December before
        {fields(1985, 0, 32, 1), utcSeconds(1985, 2, 1)},     // 32 January: 1 February
        {fields(1985, 13, 1, 1), utcSeconds(1986, 2, 1)},
        {fields(1900, 2, 1, 1), utcSeconds(1900, 3, 1)},      // before 1970
        {fields(2090, 5, 30, 1), utcSeconds(2090, 6, 30)},    // past 32-bit time
    };
    for (const auto& c : cases) EXPECT_EQ(base::fromLocalStandardTime(c.local), c.utc);

    // January gives -300 and July -240; the smaller, -300, is the standard offset.
    SeasonalClock northern(-300, -240);
    base::ScopedClock seasonal(northern);
    // A summer date read as standard time is still five hours behind UTC.
    EXPECT_EQ(base::fromLocalStandardTime(fields(1999, 6, 4)), utcSeconds(1999, 7, 4, 5));
}

TEST(Clock, LocalTimeGivesTheFieldsAndTheDaylightFlag) {
    SeasonalClock northern(-300, -240);
    // The first argument holds from October to March, so 660 is this zone's daylight offset and
    // 600 its standard one.
    SeasonalClock southern(660, 600);
    const struct {
        base::Clock* zone;
        int64_t utc;
        std::tm expected;  // with wday, yday and isdst
    } cases[] = {
        {&northern, utcSeconds(1999, 7, 4, 12), [] {
             std::tm t = fields(1999, 6, 4, 8);
             // tm_yday counts from 0: 181 days before July plus 3 gives 184.
             t.tm_wday = 0, t.tm_yday = 184, t.tm_isdst = 1;
             return t;
         }()},
        {&northern, utcSeconds(1985, 1, 1, 5), [] {
             std::tm t = fields(1985, 0, 1, 0);
             t.tm_wday = 2, t.tm_yday = 0, t.tm_isdst = 0;
             return t;
         }()},
        // Southern summer: January is the daylight half.
        {&southern, utcSeconds(2084, 1, 10), [] {
             std::tm t = fields(2084, 0, 10, 11);
             t.tm_wday = 1, t.tm_yday = 9, t.tm_isdst = 1;
             return t;
         }()},
        {&northern, utcSeconds(1969, 12, 31, 23), [] {
             // The instant is -3600 seconds, so this case also covers the split of a negative time
             // into day and hour.
             std::tm t = fields(1969, 11, 31, 18);
             t.tm_wday = 3, t.tm_yday = 364, t.tm_isdst = 0;
             return t;
         }()},
    };
    for (const auto& c : cases) {
        // Scoped to one pass, so each case runs under its own zone and the previous clock is back
        // before the next.
        base::ScopedClock scope(*c.zone);
        const std::tm t = base::toLocalTime(c.utc);
        // std::tm has no equality operator and may hold further platform fields, so the nine
        // standard ones are compared as a vector.
        const auto tuple = [](const std::tm& x) {
            return std::vector<int>{x.tm_year, x.tm_mon,  x.tm_mday, x.tm_hour, x.tm_min,
                                    x.tm_sec,  x.tm_wday, x.tm_yday, x.tm_isdst};
        };
        EXPECT_EQ(tuple(t), tuple(c.expected)) << c.utc;
    }
}

}  // namespace
