// Text and number conversions of the calibrators.
#include "download/text_helpers.h"

#include <cstdlib>

#include "base/text.h"
#include "com/bstr.h"
#include "com/variant.h"

namespace download {

std::u16string IntToWString(int32_t value) {
    return base::ansiToUtf16(std::to_string(value));
}

// Null gives 0, and so does text that does not start with a number. Trailing characters are
// ignored, so "12abc" gives 12.
int32_t AnsiToLong(const char* text) {
    return text ? int32_t(std::atol(text)) : 0;
}

std::string Concat(const char* first, const std::string& second) {
    return std::string(first ? first : "") + second;
}

std::string WideToAnsi(const char16_t* text) {
    return text ? base::utf16ToAnsi(text) : std::string();
}

std::u16string WideToWString(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

std::string WStringToAnsi(const std::u16string& text) {
    return base::utf16ToAnsi(text);
}

BSTR WStringToBstr(const std::u16string& text) {
    return com::bstrFromUtf16(text);
}

// Null when the conversion fails. Otherwise detach takes the string out of `number` before that
// goes out of scope, so the caller owns it and must free it.
BSTR IntToBstr(int32_t value) {
    com::Variant number(value);
    if (FAILED(number.changeType(VT_BSTR))) return nullptr;
    VARIANT text;
    number.detach(&text);
    return text.bstrVal;
}

// Text that cannot be converted to VT_R8 gives 0, which a caller cannot tell from a real zero.
double WStringToDouble(const std::u16string& text) {
    com::Variant value(std::u16string_view{text});
    if (FAILED(value.changeType(VT_R8))) return 0;
    return value.get().dblVal;
}

}  // namespace download
