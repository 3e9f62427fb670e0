// The format 4.5 text conversions; see text_conversions.h.
#include "text_conversions.h"

#include <cstdio>
#include <limits>

#include "base/text.h"
#include "com/bstr.h"
#include "com/hresult_text.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "xml/sax.h"

namespace config {
namespace {

constexpr LCID kUsEnglish = 1033;

template <class Char>
bool isBlank(Char c) {
    return c == Char(' ') || (c >= Char('\t') && c <= Char('\r'));
}

template <class Char>
int hexDigit(Char c) {
    if (c >= Char('0') && c <= Char('9')) return int(c - Char('0'));
    if (c >= Char('a') && c <= Char('f')) return int(c - Char('a')) + 10;
    if (c >= Char('A') && c <= Char('F')) return int(c - Char('A')) + 10;
    return -1;
}

// Digits only, few enough that the value fits in 32 bits whatever they are.
template <class Char>
bool isShortDigitRun(std::basic_string_view<Char> text) {
    if (text.empty() || text.size() > 9) return false;
    for (Char c : text)
        if (c < Char('0') || c > Char('9')) return false;
    return true;
}

// Digits, blanks, signs and letters are ASCII in both forms, and no byte of a UTF-8 sequence
// beyond ASCII is one of them, so the UTF-8 and the UTF-16 form of a text give one value.
template <class Char>
int32_t decimalOf(std::basic_string_view<Char> text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == Char('+') || text[at] == Char('-')))
        negative = text[at++] == Char('-');
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; at < text.size() && text[at] >= Char('0') && text[at] <= Char('9'); ++at)
        value = std::min(value * 10 + int64_t(text[at] - Char('0')), kLimit);
    if (negative) return int32_t(-value);
    return int32_t(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

template <class Char>
uint32_t hexOf(std::basic_string_view<Char> text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    std::size_t width = 8;
    if (at + 1 < text.size() && text[at] == Char('0') &&
        (text[at + 1] == Char('x') || text[at + 1] == Char('X'))) {
        at += 2;
        width -= 2;
    }
    uint32_t value = 0;
    for (; width > 0 && at < text.size() && hexDigit(text[at]) >= 0; ++at, --width)
        value = value << 4 | uint32_t(hexDigit(text[at]));
    return value;
}

}  // namespace

int32_t decimalValue(std::u16string_view text) {
    return decimalOf(text);
}

int32_t decimalValue(std::string_view utf8) {
    return decimalOf(utf8);
}

uint32_t hexValue(std::u16string_view text) {
    return hexOf(text);
}

uint32_t hexValue(std::string_view utf8) {
    return hexOf(utf8);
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

com::Variant convertedText(std::string_view utf8, VARTYPE type) {
    if (type == VT_I4 && isShortDigitRun(utf8)) return com::Variant(decimalValue(utf8));
    return convertedText(base::utf8ToUtf16(utf8), type, iidOf<ISAXContentHandler>());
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
