// The date helpers of format 2.0; see julian_dates.h.
#include "julian_dates.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "util/text_record.h"

namespace config {
namespace {

// Days before the first of each month in a common year.
constexpr int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool leapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The two-digit number at `pos` (both characters digits).
int32_t twoDigits(const std::string& text, std::size_t pos) {
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

// A date that never ends stands for a day far beyond any real one.
constexpr int32_t kNoEnd = 99999;

int32_t comparable(int32_t julian) {
    if (julian == kNoEnd) return 9999999;
    return julian + (julian / 1000 >= 80 ? 1900000 : 2000000);
}

// 99999 as JulianToMMDDYY writes it, a record's deactivation date among them ("1266599": the
// day of the year is not checked against its length).
const std::string& noEndAsMonthDate() {
    static const std::string text = [] {
        std::string out;
        JulianToMMDDYY(out, std::to_string(kNoEnd));
        return out;
    }();
    return text;
}

}  // namespace

bool JulianToMMDDYY(std::string& out, const std::string& yyddd) {
    if (yyddd.size() != 5) return true;
    for (char c : yyddd)
        if (!isDigit(c)) return true;
    const int32_t year = twoDigits(yyddd, 0);
    const int32_t dayOfYear = std::stoi(yyddd.substr(2));
    int month = -1;
    for (int m = 0; m < 12; ++m)
        if (kDaysBefore[m] < dayOfYear) month = m;
    if (month < 0) return true;
    int32_t day = dayOfYear - kDaysBefore[month];
    if (leapYear(year) && month > 1 && --day == 0) {
        month = 1;
        day = 29;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", month + 1, int(day), int(year));
    out = text;
    return false;
}

bool JulianNumberToMMDDYY(std::string& out, int32_t julian) {
    char text[32];
    std::snprintf(text, sizeof text, "%2.2d%3.3d", int(julian / 1000), int(julian % 1000));
    return JulianToMMDDYY(out, text);
}

int ConvertYearDayDate(std::string& text) {
    return JulianToMMDDYY(text, std::string(text)) ? 1 : 0;
}

bool CompareJulianDates(int32_t a, int32_t b, int32_t relation) {
    const int32_t x = comparable(a);
    const int32_t y = comparable(b);
    switch (static_cast<DateRelation>(relation)) {
        case DateRelation::Less:
            return x < y;
        case DateRelation::LessOrEqual:
            return x <= y;
        case DateRelation::Equal:
            return x == y;
        case DateRelation::NotEqual:
            return x != y;
        case DateRelation::Greater:
            return x > y;
        case DateRelation::GreaterOrEqual:
            return x >= y;
    }
    return false;
}

bool IsNumericText(std::string& text) {
    util::TrimSpaces(text);
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    if (i == text.size()) return true;
    if (text[i] != 'E' && text[i] != 'e') return false;
    if (++i < text.size() && text[i] == '-') ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    return true;
}

int32_t MMDDYYToJulian(std::string& mmddyy) {
    if (!mmddyy.empty() && mmddyy[0] == ' ') mmddyy[0] = '0';
    // The no-end mark, as given or as a record's dates hold it once converted, is no month
    // date: read as one it would end in 2059.
    if (mmddyy == "99999" || mmddyy == noEndAsMonthDate()) return kNoEnd;
    if (mmddyy.size() <= 5 || !IsNumericText(mmddyy) || mmddyy.size() < 6) return 0;
    // Three two-digit numbers; a sign, point or exponent inside them is no month date.
    for (std::size_t i = 0; i < 6; ++i)
        if (!isDigit(mmddyy[i])) return 0;
    const int32_t month = twoDigits(mmddyy, 0);
    const int32_t day = twoDigits(mmddyy, 2);
    const int32_t year = twoDigits(mmddyy, 4);
    if (month < 1 || month > 12) return 0;
    int32_t dayOfYear = kDaysBefore[month - 1] + day;
    if (month > 2 && leapYear(year < 80 ? 2000 + year : 1900 + year)) ++dayOfYear;
    return year * 1000 + dayOfYear;
}

bool CompareMMDDYYDates(std::string a, std::string b, int32_t relation) {
    return CompareJulianDates(MMDDYYToJulian(a), MMDDYYToJulian(b), relation);
}

bool CompareJulianTexts(const std::string& a, const std::string& b, int32_t relation) {
    std::string x = a;
    std::string y = b;
    ConvertYearDayDate(x);
    ConvertYearDayDate(y);
    return CompareMMDDYYDates(x, y, relation);
}

}  // namespace config
