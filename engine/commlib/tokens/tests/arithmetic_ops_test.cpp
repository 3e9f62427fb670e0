// The arithmetic, scaling, extreme-value and sign operators loaded from records and
// evaluated: operand order and result types, NKQ's rounding and wrapping, MX# and MN# over P
// operands, ABS and CHS into their partner types.
#include <gtest/gtest.h>

#include "quelt/report_capture.h"
#include "value_ops_fixture.h"

using namespace ops_test;

namespace {

// Runs arithmetic operators through small record lists and compares the printed result, type
// included. Record 1 is the operator and the numbers in its braces are the positions of its
// operands, so 2 is the record right after it. Tables of rows go to expectResults or
// expectFailures, while run gives a single outcome whose load and evaluation statuses can be
// checked apart.
TEST(CommlibOperatorsArithmetic, OperandOneIsTheLeftOperand) {
    // The left operand is the last record: 10 - 3 = 7. The remainder keeps the dividend's sign, so
    // -7 % 3 is -1, and 3 - 5 = -2 wraps to 254 in a byte. A zero divisor answers 0 without
    // failing.
    expectResults({
        {"-", {op("-", {2, 3}), i32(3), i32(10)}, "int32 7"},
        {"/ truncates in the integer type", {op("/", {2, 3}), i32(2), i32(7)}, "int32 3"},
        {"/ by 0", {op("/", {2, 3}), i32(0), i32(7)}, "int32 0"},
        {"%", {op("%", {2, 3}), i32(3), i32(-7)}, "int32 -1"},
        {"% by 0", {op("%", {2, 3}), u8(0), u8(7)}, "uint8 0"},
        {"+ meets in the wider signed type", {op("+", {2, 3}), i8(-1), u8(200)}, "int16 199"},
        {"* of a float and a long is a double",
         {op("*", {2, 3}), f32(1.5f), i32(3)},
         "float64 4.500000"},
        {"- wraps in its width", {op("-", {2, 3}), u8(5), u8(3)}, "uint8 254"},
    });
}

TEST(CommlibOperatorsArithmetic, IntScaleRoundsHalfAwayFromZero) {
    struct Row {
        int32_t value, multiplier, divisor;
        const char* expected;
    };
    // 10 * 3 / 4 = 7.5 gives 8 and 10 / 3 gives 3. INT32_MIN / -1 is 2^31, which wraps back to
    // INT32_MIN, and 0x10000 squared is 2^32, whose low 32 bits are 0.
    for (const Row& r :
         {Row{10, 3, 4, "int32 8"}, Row{-10, 3, 4, "int32 -8"}, Row{10, 3, -4, "int32 -8"},
          Row{10, 1, 3, "int32 3"}, Row{5, 1, 2, "int32 3"}, Row{10, 3, 0, "int32 0"},
          Row{INT32_MIN, 1, -1, "int32 -2147483648"}, Row{0x10000, 0x10000, 1, "int32 0"}}) {
        SCOPED_TRACE(testing::Message() << r.value << " * " << r.multiplier << " / " << r.divisor);
        // The records run opposite to the formula: divisor, multiplier, then value.
        const Outcome o =
            run({op("NKQ", {2, 3, 4}), i32(r.divisor), i32(r.multiplier), i32(r.value)});
        EXPECT_EQ(o.evaluation, TVL_NO_ERROR);
        EXPECT_EQ(o.value, r.expected);
    }
    // 200 * 3 / 2 = 300, and 300 - 256 = 44 remains in the byte.
    expectResults({
        {"NKQ keeps the low bits of the value's type",
         {op("NKQ", {2, 3, 4}), i16(2), u8(3), u8(200)},
         "uint8 44"},
    });
}

TEST(CommlibOperatorsArithmetic, ExtremesAndSigns) {
    // The last argument of op is P and must match the number of operands listed. The magnitude of
    // -128 needs the unsigned partner type, and a negated uint32 has no wider integer type here,
    // so it becomes a double.
    expectResults({
        {"MX# of P operands", {op("MX#", {2, 3, 4}, 3), i32(3), i32(9), i32(5)}, "int32 9"},
        {"MX# of ties", {op("MX#", {2, 3, 4, 5}, 4), i32(3), i32(7), i32(7), i32(5)}, "int32 7"},
        {"MN# of mixed types", {op("MN#", {2, 3}, 2), u8(200), i8(-3)}, "int16 -3"},
        {"MN# of one operand", {op("MN#", {2}, 1), i16(-4)}, "int16 -4"},
        {"ABS of the lowest byte", {op("ABS", {2}), i8(-128)}, "uint8 128"},
        {"ABS of a short", {op("ABS", {2}), i16(-5)}, "uint16 5"},
        {"ABS of a float", {op("ABS", {2}), f32(-1.5f)}, "float32 1.500000"},
        {"ABS of an unsigned byte", {op("ABS", {2}), u8(200)}, "uint8 200"},
        {"CHS of an unsigned byte", {op("CHS", {2}), u8(200)}, "int16 -200"},
        {"CHS of an unsigned long", {op("CHS", {2}), u32(5)}, "float64 -5.000000"},
        {"CHS of a word", {op("CHS", {2}), u16(40000)}, "int32 -40000"},
    });
}

TEST(CommlibOperatorsArithmetic, Refusals) {
    // A row with one status expects the failure at load, before anything is evaluated.
    expectFailures({
        {"+ of a text", {op("+", {2, 3}), text("1"), i32(1)}, TVL_INV_TYPE},
        {"* of bytes", {op("*", {2, 3}), i32(1), bytes("\x01")}, TVL_INV_TYPE},
        {"MX# of a relative time", {op("MX#", {2, 3}, 2), i32(1), relTime(1, 0)}, TVL_INV_TYPE},
        {"NKQ of a float value", {op("NKQ", {2, 3, 4}), i32(1), i32(1), f32(1)}, TVL_INV_TYPE},
        {"NKQ by an unsigned long", {op("NKQ", {2, 3, 4}), u32(1), i32(1), i32(1)}, TVL_INV_TYPE},
        {"ABS of bytes", {op("ABS", {2}), bytes("\x01")}, TVL_INV_TYPE},
        {"CHS of a text", {op("CHS", {2}), text("1")}, TVL_INV_TYPE},
    });

    for (const char* symbol : {"MX#", "MN#"}) {
        SCOPED_TRACE(symbol);
        quelt::ReportCapture reports;
        // With P = 0 there is no operand to take a type from, so the load itself fails and reports
        // one line.
        EXPECT_EQ(run({op(symbol, {}, 0), i32(1)}).load, TVL_FILE_FMT);
        EXPECT_EQ(reports.take(),
                  std::vector<std::string>{"module.qzm[0x0014]: " + std::string(symbol) +
                                           " operator without operands"});
    }
}

}  // namespace
