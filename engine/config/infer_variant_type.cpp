// InferVariantType: what kind of value a text of format 4.5 spells; see configuration_helper.h.
//
// A text counts as a number only when writing the number back gives the text itself, so only
// the plain decimal forms pass ("007" and "1.5" do not, "1.50" does). The integer test keeps
// to 32-bit values and the two-decimal test to finite ones: a text that passes must convert to
// its type later.
#include <charconv>
#include <cmath>
#include <string>

#include "config/vocabulary.h"
#include "configuration_helper.h"

namespace config {
namespace {

// The text as ASCII; false when it holds anything else (then it spells no number).
bool asciiOf(std::u16string_view text, std::string& out) {
    out.clear();
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        out.push_back(char(c));
    }
    return true;
}

bool isWrittenInteger(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && std::to_string(value) == text;
}

bool isWrittenWithTwoDecimals(const std::string& text) {
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop == text.data() || !std::isfinite(value)) return false;
    char written[64];
    const auto [writtenEnd, writeError] =
        std::to_chars(written, written + sizeof written, value, std::chars_format::fixed, 2);
    return writeError == std::errc() && std::string_view(written, writtenEnd) == text;
}

}  // namespace

VARTYPE InferVariantType(std::u16string_view text) {
    std::string ascii;
    if (asciiOf(text, ascii)) {
        int32_t integer = 0;
        if (isWrittenInteger(ascii, integer))
            return integer >= -32768 && integer <= 32767 ? VT_I2 : VT_I4;
        if (isWrittenWithTwoDecimals(ascii)) return VT_DECIMAL;
    }
    if (vocabulary::matches(text, vocabulary::trueWord) ||
        vocabulary::matches(text, vocabulary::falseWord))
        return VT_BOOL;
    return VT_BSTR;
}

}  // namespace config
