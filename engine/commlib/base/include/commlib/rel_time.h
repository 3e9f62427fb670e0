// tvlRelTime: a relative time of seconds and milliseconds, as the token engine and the
// values carry it. Equality compares both fields as stored; the order compares
// seconds x 1000 + milliseconds. normalize moves whole seconds out of the milliseconds, so
// that they stay below 1000 in magnitude with the sign of the seconds.
#pragma once

#include <cstdint>

struct tvlRelTime {
    int32_t seconds = 0;
    int16_t milliseconds = 0;

    tvlRelTime() = default;
    tvlRelTime(int32_t s, int16_t ms) : seconds(s), milliseconds(ms) {}

    void normalize();
    // seconds x 1000 + milliseconds.
    double totalMilliseconds() const { return double(seconds) * 1000.0 + milliseconds; }

    short operator==(const tvlRelTime& o) const {
        return seconds == o.seconds && milliseconds == o.milliseconds;
    }
    short operator!=(const tvlRelTime& o) const { return !(*this == o); }
    short operator<(const tvlRelTime& o) const {
        return totalMilliseconds() < o.totalMilliseconds();
    }
    short operator<=(const tvlRelTime& o) const {
        return totalMilliseconds() <= o.totalMilliseconds();
    }
    short operator>(const tvlRelTime& o) const {
        return totalMilliseconds() > o.totalMilliseconds();
    }
    short operator>=(const tvlRelTime& o) const {
        return totalMilliseconds() >= o.totalMilliseconds();
    }
};
