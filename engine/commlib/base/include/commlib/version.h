// tvlVersion: a version number "major.minor" as the data files and adapters write it. The
// text is read as the C library's atoi reads numbers: major is the number at the start,
// minor the number after the first '.' (0 without one); a null text gives 0.0. Versions
// compare as (major, minor) pairs.
#pragma once

#include <compare>
#include <cstdint>

struct tvlVersion {
    uint16_t major = 0;
    uint16_t minor = 0;

    constexpr tvlVersion() = default;
    constexpr tvlVersion(uint16_t ma, uint16_t mi) : major(ma), minor(mi) {}
    explicit tvlVersion(const char* text);

    auto operator<=>(const tvlVersion&) const = default;
};
