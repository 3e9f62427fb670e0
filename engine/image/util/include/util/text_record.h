// Helpers on one text line of a calibration or configuration file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// The value of a hex digit of either case, -1 for any other character: one table lookup, as the
// readers of calibration files decode every digit of their data records with it.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
    std::array<int8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[size_t(c)] = int8_t(c >= '0' && c <= '9'   ? c - '0'
                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1);
    return values;
}();
inline int HexDigitValue(char c) {
    return kHexDigitValues[uint8_t(c)];
}

// HexRecordChecksum modes.
inline constexpr int kHexChecksumAppend = 0;
inline constexpr int kHexChecksumVerify = 1;

// The two's-complement byte checksum of one hex record line. The line is trimmed in place;
// its first character says where the hex pairs begin: '*' skips two characters ("*E...",
// "*H..."), '+' or ':' one; any other first character fails. Every hex digit after that is
// taken (other characters are passed over) and each two digits form one byte of an 8-bit sum;
// an odd number of digits fails.
// Append (0): appends (-sum) AND 0xFF as two upper-case hex digits. Verify (1): true when the
// sum, the line's own checksum byte included, is 0. Any other mode fails.
bool HexRecordChecksum(std::string& line, int mode);

// The number written by the `width` hex digits at `at` (either case); nothing when the field
// passes the end of the line or holds another character.
std::optional<uint32_t> HexField(std::string_view line, std::size_t at, std::size_t width);

// Removes leading and trailing white space (space, tab, line feed, vertical tab, form feed,
// carriage return) in place.
void TrimSpaces(std::string& text);

// Cuts the text before its first carriage return or line feed.
void StripLineEnds(std::string& text);

}  // namespace util
