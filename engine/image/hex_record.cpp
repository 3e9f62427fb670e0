// HexRecord and RecordChecksum; see hex_record.h.
#include "hex_record.h"

#include <cstdio>

#include "util/text_record.h"

namespace image {
namespace {

// Turns record lines into fields and back, and adds or tests their checksum. parse() fills a
// HexRecord and format() rebuilds the line from one; since format() leaves the checksum off,
// RecordChecksum with `append` completes its result. Reading goes through hexByte, which does not
// test bounds, so each caller makes sure beforehand that both characters exist.
constexpr char kDigits[] = "0123456789ABCDEF";

// The byte of the two hex digits at `at`; -1 when either is not a hex digit.
int hexByte(std::string_view line, std::size_t at) {
    const int high = util::HexDigitValue(line[at]);
    const int low = util::HexDigitValue(line[at + 1]);
    // The OR of two ints is negative when either one is, so a single test covers both digits. "A5"
    // gives 10 * 16 + 5 = 165.
    return (high | low) < 0 ? -1 : high * 16 + low;
}

void appendByte(std::string& out, unsigned byte) {
    out += kDigits[(byte >> 4) & 0xF];
    out += kDigits[byte & 0xF];
}

}  // namespace

bool HexRecord::parse(std::string_view line) {
    // Only these three are reset: after a false return, length, address, type and data still hold
    // what an earlier parse left.
    valid = false;
    dataPresent = false;
    value = 0;
    if (line.size() <= 8 || line[0] != ':') return false;
    const int ll = hexByte(line, 1), a1 = hexByte(line, 3), a2 = hexByte(line, 5),
              tt = hexByte(line, 7);
    if (ll < 0 || a1 < 0 || a2 < 0 || tt < 0) return false;
    length = uint8_t(ll);
    address = uint16_t(a1 << 8 | a2);
    type = uint8_t(tt);

    if (type == kSegmentAddressRecord || type == kLinearAddressRecord) {
        // The word's four digits take indexes 9 to 12, hence 13 characters. A true return with
        // `valid` unset means a readable record head without a usable word.
        if (length != 2 || line.size() < 13) return true;
        const int w1 = hexByte(line, 9), w2 = hexByte(line, 11);
        if (w1 < 0 || w2 < 0) return true;
        const uint32_t word = uint32_t(w1 << 8 | w2);
        value = type == kLinearAddressRecord ? word << 16 : word << 8;
        valid = true;
        return true;
    }
    // Data starts at index 9 with two characters a byte, so LL 10 (16 bytes) needs 41 characters;
    // a missing checksum is accepted.
    if (line.size() < 2u * length + 9) return true;
    for (std::size_t i = 0; i < length; ++i) {
        const int byte = hexByte(line, 9 + 2 * i);
        // Bytes before the bad digit are already stored, so `data` may be read only when
        // dataPresent is set.
        if (byte < 0) return true;
        data[i] = uint8_t(byte);
    }
    dataPresent = true;
    valid = length > 0;
    return true;
}

std::string HexRecord::format() const {
    std::string out;
    // 11 is the colon, eight head digits and two for the checksum that RecordChecksum may add
    // later.
    out.reserve(11 + 2 * std::size_t(length));
    out += ':';
    if (type == kSegmentAddressRecord || type == kLinearAddressRecord) {
        // Reverses the shift of parse(). These types write LL as 02 and take the word from
        // `value`, so `length` and `data` have no effect.
        const uint32_t word = type == kLinearAddressRecord ? value >> 16 : value >> 8;
        appendByte(out, 2);
        appendByte(out, address >> 8);
        appendByte(out, address & 0xFF);
        appendByte(out, type);
        appendByte(out, (word >> 8) & 0xFF);
        appendByte(out, word & 0xFF);
        return out;
    }
    appendByte(out, length);
    appendByte(out, address >> 8);
    appendByte(out, address & 0xFF);
    appendByte(out, type);
    for (std::size_t i = 0; i < length; ++i) appendByte(out, data[i]);
    return out;
}

bool RecordChecksum(std::string& line, bool append) {
    if (line.empty() || line[0] != ':') return false;
    unsigned sum = 0;
    for (std::size_t at = 1; at + 1 < line.size(); at += 2) {
        const int byte = hexByte(line, at);
        if (byte < 0) break;
        sum += unsigned(byte);
    }
    if (append) {
        // The outer mask turns 0x100 into 00 when the sum's low byte is 0. For ":00000001" the sum
        // is 1 and FF is added; a later check gets 0x100, whose low byte is 0.
        appendByte(line, (0x100u - (sum & 0xFF)) & 0xFF);
        return true;
    }
    return (sum & 0xFF) == 0;
}

}  // namespace image
