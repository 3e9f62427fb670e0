// Arithmetic on values. A compound operator keeps this value's type; a binary operator
// computes in the type both operands meet in. Integer steps wrap within their width
// (computed unsigned); sums, differences, products and quotients go through doubles and are
// held at the range of the type.
#include <algorithm>
#include <cstring>

#include "commlib/ref_count.h"
#include "commlib/value.h"
#include "value_bytes.h"

using namespace commlib_detail;

namespace {

// The signed and unsigned fixed types of each integer width.
TVLDataType signedOfWidth(int width) {
    // Widths other than 1 and 2 count as 4, so callers must rule out width 0 first.
    return width == 1 ? TVL_CHAR : width == 2 ? TVL_SHORT : TVL_LONG;
}
TVLDataType unsignedOfWidth(int width) {
    return width == 1 ? TVL_UCHAR : width == 2 ? TVL_USHORT : TVL_ULONG;
}
uint32_t widthMask(int width) {
    // Width 4 is set apart because shifting a 32-bit 1 by 32 is undefined. Width 2 gives 0xFFFF.
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

template <class Op>
tvlValue& tvlValue::numericAssign(const tvlValue& o, Op op) {
    // If either side is not numeric, this value stays unchanged.
    if (!type_.isNumeric() || !o.type_.isNumeric()) return *this;
    double a, b;
    // Both operands are read before anything is stored, so x += x works. A double holds every
    // 32-bit integer exactly; setnumeric then brings the result back into this value's type, so a
    // TVL_UCHAR of 200 plus 100 is held at 255.
    getValue(a, 0);
    o.getValue(b, 0);
    setnumeric(type_.type, op(a, b));
    return *this;
}

template <class Op>
tvlValue& tvlValue::integerAssign(const tvlValue& o, Op op) {
    if (!type_.isInteger() || !o.type_.isInteger()) return *this;
    long a, b;
    getValue(a);
    o.getValue(b);
    // The 64-bit result is narrowed to long and stored in this value's own type, whatever the type
    // of the other operand.
    setinteger(type_.type, long(op(int64_t(a), int64_t(b))));
    return *this;
}

tvlValue& tvlValue::operator+=(const tvlValue& o) {
    return numericAssign(o, [](double a, double b) { return a + b; });
}
tvlValue& tvlValue::operator-=(const tvlValue& o) {
    return numericAssign(o, [](double a, double b) { return a - b; });
}
tvlValue& tvlValue::operator*=(const tvlValue& o) {
    return numericAssign(o, [](double a, double b) { return a * b; });
}
tvlValue& tvlValue::operator/=(const tvlValue& o) {
    // Division by zero gives 0 for integers and reals alike, so no infinity or NaN arises from a
    // zero divisor.
    return numericAssign(o, [](double a, double b) { return b == 0.0 ? 0.0 : a / b; });
}

// Computed on 64 bits, so that -2147483648 % -1 is 0 instead of a trap.
tvlValue& tvlValue::operator%=(const tvlValue& o) {
    // A zero divisor gives 0. The remainder takes the sign of the left operand: -7 % 3 is -1.
    return integerAssign(o, [](int64_t a, int64_t b) { return b == 0 ? 0 : a % b; });
}

// Two byte strings combine byte by byte: `clearBeyond` combines every byte of this value with
// 0 past the other's end (&), otherwise only the bytes both have change (| and ^). Integers
// combine as numbers; other types are left alone.
template <class Op>
tvlValue& tvlValue::bitwiseAssign(const tvlValue& o, Op op, bool clearBeyond) {
    // A byte string paired with another type also goes this way, and integerAssign then leaves it
    // unchanged.
    if (type_.type != TVL_BINARY || o.type_.type != TVL_BINARY)
        return integerAssign(o, [op](int64_t a, int64_t b) { return op(a, b); });
    // Detaching may replace the buffer, so it comes before the guard, which has to lock the buffer
    // that is really written.
    unsigned char* data = writableData();
    if (data == nullptr) return *this;
    BufferGuard guard(*this, o);
    const unsigned char* other = o.asBinary();
    const uint16_t common = other == nullptr ? 0 : std::min(type_.size, o.type_.size);
    // With 4 bytes here and 2 in the other, common is 2: & runs to 4 and zeroes bytes 2 and 3,
    // while | and ^ stop at 2. This value never grows; extra bytes of the other are ignored.
    const uint16_t end = clearBeyond ? type_.size : common;
    for (uint16_t i = 0; i < end; ++i) data[i] = uint8_t(op(data[i], i < common ? other[i] : 0));
    return *this;
}

tvlValue& tvlValue::operator&=(const tvlValue& o) {
    return bitwiseAssign(
        o, [](auto a, auto b) { return a & b; }, true);
}
tvlValue& tvlValue::operator|=(const tvlValue& o) {
    return bitwiseAssign(
        o, [](auto a, auto b) { return a | b; }, false);
}
tvlValue& tvlValue::operator^=(const tvlValue& o) {
    return bitwiseAssign(
        o, [](auto a, auto b) { return a ^ b; }, false);
}

tvlValue& tvlValue::operator++() {
    return step(+1);
}
tvlValue& tvlValue::operator--() {
    return step(-1);
}

tvlValue& tvlValue::step(int delta) {
    // Reals step through a double. Types that are neither real nor integer have width 0 and fall
    // out at the null test below.
    if (type_.isReal()) {
        setnumeric(type_.type, asDouble(0) + delta);
        return *this;
    }
    const int width = integerWidth(type_.type);
    unsigned char* data = width != 0 ? writableData() : nullptr;
    if (data == nullptr) return *this;
    const uint32_t mask = widthMask(width);
    const uint32_t bits = loadLe(data, width);
    // A generic value stepping over its signed maximum becomes unsigned, one stepping below 0
    // signed.
    if (type_.isGeneric() && delta > 0 && bits == mask >> 1) type_.type = unsignedOfWidth(width);
    // The bits wrap the same either way; only their reading changes. TVL_ANY8 127 steps up to
    // TVL_UCHAR 128, and TVL_ANY8 0 steps down to 0xFF, which is -1 as TVL_CHAR.
    if (type_.isGeneric() && delta < 0 && bits == 0) type_.type = signedOfWidth(width);
    // A delta of -1 becomes 0xFFFFFFFF, so the unsigned sum subtracts one and the mask wraps it.
    // Fixed types keep their type: TVL_UCHAR 255 steps up to 0, TVL_CHAR 127 to -128.
    storeLe(data, width, (bits + uint32_t(delta)) & mask);
    return *this;
}

template <class Op>
tvlValue tvlValue::binary(const tvlValue& b, Op op) const {
    // normal() turns a generic right operand into its unsigned type, so two TVL_ANY8 operands meet
    // in TVL_UCHAR and 100 + 100 gives 200. TVL_CHAR -1 + TVL_UCHAR 200 meets in TVL_SHORT and
    // gives 199.
    tvlValue result(type_.commonType(b.type_.normal()));
    result.setValue(*this);
    // The compound operator works on the result, so neither operand changes and its rules for
    // range, zero divisors and unsuitable types hold here too.
    op(result, b);
    return result;
}

tvlValue tvlValue::operator+(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r += o; });
}
tvlValue tvlValue::operator-(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r -= o; });
}
tvlValue tvlValue::operator*(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r *= o; });
}
tvlValue tvlValue::operator/(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r /= o; });
}
tvlValue tvlValue::operator%(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r %= o; });
}
tvlValue tvlValue::operator&(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r &= o; });
}
tvlValue tvlValue::operator|(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r |= o; });
}
tvlValue tvlValue::operator^(const tvlValue& b) const {
    return binary(b, [](tvlValue& r, const tvlValue& o) { r ^= o; });
}

