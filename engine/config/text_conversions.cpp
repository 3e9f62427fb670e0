// The format 4.5 text conversions; see text_conversions.h.
#include "text_conversions.h"

#include <cstdio>
#include <limits>

#include "com/bstr.h"
#include "com/hresult_text.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "xml/sax.h"

namespace config {
namespace {

constexpr LCID kUsEnglish = 1033;

bool isBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Digits only, few enough that the value fits in 32 bits whatever they are.
bool isShortDigitRun(std::u16string_view text) {
    if (text.empty() || text.size() > 9) return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

int32_t decimalValue(std::u16string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min(value * 10 + (text[at] - u'0'), kLimit);
    if (negative) return int32_t(-value);
    return int32_t(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

uint32_t hexValue(std::u16string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    std::size_t width = 8;
    if (at + 1 < text.size() && text[at] == u'0' &&
        (text[at + 1] == u'x' || text[at + 1] == u'X')) {
        at += 2;
        width -= 2;
    }
    uint32_t value = 0;
    for (; width > 0 && at < text.size() && hexDigit(text[at]) >= 0; ++at, --width)
        value = value << 4 | uint32_t(hexDigit(text[at]));
    return value;
}

com::Variant convertedText(std::u16string_view text, VARTYPE type) {
    return convertedText(text, type, iidOf<ISAXContentHandler>());
}

com::Variant convertedText(std::u16string_view text, VARTYPE type, REFIID owner) {
    // Lengths and counts are mostly short runs of digits, which the conversion would give as
    // their decimal value; they skip the text variant and the locale's parse.
    if (type == VT_I4 && isShortDigitRun(text)) return com::Variant(decimalValue(text));
    const com::Variant source(text);
    com::Variant out;
    const HRESULT hr =
        VariantChangeTypeEx(out.ptr(), &source.get(), kUsEnglish, VARIANT_NOUSEROVERRIDE, type);
    if (FAILED(hr)) kernel::raiseError(hr, owner, "%s", com::errorMessageText(hr).c_str());
    return out;
}

com::Variant typedText(std::u16string_view text) {
    return convertedText(text, InferVariantType(text));
}

std::u16string wide(std::string_view ansi) {
    return com::Bstr(ansi).str();
}

std::u16string upperHex(uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", value);
    return std::u16string(digits, digits + std::char_traits<char>::length(digits));
}

}  // namespace config
