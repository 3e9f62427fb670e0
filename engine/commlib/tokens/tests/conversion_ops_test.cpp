// The conversion operators loaded from records and evaluated: digit texts and packed digits
// both ways, raw bytes as byte strings and texts, numbers of a chosen width, relative times.
#include <gtest/gtest.h>

#include "quelt/report_capture.h"
#include "value_ops_fixture.h"

using namespace ops_test;

namespace {

// Checks conversions whose results depend on byte order, digit order, length and a mode or type
// byte. Rows hold the operator record, then its operands, with the expected print beside them. For
// AN# and BN# the first operand is the mode and the second the data. Refusals come last, and a bad
// type byte is also checked for its exact report text.
TEST(CommlibOperatorsConversion, DigitTexts) {
    // Taken lowest byte first, 39 30 is 0x3039 = 12345, and 21 43 is 0x4321.
    const std::string b3930("\x39\x30", 2), b2143("\x21\x43", 2);
    // Mode 0 is decimal, 1 and 2 are packed digits with the high or low nibble first, and 3 is one
    // digit per byte. Text is written from the most significant digit, so 0B F1 in mode 3 gives
    // '1B'. BN# goes the other way and keeps what fits: 65537 - 65536 = 1 gives 01 00. Letters
    // continue past F, so z counts as 35 = 0x23, and in packed form G = 0x10 spills into the
    // nibble of the 2, giving 0x30.
    expectResults({
        {"AN# decimal keeps the low digits",
         {op("AN#", {2, 3}, 3), u8(0), bytes(b3930)},
         "text[3] '345'"},
        {"AN# decimal", {op("AN#", {2, 3}, 5), u8(0), bytes(b3930)}, "text[5] '12345'"},
        {"AN# decimal of a word", {op("AN#", {2, 3}, 6), u8(0), u16(0x3039)}, "text[6] '12345'"},
        {"AN# decimal of a long number",
         {op("AN#", {2, 3}, 20), u8(0), bytes(std::string(8, '\xFF'))},
         "text[20] '18446744073709551615'"},
        {"AN# low nibble first", {op("AN#", {2, 3}, 4), u8(2), bytes(b2143)}, "text[4] '4321'"},
        {"AN# high nibble first", {op("AN#", {2, 3}, 4), u8(1), bytes(b2143)}, "text[4] '3412'"},
        {"AN# one digit per byte",
         {op("AN#", {2, 3}, 4), u8(3), bytes("\x0B\xF1")},
         "text[4] '1B'"},
        {"AN# of zeros", {op("AN#", {2, 3}, 4), u8(0), bytes(std::string(3, '\0'))}, "text[4] '0'"},
        {"AN# of length 0", {op("AN#", {2, 3}, 0), u8(0), bytes(b3930)}, "text[0] ''"},

        {"BN# decimal between blanks",
         {op("BN#", {2, 3}, 2), u8(0), text("  1234 ")},
         "binary[2] {D2,04}"},
        {"BN# ignores a sign", {op("BN#", {2, 3}, 2), u8(0), text("-12")}, "binary[2] {0C,00}"},
        {"BN# without trailing digits",
         {op("BN#", {2, 3}, 2), u8(0), text("abc")},
         "binary[2] {00,00}"},
        {"BN# decimal wraps", {op("BN#", {2, 3}, 2), u8(0), text("65537")}, "binary[2] {01,00}"},
        {"BN# low nibble first", {op("BN#", {2, 3}, 2), u8(2), text("4321")}, "binary[2] {21,43}"},
        {"BN# high nibble first", {op("BN#", {2, 3}, 2), u8(1), text("4321")}, "binary[2] {12,34}"},
        {"BN# one digit per byte",
         {op("BN#", {2, 3}, 3), u8(3), text("1z")},
         "binary[3] {23,01,00}"},
        {"BN# letters beyond F merge", {op("BN#", {2, 3}, 1), u8(2), text("2G")}, "binary[1] {30}"},
    });
}

TEST(CommlibOperatorsConversion, BytesTextsNumbersAndTimes) {
    // A relative time becomes its milliseconds, low byte first, then its seconds: 250 is FA 00,
    // followed by 05. Numbers are cut to the target width, as in 70000 - 65536 = 4464 and 200 -
    // 256 = -56. Type bytes 0x13 and 0xF4 are accepted with their high bits set. RLT takes
    // milliseconds before seconds: 1500 ms and 2 s make 3 s 500 ms, and -200 ms with 1 s leaves
    // 800 ms.
    expectResults({
        {"BY# of a text fills blanks", {op("BY#", {2}, 4), text("AB")}, "binary[4] {41,42,20,20}"},
        {"BY# of a word fills zeros", {op("BY#", {2}, 4), u16(0x1234)}, "binary[4] {34,12,00,00}"},
        {"BY# of a relative time", {op("BY#", {2}, 3), relTime(5, 250)}, "binary[3] {FA,00,05}"},
        {"BY# of the operand's size", {op("BY#", {2}, 0), i32(-2)}, "binary[4] {FE,FF,FF,FF}"},
        {"TX# cut to its length", {op("TX#", {2}, 3), bytes("ABCD")}, "text[3] 'ABC'"},
        {"TX# of the operand's size", {op("TX#", {2}, 0), bytes("AB")}, "text[2] 'AB'"},

        {"SI# type byte 0x13", {op("SI#", {2}, 0, 0x13), i32(70000)}, "int16 4464"},
        {"SI# of a byte", {op("SI#", {2}, 0, 0x01), u8(200)}, "int8 -56"},
        {"UI# width 1", {op("UI#", {2}, 0, 0x00), i16(200)}, "uint8 200"},
        {"UI# width 1 keeps the low byte", {op("UI#", {2}, 0, 0x00), i16(300)}, "uint8 44"},
        {"UI# width 4", {op("UI#", {2}, 0, 0xF4), i8(-1)}, "uint32 4294967295"},
        {"FL# float", {op("FL#", {2}, 0, 0x06), i16(-3)}, "float32 -3.000000"},
        {"FL# double", {op("FL#", {2}, 0, 0x07), f32(1.5f)}, "float64 1.500000"},

        {"RLT carries seconds", {op("RLT", {2, 3}), i16(1500), i32(2)}, "RelTime (3,500)"},
        {"RLT borrows a second", {op("RLT", {2, 3}), i16(-200), u8(1)}, "RelTime (0,800)"},
    });
}

TEST(CommlibOperatorsConversion, LoadRefusals) {
    // BY# with length 0 takes the operand's size, so an empty text leaves it nothing to convert.
    // The mode of BN# is accepted as a byte but not as a word.
    expectFailures({
        {"AN# of a text", {op("AN#", {2, 3}, 3), u8(0), text("12")}, TVL_INV_TYPE},
        {"BN# of a number", {op("BN#", {2, 3}, 2), u8(0), u16(12)}, TVL_INV_TYPE},
        {"BN# mode of a word", {op("BN#", {2, 3}, 2), u16(0), text("12")}, TVL_INV_TYPE},
        {"BY# of nothing", {op("BY#", {2}, 0), text("")}, TVL_INV_TYPE},
        {"BY# of a float", {op("BY#", {2}, 4), f32(1)}, TVL_INV_TYPE},
        {"TX# of a signed number", {op("TX#", {2}, 2), i16(1)}, TVL_INV_TYPE},
        {"UI# of a text", {op("UI#", {2}, 0, 0x00), text("1")}, TVL_INV_TYPE},
        {"RLT of an unsigned long", {op("RLT", {2, 3}), u32(1), u32(2)}, TVL_INV_TYPE},
    });

    struct BadTypeByte {
        const char* symbol;
        uint8_t typeByte;
    };
    // The operand u8(1) is convertible in itself, which leaves the type byte as the sole reason
    // for the refusal.
    for (const BadTypeByte& c :
         {BadTypeByte{"FL#", 0x05}, BadTypeByte{"SI#", 0x12}, BadTypeByte{"UI#", 0x0B}}) {
        SCOPED_TRACE(c.symbol);
        quelt::ReportCapture reports;
        EXPECT_EQ(run({op(c.symbol, {2}, 0, c.typeByte), u8(1)}).load, TVL_FILE_FMT);
        char expected[96];
        // The type byte prints as two hexadecimal digits, so 5 appears as 0x05.
        std::snprintf(expected, sizeof expected,
                      "module.qzm[0x0012]: Invalid type byte (0x%02X) for %s operator", c.typeByte,
                      c.symbol);
        EXPECT_EQ(reports.take(), std::vector<std::string>{expected});
    }
}

}  // namespace