tvlValue tvlValue::operator-() const {
    tvlValue result(*this);
    const int width = integerWidth(type_.type);
    if (width != 0) {
        unsigned char* data = result.writableData();
        if (data == nullptr) return result;
        // Two's complement within the width, read as signed from then on: 5 in one byte becomes
        // 0xFB, or -5. Numbers without a counterpart wrap: TVL_UCHAR 200 gives 56, and TVL_CHAR
        // -128 stays -128.
        storeLe(data, width, (0u - loadLe(data, width)) & widthMask(width));
        result.type_.type = signedOfWidth(width);
    } else if (type_.isReal()) {
        double v;
        getValue(v, 0);
        result.setnumeric(type_.type, -v);
    } else if (type_.type == TVL_RELTIME) {
        unsigned char* data = result.writableData();
        if (data == nullptr) return result;
        // Both parts are negated separately, so they keep a common sign: 2 s 500 ms becomes -2 s
        // and -500 ms.
        storeLe(data, 4, 0u - loadLe(data, 4));
        storeLe(data + 4, 2, (0u - loadLe(data + 4, 2)) & 0xFFFFu);
    }
    return result;
}

tvlValue tvlValue::operator~() const {
    tvlValue result(*this);
    const int width = integerWidth(type_.type);
    if (width != 0) {
        unsigned char* data = result.writableData();
        // The type is kept: TVL_UCHAR 0x0F becomes 0xF0.
        if (data != nullptr) storeLe(data, width, ~loadLe(data, width) & widthMask(width));
    } else if (type_.type == TVL_BINARY) {
        unsigned char* data = result.writableData();
        // Taken after writableData, so that it locks the detached buffer and not the one shared
        // with this value.
        BufferGuard guard(result);
        for (uint16_t i = 0; data != nullptr && i < type_.size; ++i) data[i] = uint8_t(~data[i]);
    }
    return result;
}
