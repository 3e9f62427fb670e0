// The logical and relational operators loaded from records and evaluated, a failing operand
// under a connective, and the registration of every value operator from its table row.
#include <gtest/gtest.h>

#include "value_ops_fixture.h"

using namespace ops_test;
using tokens_test::kScriptedCode;
using tokens_test::kScriptedKind;
using tokens_test::ScriptedOp;

namespace {

// An operand that times out, as a device read does.
class TimingOutCtor final : public tvlOperatorCtor {
  public:
    // The operator takes no operands, so a record for it needs nothing beyond its code and can
    // stand wherever an operand is expected.
    TimingOutCtor() : tvlOperatorCtor(kScriptedKind, 0, "TO", kScriptedCode, 0) {}
    tvlOperator* create(tvlLoadContext&, uint16_t id, uint32_t, tvlMARBELElem*) const override {
        // The script has a single entry, the timeout, so the load context, the parameter and the
        // master have no influence on the result.
        return new ScriptedOp(id, {TVL_DL_TIME});
    }
};
// Constructing this object registers the code with the loader. Nothing refers to it by name, but
// without it the records from timingOut could not be loaded.
const TimingOutCtor theTimingOutCtor;

std::string timingOut() {
    return tvldata::operatorRecord(kScriptedCode, 0, 0, {});
}

TEST(CommlibOperatorsLogical, ConnectivesAndComparisons) {
    // The explicit length keeps the trailing zero byte of the second string, which is the whole
    // point of the comparison that uses it.
    const std::string b0102("\x01\x02", 2), b010200("\x01\x02\x00", 3);
    // Record 1 is the operator, and 2 and 3 are its operands. Connectives reduce each operand to
    // true or false first: 2 XOR 3 is 0 because both are true, where a bitwise XOR would give 1.
    // The text "0" is true because it is not empty. Comparisons keep signedness: as unsigned longs
    // 0x80000000 is 2147483648 and not <= 1, though read as signed it would be negative and pass.
    expectResults({
        {"AND", {op("AND", {2, 3}), i32(4), text("x")}, "uint8 1"},
        {"AND of 0", {op("AND", {2, 3}), i32(4), u8(0)}, "uint8 0"},
        {"OR of two empties", {op("OR", {2, 3}), f32(0), bytes(std::string(2, '\0'))}, "uint8 0"},
        {"OR", {op("OR", {2, 3}), u8(0), relTime(0, 1)}, "uint8 1"},
        {"XOR of two values", {op("XOR", {2, 3}), i32(2), i32(3)}, "uint8 0"},
        {"XOR of one value", {op("XOR", {2, 3}), i32(2), i32(0)}, "uint8 1"},
        {"NOT of a text of one zero", {op("NOT", {2}), text("0")}, "uint8 0"},
        {"NOT of an empty text", {op("NOT", {2}), text("")}, "uint8 1"},

        {"== ignores trailing zero bytes",
         {op("==", {2, 3}), bytes(b0102), bytes(b010200)},
         "uint8 1"},
        {"== across types", {op("==", {2, 3}), u8(200), f32(200)}, "uint8 1"},
        {"!=", {op("!=", {2, 3}), text("a"), text("b")}, "uint8 1"},
        {"> of operand 0 over operand 1", {op(">", {2, 3}), i32(5), i32(3)}, "uint8 1"},
        {"> exchanged", {op(">", {2, 3}), i32(3), i32(5)}, "uint8 0"},
        {">= of equals", {op(">=", {2, 3}), i16(-1), i8(-1)}, "uint8 1"},
        {"< signed", {op("<", {2, 3}), i8(-1), u8(1)}, "uint8 1"},
        {"<= of unsigned longs", {op("<=", {2, 3}), u32(0x80000000), u32(1)}, "uint8 0"},
    });
}

TEST(CommlibOperatorsLogical, FailingOperandFailsTheConnective) {
    for (const char* symbol : {"AND", "OR"}) {
        SCOPED_TRACE(symbol);
        // For AND the 0 already settles the answer, yet the second operand is still evaluated and
        // its timeout wins.
        EXPECT_EQ(run({op(symbol, {2, 3}), u8(0), timingOut()}).evaluation, TVL_DL_TIME);
        // A true operand does not rescue OR from a timeout in front of it.
        EXPECT_EQ(run({op(symbol, {2, 3}), timingOut(), u8(1)}).evaluation, TVL_DL_TIME);
    }
}

// Numbers of different types compare by value, but a text or bytes are never converted to meet a
// number. Even == answers a status here instead of a plain 0.
TEST(CommlibOperatorsLogical, TextAndNumberCannotBeCompared) {
    expectFailures({
        {"== of a text and a number", {op("==", {2, 3}), text("1"), i32(1)}, TVL_INV_TYPE},
        {"< of a number and bytes", {op("<", {2, 3}), i32(1), bytes("\x01")}, TVL_INV_TYPE},
    });
}

// Follows each symbol to its code, its table row and the registered constructor object, then
// checks that object against the row. A changed row and its operator must stay in step.
TEST(CommlibOperatorsRegistry, EveryValueOperatorIsRegisteredFromItsRow) {
    const std::string symbols[] = {
        "AN#", "BN#", "BY#", "TX#", "FL#", "SI#", "UI#", "RLT", "&",  "|",  "^", "~",   "BX#",
        "WX#", "BI#", "WI#", "CBH", "CBL", "SWP", "+",   "-",   "*",  "/",  "%", "NKQ", "MX#",
        "MN#", "ABS", "CHS", "AND", "OR",  "XOR", "NOT", "==",  "!=", ">=", ">", "<=",  "<"};
    for (const std::string& symbol : symbols) {
        SCOPED_TRACE(symbol);
        const tvlElementRow* row = tvlElementRowByCode(codeOf(symbol));
        ASSERT_NE(row, nullptr);
        const tvlElementCtor* ctor = tvlElementCtor::lookup(row->code);
        ASSERT_NE(ctor, nullptr);
        EXPECT_EQ(ctor->kind(), row->kind);
        EXPECT_EQ(ctor->flags(), row->encoding);
        EXPECT_EQ(ctor->lower(), row->lower);
        EXPECT_EQ(ctor->upper(), row->upper);
        // Checked in both directions: a commutative row needs the commutative class, and any other
        // row must not have it.
        EXPECT_EQ(dynamic_cast<const tvlCommutativeCtor*>(ctor) != nullptr,
                  row->shape == tvlCtorShape::Commutative);
        // Finding the same object by kind also shows that no other constructor answers for that
        // kind.
        EXPECT_EQ(tvlElementCtor::findKind(row->kind), ctor);
    }
}

}  // namespace
