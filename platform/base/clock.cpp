/*
 * Supplies time through one replaceable, process-wide Clock. The free functions for ticks,
 * sleeping and calendar time ask the installed clock, so a ScopedClock switches them together.
 * SystemClock follows real time, optionally sped up or slowed by a factor; ManualClock stands
 * still until advance or setMonotonic moves it and wakes its sleepers. The calendar conversions do
 * their own arithmetic on days since 1970-01-01 and take only the local offset from the clock.
 */
#include "base/clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

namespace base {
namespace {

int64_t systemUtcMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Never destroyed: a library unloaded at process exit (a host plug-in whose worker is stopped
// by its static object's destructor) still reads the clock after this file's statics are gone.
SystemClock& defaultClock() {
    static SystemClock* c = new SystemClock;
    return *c;
}

// The installed clock. Swapped only by ScopedClock in tests, before threads wait on it.
std::atomic<Clock*>& current() {
    // Initialised on first use, so other files' static constructors can already ask for the time.
    static std::atomic<Clock*> c{&defaultClock()};
    return c;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: -1 falls in era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 1 March of year 0 to
    // 1970-01-01. For 2000-03-01 the era is 5 and doe is 0, giving 730485 - 719468 = 11017.
    return era * 146097 + int64_t(doe) - 719468;
}

struct CivilDate {
    int64_t year;
    unsigned month;  // 1..12
    unsigned day;
};

// The civil date of days since 1970-01-01 (inverse of daysFromCivil).
CivilDate civilFromDays(int64_t days) {
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days gone by in the era, so that dividing by 365 gives the right year
    // even on its last day.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March, 0 to 11; the two lines below turn them back into a day and a calendar
    // month.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {int64_t(yoe) + era * 400 + (m <= 2), m, d};
}

// Rounds towards minus infinity, where plain division rounds towards zero: floorDiv(-1, 12) is -1.
// b must not be 0.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The smaller of the year's offsets on 1 January and 1 July, in seconds.
int64_t standardOffsetSeconds(int64_t year) {
    // Daylight saving raises the offset, in January south of the equator and in July north of it,
    // so the smaller one is standard time: offsets of 60 and 120 minutes give 3600 seconds.
    const int64_t january = daysFromCivil(year, 1, 1) * 86'400'000;
    const int64_t july = daysFromCivil(year, 7, 1) * 86'400'000;
    const Clock& c = *current().load(std::memory_order_acquire);
    return int64_t(std::min(c.localOffsetMinutes(january), c.localOffsetMinutes(july))) * 60;
}

}  // namespace

SystemClock::SystemClock(double scale)
    : scale_(scale), start_(std::chrono::steady_clock::now()), startUtcMs_(systemUtcMs()) {}

uint64_t SystemClock::monotonicMs() const {
    using namespace std::chrono;
    auto real = duration_cast<microseconds>(steady_clock::now() - start_).count();
    // Scaled from microseconds so that fractions survive: 1500 us at scale 2 is 3 ms, not 2.
    return uint64_t(double(real) * scale_ / 1000.0);
}

int64_t SystemClock::utcEpochMs() const {
    // At scale 1 the system time is read afresh and follows its adjustments; otherwise the time is
    // the start time plus the scaled time elapsed.
    if (scale_ == 1.0) return systemUtcMs();
    return startUtcMs_ + int64_t(monotonicMs());
}

int32_t SystemClock::localOffsetMinutes(int64_t utcMs) const {
    std::time_t t = std::time_t(utcMs / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    return int32_t(local.tm_gmtoff / 60);
}

// Sleeps ms of this clock's time: 1000 ms at scale 10 takes 100 ms of real time.
void SystemClock::sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(
        std::chrono::microseconds(int64_t(double(ms) * 1000.0 / scale_)));
}

std::chrono::nanoseconds SystemClock::waitSlice(uint64_t ms) const {
    return std::chrono::nanoseconds(int64_t(double(ms) * 1e6 / scale_));
}

ManualClock::ManualClock(uint64_t startMonotonicMs, int64_t startUtcEpochMs,
                         int32_t localOffsetMinutes)
    : monotonic_(startMonotonicMs),
      utcAtStart_(startUtcEpochMs),
      monotonicAtStart_(startMonotonicMs),
      offset_(localOffsetMinutes) {}

uint64_t ManualClock::monotonicMs() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

int64_t ManualClock::utcEpochMs() const {
    std::lock_guard lock(mutex_);
    return utcAtStart_ + int64_t(monotonic_ - monotonicAtStart_);
}

int32_t ManualClock::localOffsetMinutes(int64_t) const { return offset_; }

// Blocks until another thread has moved the clock far enough. A lone thread that sleeps here never
// wakes unless ms is 0.
void ManualClock::sleepMs(uint32_t ms) {
    std::unique_lock lock(mutex_);
    uint64_t until = monotonic_ + ms;
    moved_.wait(lock, [&] { return monotonic_ >= until; });
}

// This clock's time has no fixed relation to real time, so the slice is a short real one whatever
// is asked.
std::chrono::nanoseconds ManualClock::waitSlice(uint64_t) const {
    return std::chrono::milliseconds(1);
}

void ManualClock::advance(uint64_t ms) {
    {
        std::lock_guard lock(mutex_);
        monotonic_ += ms;
    }
    // Notified after the lock is released, so woken sleepers can take the mutex at once.
    moved_.notify_all();
}

void ManualClock::setMonotonic(uint64_t ms) {
    {
        std::lock_guard lock(mutex_);
        // The clock never runs backwards. This also keeps the unsigned difference in utcEpochMs
        // from wrapping.
        if (ms > monotonic_) monotonic_ = ms;
    }
    moved_.notify_all();
}

Clock& clock() { return *current().load(std::memory_order_acquire); }

// The clock is referenced, not owned, so c must outlive this object. Nested ones must end in
// reverse order, since each puts back the clock it found.
ScopedClock::ScopedClock(Clock& c) : previous_(current().exchange(&c)) {}
ScopedClock::~ScopedClock() { current().store(previous_); }

// Wraps to 0 after 2^32 ms, about 49.7 days.
uint32_t tickCount() { return uint32_t(clock().monotonicMs()); }

int64_t performanceCounter() {
    using namespace std::chrono;
    // The default clock is bypassed for true microseconds; any other clock advances in steps of
    // 1000. Both count at the rate performanceFrequency gives.
    if (&clock() == static_cast<Clock*>(&defaultClock()))
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    return int64_t(clock().monotonicMs()) * 1000;
}

int64_t performanceFrequency() { return 1'000'000; }

void sleepMs(uint32_t ms) { clock().sleepMs(ms); }

CalendarTime toCalendar(int64_t utcMs, bool local) {
    if (local) utcMs += int64_t(clock().localOffsetMinutes(utcMs)) * 60'000;
    // Rounds down before 1970 as well: -1 ms is day -1, which leaves 23:59:59.999 as the time of
    // day.
    int64_t days = utcMs >= 0 ? utcMs / 86'400'000 : -((-utcMs + 86'399'999) / 86'400'000);
    int64_t msOfDay = utcMs - days * 86'400'000;
    const CivilDate date = civilFromDays(days);
    CalendarTime t;
    t.year = uint16_t(date.year);
    t.month = uint16_t(date.month);
    t.day = uint16_t(date.day);
    // The remainder may be negative; 11 is Thursday's 4 plus 7, which keeps the sum positive. Day
    // -1 gives 10 % 7 = 3, a Wednesday.
    t.dayOfWeek = uint16_t(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t.hour = uint16_t(msOfDay / 3'600'000);
    t.minute = uint16_t(msOfDay / 60'000 % 60);
    t.second = uint16_t(msOfDay / 1000 % 60);
    t.milliseconds = uint16_t(msOfDay % 1000);
    return t;
}

int64_t fromCalendarUtc(const CalendarTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * 86'400'000 + int64_t(t.hour) * 3'600'000 +
           int64_t(t.minute) * 60'000 + int64_t(t.second) * 1000 + t.milliseconds;
}

CalendarTime localTime() { return toCalendar(clock().utcEpochMs(), true); }
CalendarTime utcTime() { return toCalendar(clock().utcEpochMs(), false); }


// Reads the fields as standard time and ignores tm_isdst. Fields out of range carry over.
int64_t fromLocalStandardTime(const std::tm& fields) {
    const int64_t months = int64_t(fields.tm_year) * 12 + fields.tm_mon;
    // A month out of range moves the year: tm_year 100 with tm_mon -1 makes 1199 months, which is
    // December 1999.
    const int64_t year = 1900 + floorDiv(months, 12);
    const unsigned month = unsigned(months - floorDiv(months, 12) * 12) + 1;
    const int64_t days = daysFromCivil(year, month, 1) + int64_t(fields.tm_mday) - 1;
    const int64_t local = days * 86'400 + int64_t(fields.tm_hour) * 3'600 +
                          int64_t(fields.tm_min) * 60 + fields.tm_sec;
    // The standard offset of the year the fields come to, once carried over.
    const int64_t y = civilFromDays(floorDiv(local, 86'400)).year;
    return local - standardOffsetSeconds(y);
}

std::tm toLocalTime(int64_t utcSeconds) {
    const int64_t offset = int64_t(clock().localOffsetMinutes(utcSeconds * 1000)) * 60;
    const int64_t local = utcSeconds + offset;
    const int64_t days = floorDiv(local, 86'400);
    const int64_t secondOfDay = local - days * 86'400;
    const CivilDate date = civilFromDays(days);
    const int64_t year = date.year;
    const unsigned m = date.month, d = date.day;
    std::tm t{};
    t.tm_year = int(year - 1900);
    t.tm_mon = int(m) - 1;
    t.tm_mday = int(d);
    t.tm_hour = int(secondOfDay / 3'600);
    t.tm_min = int(secondOfDay / 60 % 60);
    t.tm_sec = int(secondOfDay % 60);
    // Day 3, the first Sunday, gives 3 - 7 + 4 = 0.
    t.tm_wday = int(days - floorDiv(days + 4, 7) * 7 + 4);  // 1970-01-01 was a Thursday
    t.tm_yday = int(days - daysFromCivil(year, 1, 1));
    // Daylight saving is inferred: the offset at this moment exceeds the year's standard one.
    t.tm_isdst = offset > standardOffsetSeconds(year) ? 1 : 0;
    return t;
}

}  // namespace base
