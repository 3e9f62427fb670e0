// Hex record checksums and the line trimming helpers.
#include "util/text_record.h"

#include <gtest/gtest.h>

#include <optional>

namespace util {
namespace {

TEST(UtilHexRecord, AppendsAndVerifiesTheRecordChecksum) {
    // The checksum is what brings the sum of the record's bytes to zero modulo 256: 10 + 20 is
    // 0x30, which gives D0. White space around a record is trimmed in the caller's string too,
    // while the failing cases leave their line as it was.
    struct Case {
        std::string line;
        int mode;
        bool ok;
        std::string after;
    } const cases[] = {
        {":0400000000", kHexChecksumAppend, true, ":0400000000FC"},
        {"  :0400000000\t", kHexChecksumAppend, true, ":0400000000FC"},
        {"+10 20", kHexChecksumAppend, true, "+10 20D0"},  // non-digits are passed over
        {"*H0102", kHexChecksumAppend, true, "*H0102FD"},  // '*' skips two characters
        {"*E123", kHexChecksumAppend, false, "*E123"},     // an odd number of digits
        {"X0102", kHexChecksumAppend, false, "X0102"},     // no record
        {"", kHexChecksumAppend, false, ""},
        {":0400000000FC", kHexChecksumVerify, true, ":0400000000FC"},
        {":0400000000FD", kHexChecksumVerify, false, ":0400000000FD"},
        {":0400000000FC", 2, false, ":0400000000FC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        EXPECT_EQ(HexRecordChecksum(line, c.mode), c.ok);
        EXPECT_EQ(line, c.after);
    }
}

TEST(UtilHexRecord, ReadsFixedWidthHexFields) {
    // An empty optional tells a bad field from a real zero. In ":10aBcD00", of 9 characters, two
    // digits at 7 are "00" and give 0, but at 8 just one character is left. A field of width 0
    // reads as 0, even in an empty line.
    struct Case {
        const char* line;
        std::size_t at;
        std::size_t width;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {":10aBcD00", 3, 4, 0xABCD}, {":10aBcD00", 1, 2, 0x10},
        {":10aBcD00", 7, 2, 0},      {":10aBcD00", 8, 2, std::nullopt},  // past the end
        {":1G", 1, 2, std::nullopt}, {"", 0, 0, 0u},
        {"AB", 3, 1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HexField(c.line, c.at, c.width), c.value) << c.line;
}

TEST(UtilHexRecord, TrimsSpacesAndCutsLineEnds) {
    std::string text = " \t\v\f a b \r\n";
    TrimSpaces(text);
    EXPECT_EQ(text, "a b");
    text = " \r\n ";
    TrimSpaces(text);
    EXPECT_EQ(text, "");
    // The cut falls at the first CR or LF, and everything after it goes too, not just line ends at
    // the tail.
    text = "abc\rdef\nghi";
    StripLineEnds(text);
    EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace util
