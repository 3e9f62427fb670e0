// OLE DATE: a double counting days since 1899-12-30 00:00, the time of day as the fraction.
// Before that day the platform keeps the whole part negative but the fraction positive and
// measured forward from midnight: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00. Code that
// does arithmetic on dates goes through dateToContinuous/dateFromContinuous.
//
// A DATE carries no time zone. Valid dates run from 0100-01-01 (-657434) to 9999-12-31
// (2958465.99999...); conversions outside that range fail.
#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "com/automation.h"

constexpr DATE kMinOleDate = -657434.0;
constexpr DATE kMaxOleDate = 2958465.99999999;

// TRUE (1) on success, FALSE (0) for a field out of range. Milliseconds are ignored, as the
// platform ignores them; a two-digit year (0..99) means 2000..2029 for 0..29 and 1930..1999
// for 30..99. A day past the end of its month rolls into the next month. dayOfWeek is ignored.
int SystemTimeToVariantTime(const base::CalendarTime* pst, DATE* pvtime);
// TRUE on success, FALSE for a date out of range or a null pointer. The time is rounded to
// the nearest second and milliseconds are always 0 (the platform drops them); dayOfWeek is set.
int VariantTimeToSystemTime(DATE vtime, base::CalendarTime* pst);

namespace com {

// A DATE as a plain count of days (negative dates rebuilt so that -1.25 becomes -0.75), and
// back. Differences of continuous values are real durations.
double dateToContinuous(DATE d);
DATE dateFromContinuous(double days);

// The calendar time of a DATE to the millisecond (no rounding to the second), and back;
// nullopt when out of range.
std::optional<base::CalendarTime> dateToCalendar(DATE d);
std::optional<DATE> dateFromCalendar(const base::CalendarTime& t);

// A UTC instant as a DATE holding UTC time, and back (to the millisecond).
DATE dateFromUtcEpochMs(int64_t utcEpochMs);
int64_t dateToUtcEpochMs(DATE utcDate);
// A UTC instant as a DATE holding local time by the current clock's offset, and back.
DATE localDateFromUtcEpochMs(int64_t utcEpochMs);
int64_t localDateToUtcEpochMs(DATE localDate);
// The current local time as a DATE (what a script's Now gives).
DATE nowLocalDate();

}  // namespace com
