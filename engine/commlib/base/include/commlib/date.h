// tvlDate: the last-modification and minimum build dates the data files carry. A date is
// valid when it was read or parsed completely; only then does it print as a date.
//
// Texts are "month/day/year", each field a decimal number (leading zeros and blanks allowed).
// A two-digit year is 1970 to 1999 for 70 to 99 and 2000 to 2069 for 0 to 69; a longer year
// stays as written. A text with fewer than three fields leaves the date invalid.
#pragma once

#include <cstdint>

#include "commlib/tvl_string.h"

struct tvlDate {
    uint16_t month = 0;  // 1 to 12 when valid
    uint16_t day = 0;
    uint16_t valid = 0;  // 1 when read or parsed completely
    uint16_t year = 0;   // four digits

    tvlDate() = default;
    // A complete date, as the compiled files store it.
    tvlDate(uint16_t m, uint16_t d, uint16_t y) : month(m), day(d), valid(1), year(y) {}
    // Parses "m/d/y" (at most 79 characters of it); a null text stays invalid.
    explicit tvlDate(const char* text);

    // "January 2, 2003"; "(invalid)" for an invalid date, and in place of a month outside
    // 1 to 12.
    tvlString asText() const;
};
