// OLE DATE <-> calendar time. Day numbers are computed with the proleptic Gregorian calendar
// from days since 1899-12-30; negative dates use the platform's rule (see ole_date.h).
#include "com/ole_date.h"

#include <cmath>

namespace com {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr double kUnixEpochDate = 25569.0;  // 1970-01-01 as a DATE

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: floorDiv(-1, 400) is -1, not 0. Dates before an era boundary depend on this.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1899-12-30 for a Gregorian date; the day may run past the month's end.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the last months of the preceding year, which puts the leap day
    // at the end of the counted year.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080; 4 * 146097 + 135080 -
    // 719468 is 0, leaving 25569.
    return era * 146097 + doe - 719468 + int64_t(kUnixEpochDate);
}

void civilFromDays(int64_t days, base::CalendarTime& t) {
    const int64_t z = days - int64_t(kUnixEpochDate) + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // The last correction matters on an era's final day: doe = 146096 gives (146096 - 100 + 4 - 1)
    // / 365 = 399, where 146000 / 365 would spill into year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    t.year = uint16_t(yoe + era * 400 + (m <= 2));
    t.month = uint16_t(m);
    t.day = uint16_t(doy - (153 * mp + 2) / 5 + 1);
    // days % 7 is negative before the epoch, so 7 is added first: day -1 gives (-1 + 7 + 6) % 7 =
    // 5, a Friday.
    t.dayOfWeek = uint16_t(((days % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
}

// Whole part from -657434 (0100-01-01) to 2958465 (9999-12-31).
bool inRange(DATE d) {
    // The open bounds admit a time of day on the first and last day, such as -657434.75. NaN fails
    // both comparisons and is out of range.
    return d > -657435.0 && d < 2958466.0;
}

// Calendar time of a millisecond count since 1899-12-30 00:00; false past 9999.
bool calendarFromMs(int64_t ms, base::CalendarTime& t) {
    // Flooring keeps `rest` within 0..86399999: ms = -1 is day -1 at 23:59:59.999.
    const int64_t days = floorDiv(ms, kMsPerDay);
    int64_t rest = ms - days * kMsPerDay;
    civilFromDays(days, t);
    // Rounding to a millisecond can carry the last instant of 9999 into year 10000, which inRange
    // cannot foresee.
    if (t.year < 100 || t.year > 9999) return false;
    t.hour = uint16_t(rest / 3600000);
    rest %= 3600000;
    t.minute = uint16_t(rest / 60000);
    rest %= 60000;
    t.second = uint16_t(rest / 1000);
    t.milliseconds = uint16_t(rest % 1000);
    return true;
}

// Years 0..29 become 2000..2029 and 30..99 become 1930..1999. A day up to 31 is taken in any month
// and rolls over, so April 31 yields May 1. Without withMs the milliseconds are neither checked
// nor used.
std::optional<DATE> fromFields(const base::CalendarTime& t, bool withMs) {
    int64_t year = t.year;
    if (year < 30)
        year += 2000;
    else if (year < 100)
        year += 1900;
    if (year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
        t.minute > 59 || t.second > 59 || (withMs && t.milliseconds > 999))
        return std::nullopt;
    const int64_t days = daysFromCivil(year, t.month, t.day);
    const int64_t ms =
        ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + (withMs ? t.milliseconds : 0);
    const DATE d = dateFromContinuous(double(days) + double(ms) / double(kMsPerDay));
    if (!inRange(d)) return std::nullopt;
    return d;
}

}  // namespace

// The fraction of a negative DATE counts forward from its whole day: -1.25 is day -1 at 06:00, so
// the result is -1 + 0.25 = -0.75. Arithmetic and rounding need this form, in which later times
// are larger.
double dateToContinuous(DATE d) {
    if (d >= 0) return d;
    const double day = std::ceil(d);  // the whole part, toward zero
    return day + (day - d);
}

// Inverse of dateToContinuous: -0.75 floors to -1 with fraction 0.25 and gives -1.25. No result
// lies strictly between -1 and 0.
DATE dateFromContinuous(double days) {
    if (days >= 0) return days;
    const double day = std::floor(days);
    const double fraction = days - day;
    if (fraction == 0) return day;
    return day - fraction;
}

std::optional<base::CalendarTime> dateToCalendar(DATE d) {
    if (!inRange(d)) return std::nullopt;
    base::CalendarTime t;
    if (!calendarFromMs(std::llround(dateToContinuous(d) * double(kMsPerDay)), t))
        return std::nullopt;
    return t;
}

std::optional<DATE> dateFromCalendar(const base::CalendarTime& t) {
    return fromFields(t, true);
}

DATE dateFromUtcEpochMs(int64_t utcEpochMs) {
    return dateFromContinuous(kUnixEpochDate + double(utcEpochMs) / double(kMsPerDay));
}

int64_t dateToUtcEpochMs(DATE utcDate) {
    return std::llround((dateToContinuous(utcDate) - kUnixEpochDate) * double(kMsPerDay));
}

DATE localDateFromUtcEpochMs(int64_t utcEpochMs) {
    const int32_t offset = base::clock().localOffsetMinutes(utcEpochMs);
    return dateFromUtcEpochMs(utcEpochMs + int64_t(offset) * 60000);
}

// The first lookup treats the local reading as if it were UTC, so it may fall on the wrong side of
// an offset change; the second lookup uses the corrected instant.
int64_t localDateToUtcEpochMs(DATE localDate) {
    const int64_t asUtc = dateToUtcEpochMs(localDate);
    // The offset depends on the instant; one correction settles it except inside a shift.
    int64_t guess = asUtc - int64_t(base::clock().localOffsetMinutes(asUtc)) * 60000;
    return asUtc - int64_t(base::clock().localOffsetMinutes(guess)) * 60000;
}

DATE nowLocalDate() {
    return localDateFromUtcEpochMs(base::clock().utcEpochMs());
}

}  // namespace com

int SystemTimeToVariantTime(const base::CalendarTime* pst, DATE* pvtime) {
    if (pst == nullptr || pvtime == nullptr) return 0;
    auto d = com::fromFields(*pst, false);
    if (!d) return 0;
    *pvtime = *d;
    return 1;
}

int VariantTimeToSystemTime(DATE vtime, base::CalendarTime* pst) {
    if (pst == nullptr || !com::inRange(vtime)) return 0;
    // Rounding to whole seconds before the split lets the carry reach the larger fields:
    // 12:59:59.6 becomes 13:00:00. The milliseconds come out as 0, and *pst is written only on
    // success.
    const int64_t seconds = std::llround(com::dateToContinuous(vtime) * 86400.0);
    base::CalendarTime t;
    if (!com::calendarFromMs(seconds * 1000, t)) return 0;
    *pst = t;
    return 1;
}
