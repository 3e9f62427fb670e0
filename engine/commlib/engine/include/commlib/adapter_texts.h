// The texts of the adapter information record and the version numbers read from them. The
// record's fields have fixed widths, and a driver may fill a field to its last byte without a
// terminator, so every read stops at the field's end and every write leaves room for the
// terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datalink/wnx.h"

// The text of a field of `width` bytes: up to its terminator or the field's end.
std::string tvlFieldText(const char* field, size_t width);
template <size_t N>
std::string tvlFieldText(const char (&field)[N]) {
    return tvlFieldText(field, N);
}

// Copies at most width - 1 characters of `text` (null: none) and a terminator into the field.
void tvlSetFieldText(char* field, size_t width, const char* text);

// A version as an adapter reports it: major is the leading decimal number, minor the decimal
// number after the first '.'; a missing number counts as 0 and a number too large for 16 bits
// as 65535.
struct tvlVersionNumber {
    uint16_t major = 0;
    uint16_t minor = 0;
};
tvlVersionNumber tvlParseVersionText(const std::string& text);
// Whether `version` is older than the minimum major.minor.
bool tvlVersionOlder(tvlVersionNumber version, uint16_t minMajor, uint16_t minMinor);
