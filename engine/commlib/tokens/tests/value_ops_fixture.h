// Test equipment of the value operators: records of operators by symbol (laid out as the
// element table encodes them) and of constants, and a run that loads element 1 of a record
// set, evaluates it once through the harness and prints its type and value, so that a table
// of cases states each expected result as one text ("uint16 0x3322", "text[3] '345'").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commlib/element_table.h"
#include "token_fixture.h"

namespace ops_test {

using tokens_test::Expression;
using tokens_test::Harness;

inline uint8_t codeOf(const std::string& symbol) {
    for (const tvlElementRow& row : tvlElementRows()) {
        if (symbol == row.symbol) return row.code;
    }
    ADD_FAILURE() << "no element symbol " << symbol;
    return 0xFF;
}

// An operator record: operand identifiers in order, the parameter P and the type byte where
// the table's encoding of the symbol has them.
inline std::string op(const std::string& symbol, const std::vector<uint16_t>& ids,
                      uint32_t parameter = 0, uint8_t typeByte = 0) {
    const uint8_t code = codeOf(symbol);
    return tvldata::operatorRecord(code, tvlElementRowByCode(code)->encoding, parameter, ids,
                                   typeByte);
}

inline std::string u8(uint8_t v) {
    return tvldata::uint8Constant(TVL_UCHAR, v);
}
inline std::string i8(int8_t v) {
    return tvldata::uint8Constant(TVL_CHAR, uint8_t(v));
}
inline std::string u16(uint16_t v) {
    return tvldata::uint16Constant(TVL_USHORT, v);
}
inline std::string i16(int16_t v) {
    return tvldata::uint16Constant(TVL_SHORT, uint16_t(v));
}
inline std::string u32(uint32_t v) {
    return tvldata::uint32Constant(TVL_ULONG, v);
}
inline std::string i32(int32_t v) {
    return tvldata::uint32Constant(TVL_LONG, uint32_t(v));
}
inline std::string f32(float v) {
    return tvldata::floatConstant(v);
}
inline std::string text(const std::string& t) {
    return tvldata::textConstant(t);
}
inline std::string bytes(const std::string& b) {
    return tvldata::binaryConstant(b);
}
inline std::string relTime(uint32_t s, uint16_t ms) {
    return tvldata::relTimeConstant(s, ms);
}

// print flags: the type and the value, integers in decimal or in hexadecimal.
inline constexpr uint16_t kDecimal = 3;
inline constexpr uint16_t kHex = 7;

inline std::string printed(const tvlValue& v, uint16_t flags) {
    char buffer[256] = {};
    v.print(buffer, sizeof buffer - 1, flags);
    return buffer;
}

struct Outcome {
    TVLStatus load = TVL_NO_ERROR;
    TVLStatus evaluation = TVL_NO_ERROR;
    std::string value;  // printed, when the evaluation succeeded
};

// Loads element 1 of the records and evaluates it once; identifier 0xFFFF names
// `desired` (a value whose type no constant record gives, such as a generic one).
inline Outcome run(const std::vector<std::string>& records, uint16_t flags = kDecimal,
                   const std::optional<tvlValue>& desired = std::nullopt) {
    Expression x(records);
    tvlVariable input;
    if (desired) {
        input.setValue(*desired);
        x.setDesiredValue(&input);
    }
    Outcome o;
    tvlMARBELElem* root = x.load(1, &o.load);
    if (root == nullptr) return o;
    Harness run;
    run.cycle(0);
    run.prepare(*root);
    o.evaluation = run.evaluate(*root);
    if (o.evaluation == TVL_NO_ERROR) o.value = printed(root->value(), flags);
    root->release(0);
    return o;
}

// One expression and the result element 1 gives.
struct Case {
    const char* name;
    std::vector<std::string> records;
    std::string expected;
    uint16_t flags = kDecimal;
};

inline void expectResults(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.records, c.flags);
        EXPECT_EQ(o.load, TVL_NO_ERROR);
        EXPECT_EQ(o.evaluation, TVL_NO_ERROR);
        EXPECT_EQ(o.value, c.expected);
    }
}

// One expression that fails, at load or at evaluation, with a status.
struct Failure {
    const char* name;
    std::vector<std::string> records;
    TVLStatus load;
    TVLStatus evaluation = TVL_NO_ERROR;
};

inline void expectFailures(const std::vector<Failure>& cases) {
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.records);
        EXPECT_EQ(o.load, c.load);
        if (c.load == TVL_NO_ERROR) {
            EXPECT_EQ(o.evaluation, c.evaluation);
        }
    }
}

}  // namespace ops_test
