// Line helpers; see util/text_record.h.
#include "util/text_record.h"

#include <cstdio>

namespace util {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Reads a fixed-width field strictly: one character that is no hex digit voids the whole field.
// The width is compared with what remains after `at`, because `at + width` could wrap round. "1A"
// goes 0x1, then 0x1A, which is 26; a width of 0 yields 0.
std::optional<uint32_t> HexField(std::string_view line, std::size_t at, std::size_t width) {
    if (at > line.size() || width > line.size() - at) return std::nullopt;
    uint32_t value = 0;
    for (char c : line.substr(at, width)) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

void TrimSpaces(std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && isSpace(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && isSpace(text[last - 1])) --last;
    text = text.substr(first, last - first);
}

void StripLineEnds(std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
}

// Trims `line` in place in either mode. ":0102" sums to 03, so append mode makes it ":0102FD",
// which then sums to 0x100, or 0 once masked, and verifies.
bool HexRecordChecksum(std::string& line, int mode) {
    TrimSpaces(line);
    if (line.empty()) return false;
    std::size_t at = 0;
    switch (line[0]) {
        case '*':
            at = 2;
            break;
        case '+':
        case ':':
            at = 1;
            break;
        default:
            return false;
    }
    unsigned sum = 0;
    unsigned digits = 0;
    int high = 0;
    for (; at < line.size(); ++at) {
        const int value = HexDigitValue(line[at]);
        // Skipped characters do not count as digits, so separators leave the pairing intact.
        if (value < 0) continue;
        if (digits++ % 2 == 0) {
            high = value;
        } else {
            sum = (sum + unsigned(high * 16 + value)) & 0xFF;
        }
    }
    if (digits % 2 != 0) return false;
    if (mode == kHexChecksumAppend) {
        char text[3];
        // The mask turns 0x100 into 00 when the sum is 0; three digits would not fit `text`.
        std::snprintf(text, sizeof text, "%2.2X", (0x100u - sum) & 0xFFu);
        line += text;
        return true;
    }
    if (mode == kHexChecksumVerify) return sum == 0;
    return false;
}

}  // namespace util
