// How format 4.5 element and attribute texts become values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/guid.h"
#include "com/variant.h"

namespace config {

// The leading decimal number: leading white space skipped, an optional sign, digits up to the
// first other character; 0 when there is none; beyond the 32-bit range the nearest bound.
int32_t decimalValue(std::u16string_view text);
int32_t decimalValue(std::string_view utf8);
// Up to eight hexadecimal digits after leading white space (an optional 0x counts towards the
// eight); 0 when no digit matches.
uint32_t hexValue(std::u16string_view text);
uint32_t hexValue(std::string_view utf8);
// The text converted to `type` under the US English locale without user overrides. A text
// that does not convert raises the conversion's HRESULT with the platform's text for it,
// against `owner` (the content handler's interface unless the caller names another).
com::Variant convertedText(std::u16string_view text, VARTYPE type, REFIID owner);
com::Variant convertedText(std::u16string_view text, VARTYPE type);
// The same for a UTF-8 text, raised against the content handler's interface.
com::Variant convertedText(std::string_view utf8, VARTYPE type);
// The text converted to the type InferVariantType guesses for it.
com::Variant typedText(std::u16string_view text);
// An ANSI word (a vocabulary name) as wide text.
std::u16string wide(std::string_view ansi);
// The number as upper-case hexadecimal text ("1A" for 26).
std::u16string upperHex(uint32_t value);

}  // namespace config
