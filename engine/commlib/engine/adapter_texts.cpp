// Bounded reads and writes of the adapter information's texts, and their version numbers.
#include "commlib/adapter_texts.h"

#include <cstring>

// Reads and writes texts in fixed-width character fields and turns version texts into pairs of
// numbers that can be compared. Reading accepts a field filled to its last character without a
// terminator, while writing always terminates inside the field and cuts what does not fit.
std::string tvlFieldText(const char* field, size_t width) {
    const void* end = std::memchr(field, '\0', width);
    const size_t length = end != nullptr ? static_cast<const char*>(end) - field : width;
    return std::string(field, length);
}

void tvlSetFieldText(char* field, size_t width, const char* text) {
    if (width == 0) return;
    size_t length = 0;
    // One place stays reserved for the terminator: with width 4, "ABCDE" is stored as "ABC". A
    // null text stores an empty one.
    if (text != nullptr)
        while (length + 1 < width && text[length] != '\0') ++length;
    std::memcpy(field, text != nullptr ? text : "", length);
    field[length] = '\0';
}

namespace {

// The decimal number at `pos` (0 without digits), and the position after it.
uint16_t readNumber(const std::string& text, size_t& pos) {
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
        // Capping after each digit keeps the next multiplication far inside 32 bits, so a long run
        // of digits ends at 65535 instead of wrapping.
        if (value > 0xFFFF) value = 0xFFFF;
        ++pos;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

tvlVersionNumber tvlParseVersionText(const std::string& text) {
    tvlVersionNumber version;
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    version.major = readNumber(text, pos);
    // The minor number follows the first dot of the whole text, wherever the major number stopped:
    // "4.10b" gives 4 and 10.
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        pos = dot + 1;
        version.minor = readNumber(text, pos);
    }
    return version;
}

bool tvlVersionOlder(tvlVersionNumber version, uint16_t minMajor, uint16_t minMinor) {
    return version.major < minMajor || (version.major == minMajor && version.minor < minMinor);
}
