// tvlTypeSize: a data type and a size in bytes (characters for a text). Sizes of the fixed
// types come from the type; texts and byte strings carry their own.
//
// commonType is the type two operands meet in (a 15 x 15 table over the types -3 to 11, see
// type_size.cpp); a type is promotable to another when it meets it in that other type and
// size. Truth values are 16-bit 1 or 0. Comparisons with <, <=, >, >= look at the size alone.
#pragma once

#include <cstdint>

#include "commlib/data_type.h"
#include "commlib/status.h"

struct tvlTypeSize {
    uint16_t size = 0;
    TVLDataType type = TVL_NONE;

    tvlTypeSize() = default;
    // The size the type gives (0 for texts, byte strings, absolute times and no type).
    tvlTypeSize(TVLDataType t);  // NOLINT(google-explicit-constructor): used as a type literal
    tvlTypeSize(TVLDataType t, short s) : size(uint16_t(s)), type(t) {}

    static uint16_t sizeOf(TVLDataType t);

    short isInteger() const { return type >= TVL_ANY32 && type <= TVL_LONG; }
    short isNumeric() const { return type >= TVL_ANY32 && type <= TVL_DOUBLE; }
    short isReal() const { return type == TVL_FLOAT || type == TVL_DOUBLE; }
    short isSigned() const { return type == TVL_CHAR || type == TVL_SHORT || type == TVL_LONG; }
    short isUnsigned() const {
        return type == TVL_UCHAR || type == TVL_USHORT || type == TVL_ULONG ||
               (type >= TVL_ANY32 && type <= TVL_ANY8);
    }
    short isGeneric() const { return type >= TVL_ANY32 && type <= TVL_ANY8; }
    short isText() const { return type == TVL_TEXT; }
    short isBinary() const { return type == TVL_BINARY; }
    short isPointer() const { return type == TVL_POINTER; }

    // The same size with the generic types replaced by ULONG, USHORT and UCHAR.
    tvlTypeSize normal() const;
    tvlTypeSize commonType(const tvlTypeSize& other) const;
    short promotableTo(const tvlTypeSize& other) const;

    short operator==(const tvlTypeSize& o) const { return type == o.type && size == o.size; }
    short operator!=(const tvlTypeSize& o) const { return !(*this == o); }
    short operator<(const tvlTypeSize& o) const { return size < o.size; }
    short operator<=(const tvlTypeSize& o) const { return size <= o.size; }
    short operator>(const tvlTypeSize& o) const { return size > o.size; }
    short operator>=(const tvlTypeSize& o) const { return size >= o.size; }

    // The name of the normal type ("uint16", "text[12]"): at most `length` characters (0: no
    // limit below 0xFFFF) and a terminator, so the buffer holds length + 1 bytes.
    void print(char* buffer, uint16_t length) const;
    // Reads a type in its text form; `end` gets the first character not read.
    TVLStatus parse(const char* text, const char** end);
};
