// OLE DATE <-> calendar time, the negative-date rule, second rounding, UTC and local time.
#include "com/ole_date.h"
#include "testsupport/clock_scope.h"

#include <gtest/gtest.h>

namespace {

// Checks the conversions between calendar fields, OLE DATE values and UTC milliseconds. A DATE
// counts days from 1899-12-30 and its fraction is the time of day, which runs forward from
// midnight even when the day is negative. One helper builds the calendar input and the other
// renders a result as text, so a single comparison covers the fields and the weekday and a failure
// prints readable times.
base::CalendarTime at(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0,
                      uint16_t s = 0, uint16_t ms = 0) {
    base::CalendarTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.milliseconds = ms;
    return t;
}

std::string text(const base::CalendarTime& t) {
    char b[64];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%03u w%u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.milliseconds, t.dayOfWeek);
    return b;
}

TEST(OleDate, CalendarRoundTripsIncludingNegativeDates) {
    struct Case {
        base::CalendarTime time;
        DATE date;
        uint16_t dayOfWeek;
    } cases[] = {
        {at(1899, 12, 30), 0.0, 6},
        {at(1899, 12, 31), 1.0, 0},
        {at(1899, 12, 30, 18), 0.75, 6},
        {at(1899, 12, 29, 6), -1.25, 5},  // the fraction counts forward from midnight
        {at(1899, 12, 28, 18), -2.75, 4},
        {at(1900, 1, 1), 2.0, 1},
        {at(1900, 3, 1), 61.0, 4},
        {at(2000, 1, 1), 36526.0, 6},
        {at(2006, 1, 1, 12), 38718.5, 0},
        {at(100, 1, 1), -657434.0, 5},
        {at(9999, 12, 31), 2958465.0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.time));
        DATE d = 0;
        // These two functions return 1 for success and 0 for failure; they do not return an
        // HRESULT.
        ASSERT_EQ(SystemTimeToVariantTime(&c.time, &d), 1);
        EXPECT_DOUBLE_EQ(d, c.date);
        base::CalendarTime back;
        ASSERT_EQ(VariantTimeToSystemTime(c.date, &back), 1);
        base::CalendarTime expected = c.time;
        // The input leaves the weekday unset, and the conversion back works it out from the date,
        // with Sunday as 0.
        expected.dayOfWeek = c.dayOfWeek;
        EXPECT_EQ(text(back), text(expected));
    }
}

TEST(OleDate, SecondsRoundAndMillisecondsAreDropped) {
    const DATE noon = 38718.5;
    struct Case {
        DATE date;
        const char* expected;
    } cases[] = {
        {noon + 0.4 / 86400, "2006-01-01 12:00:00.000 w0"},
        {noon + 0.6 / 86400, "2006-01-01 12:00:01.000 w0"},
        {38718 + 86399.7 / 86400, "2006-01-02 00:00:00.000 w1"},
        {-1.25 - 0.6 / 86400, "1899-12-29 06:00:01.000 w5"},
    };
    // 0.4 s past noon falls back to 12:00:00 and 0.6 s goes up to 12:00:01. At 86399.7 s the
    // rounding reaches 86400 and must carry into the next day and weekday. For -1.25, a value
    // further from zero is a later time of that day, so subtracting 0.6 s gives 06:00:01.
    for (const Case& c : cases) {
        base::CalendarTime t;
        ASSERT_EQ(VariantTimeToSystemTime(c.date, &t), 1);
        EXPECT_EQ(text(t), c.expected);
    }
    DATE d = 0;
    // 999 ms would move the result to the next second if it were rounded in; the DATE stays
    // exactly at noon because it is dropped.
    base::CalendarTime withMs = at(2006, 1, 1, 12, 0, 0, 999);
    ASSERT_EQ(SystemTimeToVariantTime(&withMs, &d), 1);
    EXPECT_DOUBLE_EQ(d, noon);
    // dateToCalendar keeps the milliseconds.
    auto precise = com::dateFromCalendar(withMs);
    ASSERT_TRUE(precise.has_value());
    EXPECT_EQ(text(*com::dateToCalendar(*precise)), "2006-01-01 12:00:00.999 w0");
}

