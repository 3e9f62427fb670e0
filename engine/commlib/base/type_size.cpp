// Data types: sizes, the common type of two operands and the printed type names.
#include "commlib/type_size.h"

#include <cstdio>
#include <cstring>

namespace {

// The type two operand types meet in, rows and columns -3 to 11. Symmetric: a signed and an
// unsigned type of one width meet in the next wider signed type (8 and 16 bits) or in DOUBLE
// (32 bits); a generic type meets a fixed type of its width or wider in that type, a
// narrower signed type in the signed type of its own width, and stays against a narrower
// unsigned or generic type; texts, byte strings and times meet only themselves.
// clang-format off
constexpr int8_t kCommon[15][15] = {
    // -3  -2  -1   0   1   2   3   4   5   6   7   8   9  10  11
    {-3, -3, -3, -3, 5, -3, 5, 4, 5, 6, 7, 13, 13, 13, 13},    // -3
    {-3, -2, -2, -2, 3, 2, 3, 4, 5, 6, 7, 13, 13, 13, 13},     // -2
    {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 13, 13, 13, 13},      // -1
    {-3, -2, 0, 0, 3, 2, 3, 4, 5, 6, 7, 13, 13, 13, 13},       // 0
    {5, 3, 1, 3, 1, 5, 3, 7, 5, 6, 7, 13, 13, 13, 13},         // 1
    {-3, 2, 2, 2, 5, 2, 5, 4, 5, 6, 7, 13, 13, 13, 13},        // 2
    {5, 3, 3, 3, 3, 5, 3, 7, 5, 6, 7, 13, 13, 13, 13},         // 3
    {4, 4, 4, 4, 7, 4, 7, 4, 7, 7, 7, 13, 13, 13, 13},         // 4
    {5, 5, 5, 5, 5, 5, 5, 7, 5, 7, 7, 13, 13, 13, 13},         // 5
    {6, 6, 6, 6, 6, 6, 6, 7, 7, 6, 7, 13, 13, 13, 13},         // 6
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 13, 13, 13, 13},         // 7
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 8, 13, 13, 13},   // 8
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 9, 13, 13},   // 9
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 10, 13},  // 10
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 11},  // 11
};
// clang-format on

// Print names of the normal types 0 to 14.
constexpr const char* kPrintNames[15] = {"uint8",   "int8",    "uint16",  "int16", "uint32",
                                         "int32",   "float32", "float64", "text",  "binary",
                                         "AbsTime", "RelTime", "void*",   "none",  "Value"};

}  // namespace

uint16_t tvlTypeSize::sizeOf(TVLDataType t) {
    switch (t) {
        case TVL_ANY32:
        case TVL_ULONG:
        case TVL_LONG:
        case TVL_FLOAT:
        case TVL_POINTER:
            return 4;
        case TVL_ANY16:
        case TVL_USHORT:
        case TVL_SHORT:
            return 2;
        case TVL_ANY8:
        case TVL_UCHAR:
        case TVL_CHAR:
            return 1;
        case TVL_DOUBLE:
            return 8;
        case TVL_RELTIME:
            return 6;
        default:
            return 0;
    }
}

tvlTypeSize::tvlTypeSize(TVLDataType t) : size(sizeOf(t)), type(t) {}

tvlTypeSize tvlTypeSize::normal() const {
    tvlTypeSize n = *this;
    if (type == TVL_ANY32) n.type = TVL_ULONG;
    if (type == TVL_ANY16) n.type = TVL_USHORT;
    if (type == TVL_ANY8) n.type = TVL_UCHAR;
    return n;
}

tvlTypeSize tvlTypeSize::commonType(const tvlTypeSize& other) const {
    TVLDataType t;
    if (type == other.type)
        t = type;
    else if (type < TVL_ANY32 || type > TVL_RELTIME || other.type < TVL_ANY32 ||
             other.type > TVL_RELTIME)
        t = TVL_NONE;
    else
        t = TVLDataType(kCommon[type - TVL_ANY32][other.type - TVL_ANY32]);

    tvlTypeSize result(t);
    if (t == TVL_TEXT || t == TVL_BINARY) result.size = size > other.size ? size : other.size;
    return result;
}

short tvlTypeSize::promotableTo(const tvlTypeSize& other) const {
    return commonType(other) == other;
}

void tvlTypeSize::print(char* buffer, uint16_t length) const {
    if (buffer == nullptr) return;
    const size_t room = length ? length : 0xFFFF;
    buffer[0] = '\0';
    const TVLDataType t = normal().type;
    if (t < 0 || t > 14) return;
    const char* name = kPrintNames[t];
    const size_t nameLength = std::strlen(name);
    const size_t written = nameLength < room ? nameLength : room;
    std::memcpy(buffer, name, written);
    buffer[written] = '\0';
    // A text or byte string shows its size when the name fit and the size has room.
    if ((t == TVL_TEXT || t == TVL_BINARY) && written == nameLength && room > nameLength + 6)
        std::snprintf(buffer + written, room - written + 1, "[%lu]", (unsigned long)size);
}
