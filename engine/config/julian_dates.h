// The dates of format 2.0 files. A day-of-year date is written YYDDD (two-digit year, day of
// the year) or held as the number YY * 1000 + DDD; a month date is written MMDDYY. Two-digit
// years below 80 are 20YY, from 80 on 19YY. A year is a leap year when its two-digit number
// is divisible by 4 and not by 100, or divisible by 400. 99999 stands for "no end": it lies
// after every date.
//
// The record parser of the configuration item turns the activation and deactivation dates of a
// record into month dates; the 2.0 reader converts its date line and compares the active date
// with an item's dates when it attaches the item.
#pragma once

#include <cstdint>
#include <string>

namespace config {

// Relations of CompareJulianDates: a < b, a <= b, a == b, a != b, a > b, a >= b.
enum class DateRelation : int32_t {
    Less = 0,
    LessOrEqual = 1,
    Equal = 2,
    NotEqual = 3,
    Greater = 4,
    GreaterOrEqual = 5,
};

// YYDDD (exactly five digits) to MMDDYY in `out`. The month is the last whose first day lies
// before DDD; in a leap year a day after February is one less, and a day that becomes 0 is 29
// February. The day is not checked against the year's length, so a day beyond the year gives a
// day number above 31. A day of 0 falls before every month and does not convert. Returns true
// when the conversion FAILED (`out` unchanged).
bool JulianToMMDDYY(std::string& out, const std::string& yyddd);
// The same from YY * 1000 + DDD, written as two and three digits first.
bool JulianNumberToMMDDYY(std::string& out, int32_t julian);
// Converts a YYDDD text in place to MMDDYY; 0 on success, 1 when it is left unchanged.
int ConvertYearDayDate(std::string& text);

// Compares two dates held as YY * 1000 + DDD; any other relation is false.
bool CompareJulianDates(int32_t a, int32_t b, int32_t relation);

// Trims `text` in place; true for digits with an optional leading '-', at most one '.', and an
// optional exponent ('E' or 'e', an optional '-', digits).
bool IsNumericText(std::string& text);

// MMDDYY to YY * 1000 + DDD, one day more from March on in a leap year; 0 when the text is not
// a month date (six numeric characters or more, month 1 to 12). A leading blank is made a '0'
// in the text itself. The no-end mark, "99999" or as JulianToMMDDYY converts it, gives 99999.
int32_t MMDDYYToJulian(std::string& mmddyy);

// CompareJulianDates of the two month dates.
bool CompareMMDDYYDates(std::string a, std::string b, int32_t relation);
// The same for two YYDDD texts, each converted to a month date first.
bool CompareJulianTexts(const std::string& a, const std::string& b, int32_t relation);

}  // namespace config
