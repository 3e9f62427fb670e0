// TVLDataType: the type of a typed value of the communications library. The three negative
// types are what an unsigned literal whose top bit is clear gets: it may still become signed
// or unsigned when it meets a fixed type.
//
// The header is C as well: C callers of the flat functions see TVLDataType as int32_t and
// the same constants.
#ifndef COMMLIB_DATA_TYPE_H
#define COMMLIB_DATA_TYPE_H

#include <stdint.h>

#ifdef __cplusplus
enum TVLDataType : int32_t {
#else
typedef int32_t TVLDataType;
enum {
#endif
    TVL_ANY32 = -3,    // 32-bit integer whose top bit is clear
    TVL_ANY16 = -2,    // 16-bit integer whose top bit is clear
    TVL_ANY8 = -1,     // 8-bit integer whose top bit is clear
    TVL_UCHAR = 0,     // unsigned 8-bit
    TVL_CHAR = 1,      // signed 8-bit
    TVL_USHORT = 2,    // unsigned 16-bit
    TVL_SHORT = 3,     // signed 16-bit
    TVL_ULONG = 4,     // unsigned 32-bit
    TVL_LONG = 5,      // signed 32-bit
    TVL_FLOAT = 6,     // 32-bit IEEE float
    TVL_DOUBLE = 7,    // 64-bit IEEE double
    TVL_TEXT = 8,      // zero-terminated text; its size counts the characters
    TVL_BINARY = 9,    // byte string; its size counts the bytes
    TVL_ABSTIME = 10,  // absolute time; no operation supports it
    TVL_RELTIME = 11,  // relative time
    TVL_POINTER = 12,  // untyped pointer
    TVL_NONE = 13,     // no value
};

#endif
