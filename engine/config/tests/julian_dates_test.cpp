// The dates of format 2.0 files: day-of-year to month dates and back, and their comparison.
#include "julian_dates.h"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(QuenfoldDates, YearDayDatesBecomeMonthDates) {
    struct Case {
        const char* yyddd;
        const char* mmddyy;  // null: does not convert
    } const cases[] = {
        {"04059", "022804"},  // leap year: day 59 is 28 February
        {"04060", "022904"},  // day 60 is 29 February
        {"04061", "030104"},  // day 61 is 1 March
        {"03060", "030103"},  // common year: day 60 is 1 March
        {"00060", "022900"},  // 00 is divisible by 400
        {"04001", "010104"}, {"04366", "123104"},
        {"04000", nullptr},  // day 0 lies before every month
        {"04A60", nullptr},  {"0406", nullptr},
        {"040600", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        const bool failed = JulianToMMDDYY(out, c.yyddd);
        EXPECT_EQ(failed, c.mmddyy == nullptr) << c.yyddd;
        EXPECT_EQ(out, c.mmddyy ? c.mmddyy : "unchanged") << c.yyddd;

        std::string inPlace = c.yyddd;
        EXPECT_EQ(ConvertYearDayDate(inPlace), c.mmddyy ? 0 : 1) << c.yyddd;
        EXPECT_EQ(inPlace, c.mmddyy ? c.mmddyy : c.yyddd);
    }
    std::string fromNumber;
    EXPECT_FALSE(JulianNumberToMMDDYY(fromNumber, 4061));
    EXPECT_EQ(fromNumber, "030104");
}

TEST(QuenfoldDates, MonthDatesBecomeDayNumbers) {
    struct Case {
        const char* mmddyy;
        int32_t julian;
    } const cases[] = {
        {"030104", 4061},  // one day more from March on in a leap year
        {"030103", 3060}, {"022904", 4060}, {"123199", 99365},
        {" 30104", 4061},  // a leading blank is a '0'
        {"130104", 0},     // no month 13
        {"000104", 0},    {"03010", 0},     {"03A104", 0},
        // No end, as given and as a record's converted dates hold it.
        {"99999", 99999}, {"1266599", 99999},
    };
    for (const Case& c : cases) {
        std::string text = c.mmddyy;
        EXPECT_EQ(MMDDYYToJulian(text), c.julian) << c.mmddyy;
    }
}

TEST(QuenfoldDates, NoEndLiesAfterEveryDateAndYearsWrapAt80) {
    const auto rel = [](DateRelation r) { return int32_t(r); };
    EXPECT_TRUE(CompareJulianDates(99999, 79365, rel(DateRelation::Greater)));
    EXPECT_TRUE(CompareJulianDates(99999, 99365, rel(DateRelation::Greater)));
    EXPECT_TRUE(CompareJulianDates(1, 99365, rel(DateRelation::Greater)));   // 2001 after 1999
    EXPECT_TRUE(CompareJulianDates(80001, 79001, rel(DateRelation::Less)));  // 1980 before 2079
    EXPECT_TRUE(CompareJulianDates(4061, 4061, rel(DateRelation::Equal)));
    EXPECT_TRUE(CompareJulianDates(4061, 4061, rel(DateRelation::GreaterOrEqual)));
    EXPECT_FALSE(CompareJulianDates(4061, 4061, rel(DateRelation::NotEqual)));
    EXPECT_FALSE(CompareJulianDates(4061, 4061, 6));  // no such relation

    EXPECT_TRUE(CompareMMDDYYDates("030104", "022904", rel(DateRelation::Greater)));
    EXPECT_TRUE(CompareJulianTexts("04061", "04060", rel(DateRelation::Greater)));
    // After 2059 too: a no-end date converted to a month date stays no end.
    EXPECT_TRUE(CompareJulianTexts("60001", "99999", rel(DateRelation::Less)));
    EXPECT_TRUE(CompareJulianTexts("79365", "99999", rel(DateRelation::LessOrEqual)));
}

TEST(QuenfoldDates, NumericTexts) {
    for (const char* yes : {"12", " -3.5 ", "1e5", "2.5E-3", "007"}) {
        std::string text = yes;
        EXPECT_TRUE(IsNumericText(text)) << yes;
    }
    for (const char* no : {"", "-", "1.2.3", "1e", "e5", "12a", "+1"}) {
        std::string text = no;
        EXPECT_FALSE(IsNumericText(text)) << no;
    }
}

}  // namespace
}  // namespace config
