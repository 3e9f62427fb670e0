// The parsers of written numbers, values and types.
//
// Numbers: a decimal integer ("-5", "300"), a real ("1.5", "1e39", ".5"), or a hexadecimal
// integer with a lower-case h behind it ("1Fh"); white space may stand around it, nothing
// else. The type found is the narrowest that holds the number: CHAR, SHORT, LONG for negative
// integers; UCHAR, USHORT, ULONG for the others, and the generic ANY8, ANY16, ANY32 while
// their top bit is clear; FLOAT for a real of at most 7 significant digits and an exponent
// within -37 to 38, else DOUBLE; DOUBLE also for an integer beyond 32 bits.
//
// Values: a number (ending at the first white space), 'text' (no escapes: the first quote
// closes it), {b1, b2, ...} a byte string of byte values, (s) or (s, ms) a relative time.
// White space after a closing bracket or quote ends the value and the rest is left to the
// caller; any other character there is a syntax error. A text of white space only is no
// value (TVL_NO_VAL) and reports nothing.
//
// A syntax error is reported through tvlError with a marker line showing the text around
// the faulty character ("/--> .. 12x45 .."), then "Syntax error in numerical string",
// "Syntax error in data string '<text>'" or "Invalid type in data string '<text>'"; each
// parse reports at most one error. A value parsed into a typed target keeps the target's
// type: one it cannot take gives TVL_INV_TYPE. The parsers are shared and keep no state
// between parses, so any thread may parse at any time.
#pragma once

#include <cstdint>

#include "commlib/status.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

// The number in [text, end) (end null: to the NUL) into `target`: an untyped target first
// takes the type found.
TVLStatus tvlNumericParse(tvlValue* target, const char* text, const char* end);
// Only the type the number would get; `type` is written on success.
TVLStatus tvlNumericTypeParse(tvlTypeSize* type, const char* text, const char* end);

// A value up to the text's NUL into `target`; `stop` (may be null) gets the character where
// the parse ended.
TVLStatus tvlValueParse(tvlValue* target, const char* text, const char** stop);
// Only the type of the value written; `type` is written on success.
TVLStatus tvlTypeSizeParse(tvlTypeSize* type, const char* text, const char** stop);

// Reports the marker line of a syntax error at `position` in [text, end): up to 6 characters
// from 3 before the error, with ".. " and " .." where the text goes on.
void tvlParseMarker(const char* text, const char* end, const char* position);

// The significant digits (after the point, of 14) and the decimal exponent of `value`
// written as "%.14le". 1 when it has no exponent (an infinity, not a number), else 0.
short tvlSignificantDigits(double value, int32_t& digits, int32_t& exponent);
