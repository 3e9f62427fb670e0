// Text forms of numbers and dates under the US English locale (1033), shared by the VARIANT
// conversions, DECIMAL parsing and VarCmp. Private to the component runtime.
//
// Numbers are read as the platform's standard number parse does for 1033: white space around,
// a leading or trailing sign or parentheses for negative, an optional "$", digits with ","
// group separators in the whole part, "." and an exponent. Hexadecimal "&H" and octal "&O"
// forms are not read (no component writes them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/automation.h"

namespace com::detail {

// A parsed number: value = digits x 10^exponent. `digits` has no leading zeros ("" is zero).
struct NumberText {
    bool negative = false;
    std::string digits;
    int32_t exponent = 0;
};

std::optional<NumberText> parseNumberText(std::u16string_view text);
// Nearest double; DISP_E_OVERFLOW past the double range.
HRESULT numberTextToDouble(const NumberText& n, double* out);
// Rounded half to even to a whole number; false when it has more than 30 digits.
bool numberTextToInteger(const NumberText& n, __int128* out);

// The whole number made of the first `keep` of `digits`, rounded half to even by the rest
// (0 when keep < 0). At most 38 digits are kept.
unsigned __int128 roundedDigits(const std::string& digits, int64_t keep);

// Decimal digits of a whole number, with "-" when negative.
std::string integerText(__int128 v);

// printf "%.<digits>G" without locale: "1.5", "0.1", "1E+20", "1.23456789012346E+17".
std::string formatDouble(double v, int significantDigits);

// "M/D/YYYY h:mm:ss AM" with the parts the value has (date only when the time is 0, time only
// when the day is 0); the time is rounded to the second. Empty when out of range.
std::string formatDateText(DATE d);
// DISP_E_TYPEMISMATCH when the text is not a date or time, DISP_E_OVERFLOW out of range.
HRESULT parseDateText(std::u16string_view text, DATE* out);

}  // namespace com::detail
