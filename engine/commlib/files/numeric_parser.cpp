// The numeric parser: a table of 12 states checks the written form, and the final action
// converts it and finds the narrowest type. The scan formats are built at run time from the
// number's length only (a field width), so the scan never reads past the number.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "commlib/parsers.h"
#include "commlib/state_machine.h"
#include "parser_rows.h"
#include "quelt/quelt.h"

namespace {

struct NumericRecord : tvlParseRecord {
    TVLStatus status = TVL_NO_ERROR;
    const char* textStart = nullptr;
    const char* textEnd = nullptr;  // null: the text runs to its NUL
    int32_t hex = 0;
    int32_t real = 0;
    int32_t negative = 0;
    tvlTypeSize resultType;
    tvlValue* target = nullptr;
};

NumericRecord& numeric(tvlParseRecord& r) {
    return static_cast<NumericRecord&>(r);
}

int isExponent(int c) {
    return c == 'E' || c == 'e';
}
int isHexLetter(int c) {
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int isMinus(int c) {
    return c == '-';
}
int isPlus(int c) {
    return c == '+';
}
int isPoint(int c) {
    return c == '.';
}
int isH(int c) {
    return c == 'h';
}

void skip(const char* position, tvlParseRecord& r) {
    numeric(r).textStart = position + 1;
}
void setNegative(const char*, tvlParseRecord& r) {
    numeric(r).negative = 1;
}
void setReal(const char*, tvlParseRecord& r) {
    numeric(r).real = 1;
}
void setHex(const char*, tvlParseRecord& r) {
    numeric(r).hex = 1;
}
void numericSyntaxError(const char* position, tvlParseRecord& r) {
    NumericRecord& rec = numeric(r);
    if (rec.status != TVL_NO_ERROR) return;
    rec.status = TVL_SYNTAX_ERR;
    tvlParseMarker(rec.textStart, rec.textEnd, position);
    tvlError("Syntax error in numerical string");
}

// The value of the type found, built from the number read.
tvlValue valueOf(TVLDataType type, double d) {
    if (type == TVL_FLOAT) return tvlValue(float(d));
    if (type == TVL_DOUBLE) return tvlValue(d);
    const auto n = static_cast<long long>(d < 0 ? d - 0.5 : d + 0.5);
    switch (type) {
        case TVL_CHAR:
            return tvlValue(static_cast<signed char>(n));
        case TVL_SHORT:
            return tvlValue(short(n));
        case TVL_LONG:
            return tvlValue(long(int32_t(n)));
        case TVL_ANY8:
        case TVL_UCHAR:
            return tvlValue(static_cast<unsigned char>(n));
        case TVL_ANY16:
        case TVL_USHORT:
            return tvlValue(static_cast<unsigned short>(n));
        default:  // TVL_ANY32, TVL_ULONG
            return tvlValue(static_cast<unsigned long>(uint32_t(n)));
    }
}

TVLDataType signedType(double d) {
    if (d >= -128 && d <= 127) return TVL_CHAR;
    if (d >= -32768 && d <= 32767) return TVL_SHORT;
    return TVL_LONG;
}

TVLDataType unsignedType(double d) {
    if (d <= 255) return TVL_UCHAR;
    if (d <= 65535) return TVL_USHORT;
    return TVL_ULONG;
}

void convert(const char*, tvlParseRecord& r, int) {
    NumericRecord& rec = numeric(r);
    if (rec.status != TVL_NO_ERROR) return;
    const size_t length = rec.textEnd != nullptr
                              ? ::strnlen(rec.textStart, size_t(rec.textEnd - rec.textStart))
                              : std::strlen(rec.textStart);
    const std::string number(rec.textStart, length);
    const long width = long(length);
    char format[32];

    double d = 0;
    TVLDataType type;
    if (rec.hex) {
        // As a 32-bit scan reads it: a number beyond 32 bits is held at 0xFFFFFFFF.
        const unsigned long long v = std::strtoull(number.c_str(), nullptr, 16);
        d = double(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
        type = unsignedType(d);
    } else if (width <= 9 && !rec.real) {
        long v = 0;
        std::snprintf(format, sizeof format, "%%%ldld", width);
        if (width > 0) std::sscanf(number.c_str(), format, &v);
        d = double(v);
        type = rec.negative ? signedType(d) : unsignedType(d);
    } else {
        std::snprintf(format, sizeof format, "%%%ldlf", width);
        std::sscanf(number.c_str(), format, &d);
        if (rec.real) {
            int32_t digits = 0, exponent = 0;
            if (tvlSignificantDigits(d, digits, exponent) != 0) {
                rec.status = TVL_MEM_ERR;
                return;
            }
            // A float holds 7 digits and exponents to 38, but not every number of exponent
            // 38: beyond its largest it would turn into an infinity.
            const bool fits = digits <= 6 && exponent >= -37 && exponent <= 38 &&
                              std::fabs(d) <= double(std::numeric_limits<float>::max());
            type = fits ? TVL_FLOAT : TVL_DOUBLE;
        } else if (rec.negative) {
            type = d >= -2147483648.0 ? signedType(d) : TVL_DOUBLE;
        } else {
            type = d <= 4294967295.0 ? unsignedType(d) : TVL_DOUBLE;
        }
    }
    // An unsigned number whose top bit is clear may still become signed.
    if (type == TVL_UCHAR && d <= 127) type = TVL_ANY8;
    if (type == TVL_USHORT && d <= 32767) type = TVL_ANY16;
    if (type == TVL_ULONG && d <= 2147483647) type = TVL_ANY32;

    rec.resultType = tvlTypeSize(type);
    if (rec.target == nullptr) return;
    if (rec.target->getType().type == TVL_NONE) rec.target->setType(rec.resultType);
    rec.status = rec.target->setValue(valueOf(type, d));
}

using Row = tvlStateMachine::Row;

// Start state 0 reads decimal numbers, 9 hexadecimal ones; 11 accepts trailing white space.
const Row kNumericRows[] = {
    // 0: before the number
    {isSpace, 0, skip},
    {isDigit, 1, nullptr},
    {isMinus, 2, setNegative},
    {isPlus, 2, nullptr},
    {isPoint, 4, setReal},
    {nullptr, kStop, numericSyntaxError},
    // 1: integer digits
    {isDigit, 1, nullptr},
    {isSpace, 11, nullptr},
    {isPoint, 5, setReal},
    {isExponent, 6, setReal},
    {nullptr, kStop, numericSyntaxError},
    // 2: after the sign
    {isDigit, 3, nullptr},
    {isPoint, 4, setReal},
    {nullptr, kStop, numericSyntaxError},
    // 3: integer digits after the sign
    {isDigit, 3, nullptr},
    {isPoint, 5, setReal},
    {isExponent, 6, setReal},
    {isSpace, 11, nullptr},
    {nullptr, kStop, numericSyntaxError},
    // 4: a point without digits before it
    {isDigit, 5, nullptr},
    {nullptr, kStop, numericSyntaxError},
    // 5: fraction digits
    {isDigit, 5, nullptr},
    {isExponent, 6, nullptr},
    {isSpace, 11, nullptr},
    {nullptr, kStop, numericSyntaxError},
    // 6: after the exponent letter
    {isDigit, 8, nullptr},
    {isMinus, 7, nullptr},
    {isPlus, 7, nullptr},
    {nullptr, kStop, numericSyntaxError},
    // 7: after the exponent's sign
    {isDigit, 8, nullptr},
    {nullptr, kStop, numericSyntaxError},
    // 8: exponent digits
    {isDigit, 8, nullptr},
    {isSpace, 11, nullptr},
    {nullptr, kStop, numericSyntaxError},
    // 9: before a hexadecimal number
    {isSpace, 9, skip},
    {isDigit, 10, nullptr},
    {isHexLetter, 10, nullptr},
    {nullptr, kStop, numericSyntaxError},
    // 10: hexadecimal digits
    {isDigit, 10, nullptr},
    {isHexLetter, 10, nullptr},
    {isH, 11, setHex},
    {nullptr, kStop, numericSyntaxError},
    // 11: behind the number
    {isSpace, 11, nullptr},
    {nullptr, kStop, numericSyntaxError},
};

class _tvlNumericMachine : public tvlStateMachine {
  public:
    _tvlNumericMachine() : tvlStateMachine(kNumericRows, 12, convert) {}
};

// Built, index included, when the library loads, before any thread parses.
const _tvlNumericMachine& numericMachine() {
    static const _tvlNumericMachine machine;
    return machine;
}
[[maybe_unused]] const _tvlNumericMachine& kBuiltAtLoad = numericMachine();

TVLStatus parse(NumericRecord& rec, const char* text, const char* end) {
    if (text == nullptr) return TVL_NO_VAL;
    rec.textStart = text;
    rec.textEnd = end;
    // A number whose last character other than white space is h is hexadecimal.
    const char* last =
        end != nullptr ? text + ::strnlen(text, size_t(end - text)) : text + std::strlen(text);
    while (last > text && isSpace(last[-1])) --last;
    const int start = last > text && last[-1] == 'h' ? 9 : 0;
    const char* cursor = text;
    numericMachine().run(&cursor, end, rec, start);
    return rec.status;
}

}  // namespace

TVLStatus tvlNumericParse(tvlValue* target, const char* text, const char* end) {
    NumericRecord rec;
    rec.target = target;
    return parse(rec, text, end);
}

TVLStatus tvlNumericTypeParse(tvlTypeSize* type, const char* text, const char* end) {
    NumericRecord rec;
    const TVLStatus status = parse(rec, text, end);
    if (status == TVL_NO_ERROR && type != nullptr) *type = rec.resultType;
    return status;
}

short tvlSignificantDigits(double value, int32_t& digits, int32_t& exponent) {
    char format[16];
    std::snprintf(format, sizeof format, "%%.%ldle", 14L);
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    const char* e = std::strchr(text, 'e');
    if (e == nullptr) return 1;
    int32_t zeros = 0;
    for (const char* p = e - 1; p > text && *p == '0'; --p) ++zeros;
    digits = 14 - zeros;
    exponent = int32_t(std::strtol(e + 1, nullptr, 10));
    return 0;
}
