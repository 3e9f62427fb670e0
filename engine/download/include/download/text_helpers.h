// Text and number conversions the calibrators share. Narrow text is Windows-1252, wide text
// UTF-16, as everywhere in the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/automation.h"

namespace download {

// Decimal text of the value.
std::u16string IntToWString(int32_t value);
// The leading decimal number of the text (blanks skipped, a sign allowed, 0 without a number),
// as the C library's atol reads it; `text` must be NUL-terminated.
int32_t AnsiToLong(const char* text);
std::string Concat(const char* first, const std::string& second);
// Null gives empty text.
std::string WideToAnsi(const char16_t* text);
std::u16string WideToWString(const char16_t* text);
std::string WStringToAnsi(const std::u16string& text);
// New BSTRs; the caller frees them.
BSTR WStringToBstr(const std::u16string& text);
BSTR IntToBstr(int32_t value);
// The number the text gives as an automation string-to-double conversion reads it; the callers
// pass numeric texts (0 when the conversion fails).
double WStringToDouble(const std::u16string& text);

}  // namespace download
