// DECIMAL values: a 96-bit unsigned integer, a sign and a power-of-ten scale 0..28, as
// VT_DECIMAL carries them. The helpers work exactly on the 96-bit integer; rounding is half to
// even, as the platform rounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/automation.h"

namespace com {

// A scale above 28 makes no DECIMAL: such bytes are refused (E_INVALIDARG) by every
// conversion and comparison before the helpers below, which expect a valid value, see them.
inline bool decimalIsValid(const DECIMAL& d) { return d.scale <= 28; }

// US-English text: optional spaces, sign, digits with "," group separators, ".", exponent.
// DISP_E_TYPEMISMATCH when the text is not a number, DISP_E_OVERFLOW when it is too large;
// digits beyond what 96 bits hold after the point are rounded away.
HRESULT decimalFromString(std::u16string_view text, DECIMAL* out);
// The shortest text: no trailing zeros after the point, no point for whole numbers, "-" sign.
std::string decimalToString(const DECIMAL& d);
DECIMAL decimalFromInt64(int64_t v);
DECIMAL decimalFromUInt64(uint64_t v);
// Through the value's 15 significant digits, as the platform converts; DISP_E_OVERFLOW when
// out of range (also for NaN and infinity).
HRESULT decimalFromDouble(double v, DECIMAL* out);
double decimalToDouble(const DECIMAL& d);
// Rounded half to even to a whole number; nullopt when it does not fit in 64 bits.
std::optional<int64_t> decimalToInt64(const DECIMAL& d);
std::optional<uint64_t> decimalToUInt64(const DECIMAL& d);
// -1, 0 or 1; -0 equals 0 and 1.50 equals 1.5.
int decimalCompare(const DECIMAL& a, const DECIMAL& b);

}  // namespace com
