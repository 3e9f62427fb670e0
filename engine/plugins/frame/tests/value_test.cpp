/*
 * Checks the value classes without a stack: the trace text each kind produces, the byte layout of
 * integers, the length limits of strings and the kinds a conversion refuses. The expected texts
 * are exact, down to padding and line ends, so they fix the trace format. Values are built
 * directly from a kind and a number or from raw bytes, then read back through text(), data() and
 * the accessors.
 */
#include "frame/value.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/interface_exception.h"

namespace {

using namespace frame;

TEST(PluginValue, IntegerAndFloatingTexts) {
    struct Case {
        int32_t kind;
        uint32_t value;
        const char* text;
    };
    // One bit pattern is shown three ways: 0xFFFFFFFF reads as -1 signed and 4294967295 unsigned.
    // The last case gives an integer object a kind outside the integer range, which the
    // constructor accepts and the text labels UNDEF.
    const Case cases[] = {
        {VALUE_TYPE_ULONG, 0xFFFFFFFF,
         "ULONG  : Signed: -1; Unsigned : 4294967295; Hex : 0xFFFFFFFF"},
        {VALUE_TYPE_CHAR, 65, "CHAR   : Signed: 65; Unsigned : 65; Hex : 0x00000041"},
        {VALUE_TYPE_USHORT, 0x1234, "USHORT : Signed: 4660; Unsigned : 4660; Hex : 0x00001234"},
        {VALUE_TYPE_DOUBLE, 0, "UNDEF  : Signed: 0; Unsigned : 0; Hex : 0x00000000"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CLongValue(c.kind, c.value).text(), c.text);

    // "%15.5G": five significant digits in a field of 15.
    EXPECT_STREQ(CDoubleValue(VALUE_TYPE_DOUBLE, 3.14159265).text(),
                 "DOUBLE : "
                 "         3.1416");
    // The exponent is below -4, so the G format switches to the E form; the text is still
    // right-aligned in 15 columns.
    EXPECT_STREQ(CDoubleValue(VALUE_TYPE_FLOAT, 1.5e-20).text(),
                 "FLOAT  : "
                 "        1.5E-20");
}

TEST(PluginValue, IntegerBytesAreLittleEndianWithTheLowBitsFirst) {
    // Four different bytes are used so that a swapped order shows up in each of the checks below.
    CLongValue v(VALUE_TYPE_ULONG, 0x11223344);
    EXPECT_EQ(v.length(), 4);
    EXPECT_EQ(v.data()[0], 0x44);
    EXPECT_EQ(v.low16(), 0x3344);
    EXPECT_EQ(v.low8(), 0x44);
}

// Passes an explicit count, so a zero or control byte inside the text would not end the dump
// early.
std::string dumpOf(const std::string& bytes) {
    return CStringValue(bytes.data(), static_cast<int32_t>(bytes.size())).text();
}

TEST(PluginValue, StringDumps) {
    EXPECT_EQ(dumpOf(""), "STRING : Length = 0");
    // The byte 0x01 has no printable form and appears as a dot. The hex column is padded to its
    // full width, so the characters start in the same column as on a full line.
    EXPECT_EQ(dumpOf("he\x01lo"),
              "STRING : Length = 5\n"
              "         68 65 01 6C 6F                                      he.lo\n ");
    EXPECT_EQ(dumpOf("0123456789ABCDEF"),
              "STRING : Length = 16\n"
              "         30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46    01234567 89ABCDEF\n ");
    // The 17th byte starts a second line; 0xFF and the tab both become dots.
    EXPECT_EQ(dumpOf("0123456789ABCDE\xFF\t"),
              "STRING : Length = 17\n"
              "         30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 FF    01234567 89ABCDE.\n"
              "         09                                                  .\n ");
}

TEST(PluginValue, StringLengthsAreBounded) {
    std::string big(5000, 'a');
    big[1500] = '\0';
    struct Case {
        const char* name;
        int32_t length;
        int32_t kept;
    };
    const Case cases[] = {
        {"bytes beyond the buffer", 5000, 1023},
        {"a text stops at its zero", -1, 1022},  // 2000 characters before the zero
        {"zero bytes", 0, 0},
    };
    std::string text(2000, 'x');
    for (const Case& c : cases) {
        // The -1 case needs data with a terminating zero, so it reads the 2000-character text
        // rather than the block.
        const char* data = c.length == -1 ? text.c_str() : big.data();
        CStringValue v(data, c.length);
        EXPECT_EQ(v.length(), c.kept) << c.name;
    }
    CStringValue shortText("abc", -1);
    EXPECT_EQ(shortText.length(), 3);
    EXPECT_EQ(shortText.asText(), "abc");

    // Read as a text, a value without a zero ends at its length.
    CStringValue noZero(big.data(), 7);
    EXPECT_EQ(noZero.asText(), "aaaaaaa");
    // All five bytes are handed over, but the text view stops at the zero inside them.
    CStringValue withZero("ab\0cd", 5);
    EXPECT_EQ(withZero.asText(), "ab");
}

TEST(PluginValue, CopiesAcceptOnlyTheirKinds) {
    CStringValue text("x", -1);
    CLongValue number(VALUE_TYPE_SHORT, 0xFFFF);
    CDoubleValue real(VALUE_TYPE_DOUBLE, 2.5);

    // The 16-bit kind does not narrow or sign-extend the number: 0xFFFF stays 0xFFFF.
    EXPECT_EQ(CLongValue(number).value(), 0xFFFFu);
    EXPECT_EQ(CLongValue(number).kind(), VALUE_TYPE_SHORT);
    EXPECT_EQ(CDoubleValue(real).value(), 2.5);
    EXPECT_EQ(CStringValue(text).asText(), "x");

    // Returns the code and message of a refusal, or "accepted" if nothing was thrown, so a missing
    // check shows as a text mismatch.
    auto refusal = [](auto make) {
        try {
            make();
        } catch (const CInterfaceException& e) {
            return std::to_string(e.code()) + " " + e.message();
        }
        return std::string("accepted");
    };
    // The braces matter: CLongValue(text); as a statement would declare a new variable called text
    // instead of converting the outer one.
    EXPECT_EQ(refusal([&] { CLongValue{text}; }),
              "73 Exception (CLongValue::CLongValue): Invalid data type");
    EXPECT_EQ(refusal([&] { CLongValue{real}; }),
              "73 Exception (CLongValue::CLongValue): Invalid data type");
    EXPECT_EQ(refusal([&] { CDoubleValue{number}; }),
              "73 Exception (CDoubleValue::CDoubleValue): Invalid data type");
    EXPECT_EQ(refusal([&] { CStringValue{real}; }),
              "73 Exception (CStringValue::CStringValue): Invalid data type");
}

}  // namespace
