// The one source of time for the whole system. Tick counts, the performance counter, local
// and UTC time, sleeps and every timed wait of the kernel objects read this clock, so a test
// can install a ManualClock (time moves only when the test says) or a scaled system clock
// (long protocol time-outs run shortened) and drive time-outs without sleeping for seconds.
//
// The current clock is process-wide, as the tick count is; tests install theirs with
// ScopedClock and must not swap clocks while other threads are waiting on timers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace base {

// Broken-down time with the fields of the platform's SYSTEMTIME.
struct CalendarTime {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;        // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual uint64_t monotonicMs() const = 0;
    // Wall-clock time as milliseconds since 1970-01-01 UTC.
    virtual int64_t utcEpochMs() const = 0;
    // Offset of local time from UTC at the given instant, in minutes.
    virtual int32_t localOffsetMinutes(int64_t utcEpochMs) const = 0;
    // Blocks the calling thread until `ms` of this clock's time has passed.
    virtual void sleepMs(uint32_t ms) = 0;
    // Real time a wait of `ms` clock milliseconds may block before it must look at the clock
    // again: the whole span on the system clock, a short slice on clocks that move otherwise.
    virtual std::chrono::nanoseconds waitSlice(uint64_t ms) const = 0;
};

// The system clock, optionally running `scale` times faster than real time.
class SystemClock : public Clock {
public:
    explicit SystemClock(double scale = 1.0);
    uint64_t monotonicMs() const override;
    int64_t utcEpochMs() const override;
    int32_t localOffsetMinutes(int64_t utcEpochMs) const override;
    void sleepMs(uint32_t ms) override;
    std::chrono::nanoseconds waitSlice(uint64_t ms) const override;

private:
    double scale_;
    std::chrono::steady_clock::time_point start_;
    int64_t startUtcMs_;
};

// A clock that moves only when advanced. sleepMs blocks until another thread advances the
// clock far enough; a sleep on the thread that also advances would block, so single-threaded
// tests advance instead of sleeping.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t startMonotonicMs = 0, int64_t startUtcEpochMs = 0,
                         int32_t localOffsetMinutes = 0);
    uint64_t monotonicMs() const override;
    int64_t utcEpochMs() const override;
    int32_t localOffsetMinutes(int64_t utcEpochMs) const override;
    void sleepMs(uint32_t ms) override;
    std::chrono::nanoseconds waitSlice(uint64_t ms) const override;

    void advance(uint64_t ms);
    void setMonotonic(uint64_t ms);

private:
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    uint64_t monotonic_;
    int64_t utcAtStart_;
    uint64_t monotonicAtStart_;
    int32_t offset_;
};

// The current clock of the process.
Clock& clock();

// Installs a clock for the lifetime of this object, then restores the previous one.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// The 32-bit millisecond tick count; wraps after 49.7 days like the platform's.
uint32_t tickCount();
// Milliseconds elapsed from `start` to `now` across a wrap of the tick count.
inline uint32_t ticksSince(uint32_t start, uint32_t now) { return now - start; }

// High-resolution counter and its frequency in counts per second (microseconds here).
int64_t performanceCounter();
int64_t performanceFrequency();

void sleepMs(uint32_t ms);

CalendarTime localTime();
CalendarTime utcTime();
// Broken-down form of an instant, in UTC or shifted to the clock's local time.
CalendarTime toCalendar(int64_t utcEpochMs, bool local);
// The instant of a broken-down time given in UTC (dayOfWeek is ignored).
int64_t fromCalendarUtc(const CalendarTime& t);

// Local time with a daylight-saving flag, as the C library's mktime and localtime give it, but
// under the current clock's zone and with 64-bit seconds, so every year has a form. The clock
// knows only the offset at an instant: a year's standard offset is the smaller of its offsets
// on 1 January and 1 July, and an instant is daylight time when its offset is larger.
//
// The instant (seconds since 1970-01-01 UTC) of `fields` read as local standard time, whatever
// their tm_isdst says; fields out of their ranges carry over as mktime's do (month -1 is
// December of the year before, day 32 of January is 1 February).
int64_t fromLocalStandardTime(const std::tm& fields);
// The local form of an instant: the fields with tm_wday, tm_yday and tm_isdst (1 for daylight
// time, else 0) set; tm_year counts from 1900.
std::tm toLocalTime(int64_t utcSeconds);

}  // namespace base
