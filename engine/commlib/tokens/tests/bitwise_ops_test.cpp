// The bitwise, bit-field, byte-field and byte-order operators loaded from records and
// evaluated: fields cut out and put in at every shift and offset direction, bit counts,
// byte swaps, and the types they refuse.
#include <gtest/gtest.h>

#include "value_ops_fixture.h"

using namespace ops_test;

namespace {

// Checks bit and byte operators on numbers and on byte strings, where the length of the string
// matters as much as its bits. Most cases are rows of records with the expected print, and kHex
// makes numbers print in hexadecimal. The remaining tests cover the generic operand, results of
// length 0 evaluated twice in a cycle, and refusals split into load and evaluation failures.
TEST(CommlibOperatorsBitwise, Combinations) {
    // The right string is one byte shorter than the left. The result keeps the left length and the
    // absent byte acts as 0: FF & 00 is 00, while FF | 00 and FF ^ 00 stay FF.
    const std::string left("\x0F\xF0\xFF", 3), right("\xFF\x0F", 2);
    expectResults({
        {"& of bytes clears beyond the right",
         {op("&", {2, 3}), bytes(right), bytes(left)},
         "binary[3] {0F,00,00}"},
        {"| of bytes", {op("|", {2, 3}), bytes(right), bytes(left)}, "binary[3] {FF,FF,FF}"},
        {"^ of bytes", {op("^", {2, 3}), bytes(right), bytes(left)}, "binary[3] {F0,FF,FF}"},
        {"& of words", {op("&", {2, 3}), u8(0x0A), u16(0x120C)}, "uint16 0x8", kHex},
        {"| of words", {op("|", {2, 3}), u8(0x0A), u16(0x120C)}, "uint16 0x120E", kHex},
        {"^ of signed bytes", {op("^", {2, 3}), i8(-1), i8(0x0F)}, "int8 -16"},
        {"~ of a word", {op("~", {2}), u16(0x00FF)}, "uint16 0xFF00", kHex},
        {"~ of bytes", {op("~", {2}), bytes("\x01\xF0")}, "binary[2] {FE,0F}"},
    });
}

// BX# and BI# count in bits: a positive shift moves BX#'s source right and BI#'s value left, and a
// negative one reverses that. For BX#, 0xABCD >> 4 = 0xABC, whose low 4 bits are 0xC. For BI#, 0xF
// placed at bit 8 replaces the 2 in 0x1234, giving 0x1F34. In the right-shift row the mask moves
// along with the value, so 0xA0 keeps its high nibble and becomes 0xAF.
TEST(CommlibOperatorsBitwise, FieldsAndBytes) {
    // WX# and WI# count in bytes, and the offset may lie outside the string. WX# reads bytes
    // outside the string as 0 and puts the first byte lowest: offset -1 reads 00 then 11, which is
    // 0x1100. WI# drops what falls outside: at offset -1 AA is lost and BB lands in byte 0.
    const std::string b112233("\x11\x22\x33", 3), aabb("\xAA\xBB", 2), zeros(4, '\0');
    // CBH counts set bits and CBL clear ones: 01 03 07 has 1 + 2 + 3 = 6 set bits, so 24 - 6 = 18
    // are clear. A parameter wider than the inserted value is cut to the value's width, so BI# of
    // 32 bits with a uint8 changes 8 bits.
    expectResults({
        {"BX# right", {op("BX#", {2, 3}, 4), i32(4), u16(0xABCD)}, "uint8 0xC", kHex},
        {"BX# left", {op("BX#", {2, 3}, 16), i32(-4), u16(0x0ABC)}, "uint16 0xABC0", kHex},
        {"BX# beyond 31", {op("BX#", {2, 3}, 32), i32(32), u32(0xFFFFFFFF)}, "uint32 0x0", kHex},
        {"BX# of no bits", {op("BX#", {2, 3}, 0), i32(0), u8(0xFF)}, "uint8 0x0", kHex},
        {"BX# of 32 bits",
         {op("BX#", {2, 3}, 32), i32(0), u32(0x89ABCDEF)},
         "uint32 0x89ABCDEF",
         kHex},

        {"WX# inside", {op("WX#", {2, 3}, 2), i32(1), bytes(b112233)}, "uint16 0x3322", kHex},
        {"WX# past the end", {op("WX#", {2, 3}, 2), i32(2), bytes(b112233)}, "uint16 0x33", kHex},
        {"WX# before the start",
         {op("WX#", {2, 3}, 2), i32(-1), bytes(b112233)},
         "uint16 0x1100",
         kHex},
        {"WX# of three bytes",
         {op("WX#", {2, 3}, 3), i32(0), bytes("\x11\x22\x33\x44")},
         "uint32 0x332211",
         kHex},
        {"WX# of more than four",
         {op("WX#", {2, 3}, 5), i32(0), bytes(b112233)},
         "binary[5] {11,22,33,00,00}"},

        {"BI# left",
         {op("BI#", {2, 3, 4}, 4), i32(8), u8(0xF), u16(0x1234)},
         "uint16 0x1F34",
         kHex},
        {"BI# right", {op("BI#", {2, 3, 4}, 8), i32(-4), u8(0xF0), u8(0xA0)}, "uint8 0xAF", kHex},
        {"BI# no wider than its value",
         {op("BI#", {2, 3, 4}, 32), i32(0), u8(0xFF), u16(0x1234)},
         "uint16 0x12FF",
         kHex},

        {"WI# inside",
         {op("WI#", {2, 3, 4}, 2), i32(1), bytes(aabb), bytes(zeros)},
         "binary[4] {00,AA,BB,00}"},
        {"WI# past the end",
         {op("WI#", {2, 3, 4}, 2), i32(3), bytes(aabb), bytes(zeros)},
         "binary[4] {00,00,00,AA}"},
        {"WI# before the start",
         {op("WI#", {2, 3, 4}, 2), i32(-1), bytes(aabb), bytes(zeros)},
         "binary[4] {BB,00,00,00}"},
        {"WI# no more than its bytes",
         {op("WI#", {2, 3, 4}, 4), i32(1), u16(0xBBAA), bytes(zeros)},
         "binary[4] {00,AA,BB,00}"},
        {"WI# far before the start",
         {op("WI#", {2, 3, 4}, 2), i32(-5), bytes(aabb), bytes(zeros)},
         "binary[4] {00,00,00,00}"},

        {"CBH", {op("CBH", {2}), u16(0x00FF)}, "uint16 8"},
        {"CBL", {op("CBL", {2}), u16(0x00FF)}, "uint16 8"},
        {"CBL of bytes", {op("CBL", {2}), bytes("\x01\x03\x07")}, "uint16 18"},

        {"SWP of a short", {op("SWP", {2}), i16(0x1234)}, "int16 0x3412", kHex},
        {"SWP of a long", {op("SWP", {2}), u32(0x80)}, "uint32 0x80000000", kHex},
        {"SWP of bytes", {op("SWP", {2}), bytes(b112233)}, "binary[3] {33,22,11}"},
    });
}

TEST(CommlibOperatorsBitwise, GenericOperandCountsAsUnsigned) {
    // Operand id 0xFFFF names no record but the value given to run as its last argument. All eight
    // bits of that byte are 0, hence 8.
    const Outcome o = run({op("CBL", {0xFFFF})}, kDecimal, tvlValue(static_cast<unsigned char>(0)));
    EXPECT_EQ(o.load, TVL_NO_ERROR);
    EXPECT_EQ(o.value, "uint16 8");
}

// An operator with nothing to swap or insert still answers a value, so that an expression
// sharing it takes it twice in one cycle.
TEST(CommlibOperatorsBitwise, EmptyResultIsAValue) {
    for (const std::vector<std::string>& records :
         {std::vector<std::string>{op("SWP", {2}), bytes("")},
          std::vector<std::string>{op("WI#", {2, 3, 4}, 2), i32(0), bytes("\x01"), bytes("")}}) {
        Expression x(records);
        tvlMARBELElem* root = x.load(1);
        ASSERT_NE(root, nullptr);
        Harness run;
        // Both evaluations below fall into this one cycle, so the second one meets the result of
        // the first.
        run.cycle(0);
        EXPECT_EQ(run.evaluate(*root), TVL_NO_ERROR);
        EXPECT_EQ(run.evaluate(*root), TVL_NO_ERROR);
        EXPECT_EQ(printed(root->value(), kDecimal), "binary[0] }");
        // The element from load is held by the test and has to be given back in each round.
        root->release(0);
    }
}

TEST(CommlibOperatorsBitwise, Refusals) {
    // Rows with two statuses load without error and fail on evaluation. That holds for a BX# field
    // wider than 32 bits and for BI# targets that are signed or byte strings.
    expectFailures({
        {"& of bytes and a float", {op("&", {2, 3}), bytes("\x01"), f32(1)}, TVL_INV_TYPE},
        {"| of a signed and an unsigned long", {op("|", {2, 3}), i32(1), u32(1)}, TVL_INV_TYPE},
        {"~ of a text", {op("~", {2}), text("a")}, TVL_INV_TYPE},
        {"BX# of a signed source", {op("BX#", {2, 3}, 4), i32(0), i16(1)}, TVL_INV_TYPE},
        {"BX# by an unsigned long shift", {op("BX#", {2, 3}, 4), u32(0), u16(1)}, TVL_INV_TYPE},
        {"WX# of a number", {op("WX#", {2, 3}, 2), i32(0), u32(1)}, TVL_INV_TYPE},
        {"WI# into a number", {op("WI#", {2, 3, 4}, 2), i32(0), u8(1), u32(0)}, TVL_INV_TYPE},
        {"CBH of a signed number", {op("CBH", {2}), i16(1)}, TVL_INV_TYPE},
        {"SWP of a float", {op("SWP", {2}), f32(1)}, TVL_INV_TYPE},
        {"BX# wider than 32 bits",
         {op("BX#", {2, 3}, 33), i32(0), u8(1)},
         TVL_NO_ERROR,
         TVL_INV_TYPE},
        {"BI# into a signed target",
         {op("BI#", {2, 3, 4}, 4), i32(0), u8(1), i16(0)},
         TVL_NO_ERROR,
         TVL_INV_TYPE},
        {"BI# into bytes",
         {op("BI#", {2, 3, 4}, 4), i32(0), u8(1), bytes(std::string(1, '\0'))},
         TVL_NO_ERROR,
         TVL_INV_TYPE},
    });
}

}  // namespace