TEST(OleDate, FieldAndRangeChecks) {
    DATE d = 0;
    base::CalendarTime bad[] = {at(2006, 13, 1),          at(2006, 0, 1),     at(2006, 1, 0),
                                at(2006, 1, 32),          at(2006, 1, 1, 24), at(2006, 1, 1, 0, 60),
                                at(2006, 1, 1, 0, 0, 60), at(10000, 1, 1)};
    for (const auto& t : bad) EXPECT_EQ(SystemTimeToVariantTime(&t, &d), 0) << text(t);
    EXPECT_EQ(SystemTimeToVariantTime(nullptr, &d), 0);

    // Day 30 passes the field check, which allows up to 31 whatever the month. February 2006 has
    // 28 days, so the two extra days roll over to March 2.
    base::CalendarTime twoDigit = at(5, 1, 1), late = at(99, 1, 1), rolled = at(2006, 2, 30);
    ASSERT_EQ(SystemTimeToVariantTime(&twoDigit, &d), 1);
    EXPECT_EQ(d, 38353.0);  // 2005-01-01
    ASSERT_EQ(SystemTimeToVariantTime(&late, &d), 1);
    EXPECT_EQ(d, 36161.0);  // 1999-01-01
    ASSERT_EQ(SystemTimeToVariantTime(&rolled, &d), 1);
    EXPECT_EQ(d, 38778.0);  // 2006-03-02

    base::CalendarTime t;
    // The first two values lie one day past each end of the range, -657434 to 2958465. NaN
    // compares false with everything, so a plain "below or above the limit" test would let it
    // through.
    for (DATE out : {2958466.0, -657435.0, 1e300, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(VariantTimeToSystemTime(out, &t), 0) << out;
    EXPECT_EQ(VariantTimeToSystemTime(0, nullptr), 0);
}

TEST(OleDate, ContinuousDaysAndEpochMilliseconds) {
    // The continuous form is an ordinary number line on which days can be added and subtracted.
    // DATE -1.25 is day -1 plus a quarter day, so -0.75; the way back splits -0.75 into day -1 and
    // 0.25. Whole days and positive dates are the same in both forms.
    EXPECT_DOUBLE_EQ(com::dateToContinuous(-1.25), -0.75);
    EXPECT_DOUBLE_EQ(com::dateFromContinuous(-0.75), -1.25);
    EXPECT_DOUBLE_EQ(com::dateFromContinuous(-2.0), -2.0);
    EXPECT_DOUBLE_EQ(com::dateToContinuous(3.5), 3.5);

    EXPECT_DOUBLE_EQ(com::dateFromUtcEpochMs(0), 25569.0);
    for (int64_t ms : {int64_t(0), int64_t(1136116800123), int64_t(-2209161600000) /* 1900 */,
                       int64_t(-2209248000000) + 21600000 /* 1899-12-29 06:00 */}) {
        // The trip through a double must bring back the exact millisecond, such as the 123 in the
        // second value.
        EXPECT_EQ(com::dateToUtcEpochMs(com::dateFromUtcEpochMs(ms)), ms);
    }
    // -2209248000000 ms is 25570 days before 1970, and 25569 - 25570 is day -1; the added 21600000
    // ms are 6 hours, or 0.25.
    EXPECT_DOUBLE_EQ(com::dateFromUtcEpochMs(int64_t(-2209248000000) + 21600000), -1.25);
}

TEST(OleDate, LocalTimeFollowsTheInstalledClock) {
    const int64_t instant = 1136116800000;  // 2006-01-01 12:00 UTC
    // The clock stands at the instant with local time 120 minutes ahead of UTC, which is the 2.0 /
    // 24 day expected below.
    testsupport::ManualClockScope clock(0, instant, 120);
    const DATE local = com::localDateFromUtcEpochMs(instant);
    EXPECT_DOUBLE_EQ(local, 38718.5 + 2.0 / 24);
    EXPECT_EQ(com::localDateToUtcEpochMs(local), instant);
    EXPECT_DOUBLE_EQ(com::nowLocalDate(), local);
}

}  // namespace
