// The table of element kinds: one row per kind of the compiled files (11 constants and 80
// operators), with its code, symbol, class, kind, operand rule, record encoding, the three
// figures the library records without reading, and the master and slave links. A descriptor
// registers from its row together with its operator class; the row is written once here.
#pragma once

#include <cstdint>
#include <span>

// Record encoding flags: what follows an operator's code in the file.
inline constexpr uint8_t kTvlEncType = 0x10;     // one type byte
inline constexpr uint8_t kTvlEncDropped = 0x80;  // two bytes read and dropped
inline constexpr uint8_t kTvlEncParamMask = 0x60;
inline constexpr uint8_t kTvlEncParam1 = 0x20;
inline constexpr uint8_t kTvlEncParam2 = 0x40;
inline constexpr uint8_t kTvlEncParam4 = 0x60;

// The code of a descriptor that is never looked up by code.
inline constexpr uint8_t kTvlNoCode = 255;

enum class tvlCtorShape : uint8_t { Constant, Operator, Commutative, Master, Slave };
enum class tvlArityRule : uint8_t { Fixed, Parameter, ParameterPlusOne };

struct tvlElementRow {
    uint8_t code;
    const char* symbol;
    const char* className;
    int32_t kind;
    tvlCtorShape shape;
    tvlArityRule arityRule;
    uint16_t arity;  // the fixed operand count
    uint8_t encoding;
    int32_t lower;
    int32_t upper;
    int32_t mark;
    uint16_t operatorFlag;   // 0 for device, token, system-query and simulator operators
    uint16_t slaveCount;     // masters
    uint16_t parameterMask;  // masters
    int32_t masterKind;      // slaves; -1 otherwise
};

std::span<const tvlElementRow> tvlElementRows();
// The row of an element code; null for an unassigned code.
const tvlElementRow* tvlElementRowByCode(uint8_t code);
