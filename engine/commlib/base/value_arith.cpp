// Arithmetic on values. A compound operator keeps this value's type; a binary operator
// computes in the type both operands meet in. Integer steps wrap within their width
// (computed unsigned); sums, differences, products and quotients go through doubles and are
// held at the range of the type.
#include <cstring>

#include "commlib/ref_count.h"
#include "commlib/value.h"
#include "value_bytes.h"

using namespace commlib_detail;

namespace {

// The signed and unsigned fixed types of each integer width.
TVLDataType signedOfWidth(int width) {
    return width == 1 ? TVL_CHAR : width == 2 ? TVL_SHORT : TVL_LONG;
}
TVLDataType unsignedOfWidth(int width) {
    return width == 1 ? TVL_UCHAR : width == 2 ? TVL_USHORT : TVL_ULONG;
}
uint32_t widthMask(int width) {
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

template <class Op>
tvlValue& tvlValue::numericAssign(const tvlValue& o, Op op) {
    if (!type_.isNumeric() || !o.type_.isNumeric()) return *this;
    double a, b;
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
    return numericAssign(o, [](double a, double b) { return b == 0.0 ? 0.0 : a / b; });
}

// Computed on 64 bits, so that -2147483648 % -1 is 0 instead of a trap.
tvlValue& tvlValue::operator%=(const tvlValue& o) {
    return integerAssign(o, [](int64_t a, int64_t b) { return b == 0 ? 0 : a % b; });
}

tvlValue& tvlValue::operator&=(const tvlValue& o) {
    if (type_.type == TVL_BINARY && o.type_.type == TVL_BINARY) {
        unsigned char* data = writableData();
        if (data == nullptr) return *this;
        BufferGuard guard(*this, o);
        const unsigned char* other = o.asBinary();
        // Bytes beyond the other's size meet 0 and are cleared.
        for (uint16_t i = 0; i < type_.size; ++i)
            data[i] &= i < o.type_.size && other != nullptr ? other[i] : 0;
        return *this;
    }
    return integerAssign(o, [](int64_t a, int64_t b) { return a & b; });
}

tvlValue& tvlValue::operator|=(const tvlValue& o) {
    if (type_.type == TVL_BINARY && o.type_.type == TVL_BINARY) {
        unsigned char* data = writableData();
        if (data == nullptr) return *this;
        BufferGuard guard(*this, o);
        const unsigned char* other = o.asBinary();
        for (uint16_t i = 0; other != nullptr && i < type_.size && i < o.type_.size; ++i)
            data[i] |= other[i];
        return *this;
    }
    return integerAssign(o, [](int64_t a, int64_t b) { return a | b; });
}

tvlValue& tvlValue::operator^=(const tvlValue& o) {
    if (type_.type == TVL_BINARY && o.type_.type == TVL_BINARY) {
        unsigned char* data = writableData();
        if (data == nullptr) return *this;
        BufferGuard guard(*this, o);
        const unsigned char* other = o.asBinary();
        for (uint16_t i = 0; other != nullptr && i < type_.size && i < o.type_.size; ++i)
            data[i] ^= other[i];
        return *this;
    }
    return integerAssign(o, [](int64_t a, int64_t b) { return a ^ b; });
}

tvlValue& tvlValue::operator++() {
    if (type_.isReal()) {
        double v;
        getValue(v, 0);
        setnumeric(type_.type, v + 1.0);
        return *this;
    }
    const int width = integerWidth(type_.type);
    unsigned char* data = width != 0 ? writableData() : nullptr;
    if (data == nullptr) return *this;
    const uint32_t mask = widthMask(width);
    const uint32_t bits = loadLe(data, width);
    // A generic value stepping over its signed maximum becomes unsigned.
    if (type_.isGeneric() && bits == mask >> 1) type_.type = unsignedOfWidth(width);
    storeLe(data, width, (bits + 1) & mask);
    return *this;
}

tvlValue& tvlValue::operator--() {
    if (type_.isReal()) {
        double v;
        getValue(v, 0);
        setnumeric(type_.type, v - 1.0);
        return *this;
    }
    const int width = integerWidth(type_.type);
    unsigned char* data = width != 0 ? writableData() : nullptr;
    if (data == nullptr) return *this;
    const uint32_t mask = widthMask(width);
    const uint32_t bits = loadLe(data, width);
    // A generic value stepping below 0 becomes signed.
    if (type_.isGeneric() && bits == 0) type_.type = signedOfWidth(width);
    storeLe(data, width, (bits - 1) & mask);
    return *this;
}

template <class Op>
tvlValue tvlValue::binary(const tvlValue& b, Op op) const {
    tvlValue result(type_.commonType(b.type_.normal()));
    result.setValue(*this);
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
        storeLe(data, width, (0u - loadLe(data, width)) & widthMask(width));
        result.type_.type = signedOfWidth(width);
    } else if (type_.isReal()) {
        double v;
        getValue(v, 0);
        result.setnumeric(type_.type, -v);
    } else if (type_.type == TVL_RELTIME) {
        unsigned char* data = result.writableData();
        if (data == nullptr) return result;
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
        if (data != nullptr) storeLe(data, width, ~loadLe(data, width) & widthMask(width));
    } else if (type_.type == TVL_BINARY) {
        unsigned char* data = result.writableData();
        BufferGuard guard(result);
        for (uint16_t i = 0; data != nullptr && i < type_.size; ++i) data[i] = uint8_t(~data[i]);
    }
    return result;
}
