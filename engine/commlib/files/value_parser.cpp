// The value parser: a table of 7 states reads the written form of any value, and its actions
// hand numbers to the numeric parser and store texts, byte strings and relative times.
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "commlib/parsers.h"
#include "commlib/rel_time.h"
#include "commlib/state_machine.h"
#include "parser_rows.h"
#include "quelt/quelt.h"

namespace {

struct ValueRecord : tvlParseRecord {
    TVLStatus status = TVL_NO_ERROR;
    const char* textStart = nullptr;
    const char* mark = nullptr;  // start of the element being read
    tvlTypeSize resultType;      // a byte string's size counts its elements
    tvlValue* target = nullptr;
    std::unique_ptr<uint8_t[]> elements;
    uint16_t capacity = 0;
    tvlRelTime time;
};

ValueRecord& value(tvlParseRecord& r) {
    return static_cast<ValueRecord&>(r);
}

int isOpenBrace(int c) {
    return c == '{';
}
int isCloseBrace(int c) {
    return c == '}';
}
int isOpenParen(int c) {
    return c == '(';
}
int isCloseParen(int c) {
    return c == ')';
}
int isApostrophe(int c) {
    return c == '\'';
}

void syntaxError(const char* position, tvlParseRecord& r) {
    ValueRecord& rec = value(r);
    if (rec.status != TVL_NO_ERROR) return;
    tvlParseMarker(rec.textStart, nullptr, position);
    tvlError("Syntax error in data string '%s'", rec.textStart);
    rec.status = TVL_SYNTAX_ERR;
}

void invalidType(const char* position, ValueRecord& rec) {
    tvlParseMarker(rec.textStart, nullptr, position);
    tvlError("Invalid type in data string '%s'", rec.textStart);
    rec.status = TVL_INV_TYPE;
}

void mark(const char* position, tvlParseRecord& r) {
    value(r).mark = position + 1;
}

// The element from the mark to `position` (a comma or closing bracket) as a number of `type`
// in `n`; the mark moves behind the separator. False when the parse failed before, or fails
// here with a syntax error.
bool readElement(const char* position, ValueRecord& rec, TVLDataType type, tvlValue& n) {
    const char* from = rec.mark;
    rec.mark = position + 1;
    if (rec.status != TVL_NO_ERROR) return false;
    n.setType(tvlTypeSize(type));
    if (tvlNumericParse(&n, from, position) == TVL_NO_ERROR) return true;
    syntaxError(position, rec);
    return false;
}

// One element of a byte list.
void byte(const char* position, tvlParseRecord& r) {
    ValueRecord& rec = value(r);
    tvlValue element;
    if (!readElement(position, rec, TVL_UCHAR, element)) return;
    if (rec.resultType.type == TVL_NONE) rec.resultType = tvlTypeSize(TVL_BINARY, 0);
    if (rec.resultType.size == 0xFFFF) {  // the longest byte string a value holds
        rec.status = TVL_MEM_ERR;
        return;
    }
    const uint16_t count = ++rec.resultType.size;
    if (rec.target == nullptr) return;
    if (count > rec.capacity) {
        uint32_t capacity = rec.capacity;
        while (capacity < count) capacity = 2 * capacity + 1;
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
        if (grown == nullptr) {
            rec.status = TVL_MEM_ERR;
            return;
        }
        if (rec.capacity > 0) std::memcpy(grown.get(), rec.elements.get(), rec.capacity);
        rec.elements = std::move(grown);
        rec.capacity = uint16_t(capacity);
    }
    rec.elements[count - 1] = element.asUint8();
}

void lastByte(const char* position, tvlParseRecord& r) {
    byte(position, r);
    ValueRecord& rec = value(r);
    if (rec.status != TVL_NO_ERROR || rec.target == nullptr) return;
    if (rec.target->setValue(rec.elements.get(), rec.resultType.size) != TVL_NO_ERROR)
        invalidType(position, rec);
}

void storeTime(const char* position, ValueRecord& rec) {
    rec.resultType = tvlTypeSize(TVL_RELTIME);
    rec.time.normalize();
    if (rec.target != nullptr && rec.target->setValue(tvlValue(rec.time)) != TVL_NO_ERROR)
        invalidType(position, rec);
}

void seconds(const char* position, tvlParseRecord& r) {
    ValueRecord& rec = value(r);
    tvlValue n;
    if (!readElement(position, rec, TVL_LONG, n)) return;
    rec.time = tvlRelTime(int32_t(n.asInt32()), 0);
    storeTime(position, rec);
}

void milliseconds(const char* position, tvlParseRecord& r) {
    ValueRecord& rec = value(r);
    tvlValue n;
    if (!readElement(position, rec, TVL_SHORT, n)) return;
    rec.time.milliseconds = n.asInt16();
    storeTime(position, rec);
}

void text(const char* position, tvlParseRecord& r) {
    ValueRecord& rec = value(r);
    if (rec.status != TVL_NO_ERROR) return;
    const size_t length = size_t(position - rec.mark);
    if (length >= 0xFFFF) {  // longer than any text a value holds
        rec.status = TVL_MEM_ERR;
        return;
    }
    rec.resultType = tvlTypeSize(TVL_TEXT, short(length));
    if (rec.target != nullptr && rec.target->setValue(rec.mark, uint16_t(length)) != TVL_NO_ERROR)
        invalidType(position, rec);
}

void number(const char* position, tvlParseRecord& r) {
    ValueRecord& rec = value(r);
    if (rec.status != TVL_NO_ERROR) return;
    rec.status = rec.target != nullptr ? tvlNumericParse(rec.target, rec.mark, position)
                                       : tvlNumericTypeParse(&rec.resultType, rec.mark, position);
}

void finish(const char* position, tvlParseRecord& r, int state) {
    ValueRecord& rec = value(r);
    if (rec.status != TVL_NO_ERROR) return;
    switch (state) {
        case 0:  // white space only
            rec.status = TVL_NO_VAL;
            break;
        case 5:
            number(position, r);
            break;
        case 6:
            break;
        default:  // an unclosed byte list, time or text
            syntaxError(position, r);
    }
}

using Row = tvlStateMachine::Row;

const Row kValueRows[] = {
    // 0: before the value
    {isSpace, 0, nullptr},
    {isOpenBrace, 1, mark},
    {isOpenParen, 2, mark},
    {isApostrophe, 4, mark},
    {nullptr, 5, nullptr},
    // 1: in a byte list
    {isComma, 1, byte},
    {isCloseBrace, 6, lastByte},
    {nullptr, 1, nullptr},
    // 2: the seconds of a time
    {isComma, 3, seconds},
    {isCloseParen, 6, seconds},
    {nullptr, 2, nullptr},
    // 3: the milliseconds of a time
    {isCloseParen, 6, milliseconds},
    {nullptr, 3, nullptr},
    // 4: in a text
    {isApostrophe, 6, text},
    {nullptr, 4, nullptr},
    // 5: a bare number
    {isSpace, kStop, number},
    {nullptr, 5, nullptr},
    // 6: behind a closing bracket or quote
    {isSpace, kStop, nullptr},
    {nullptr, 6, syntaxError},
};

class _tvlValueMachine : public tvlStateMachine {
  public:
    _tvlValueMachine() : tvlStateMachine(kValueRows, 7, finish) {}
};

// Built, index included, when the library loads, before any thread parses.
const _tvlValueMachine& valueMachine() {
    static const _tvlValueMachine machine;
    return machine;
}
[[maybe_unused]] const _tvlValueMachine& kValueMachineBuiltAtLoad = valueMachine();

TVLStatus parse(ValueRecord& rec, const char* text, const char** stop) {
    if (stop != nullptr) *stop = text;
    if (text == nullptr) return TVL_NO_VAL;
    rec.textStart = rec.mark = text;
    const char* cursor = text;
    valueMachine().run(&cursor, nullptr, rec, 0);
    if (stop != nullptr) *stop = cursor;
    return rec.status;
}

}  // namespace

TVLStatus tvlValueParse(tvlValue* target, const char* text, const char** stop) {
    ValueRecord rec;
    rec.target = target;
    return parse(rec, text, stop);
}

TVLStatus tvlTypeSizeParse(tvlTypeSize* type, const char* text, const char** stop) {
    ValueRecord rec;
    const TVLStatus status = parse(rec, text, stop);
    if (status == TVL_NO_ERROR && type != nullptr) *type = rec.resultType;
    return status;
}
