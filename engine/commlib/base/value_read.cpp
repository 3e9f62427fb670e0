// Reading values as numbers, times, pointers, texts and bytes. Every read stores a result;
// the status says whether the value's type promotes to the type asked for.
#include <cmath>
#include <cstring>
#include <limits>

#include "commlib/value.h"
#include "value_bytes.h"

using namespace commlib_detail;

namespace {

// These are the ends of the 32-bit ranges as doubles, which hold them exactly. Reals are compared
// with them before the cast, because casting a double outside the target's range is undefined.
constexpr double kLongMin = -2147483648.0;
constexpr double kLongMax = 2147483647.0;
constexpr double kULongMax = 4294967295.0;

// An integer value widened by its own signedness.
int64_t integerOf(const tvlValue& v) {
    // The same bytes give different numbers by type: a byte 0xFF is -1 as TVL_CHAR and 255 as
    // TVL_UCHAR. The narrowing casts below extend the sign into the 64-bit result, while generic
    // types take the default branch and count as unsigned.
    const unsigned char* b = v.asBinary();
    const TVLDataType t = v.getRawType().type;
    const int width = integerWidth(t);
    if (b == nullptr || width == 0) return 0;
    const uint32_t bits = loadLe(b, width);
    switch (t) {
        case TVL_CHAR:
            return int8_t(bits);
        case TVL_SHORT:
            return int16_t(bits);
        case TVL_LONG:
            return int32_t(bits);
        default:
            return bits;
    }
}

float floatOf(const unsigned char* b) {
    // Copied rather than read through a cast pointer, so the bytes need no alignment and no
    // aliasing rule is broken.
    float f;
    std::memcpy(&f, b, sizeof f);
    return f;
}

double doubleOf(const unsigned char* b) {
    double d;
    std::memcpy(&d, b, sizeof d);
    return d;
}

// A real number as a signed 32-bit number: held at the range's ends, NaN as 0. Values of
// 2^31 and beyond count as above the range.
int32_t realToLong(double d) {
    // NaN compares false with everything, so without this test it would pass both range checks and
    // reach the cast.
    if (std::isnan(d)) return 0;
    if (d < kLongMin) return std::numeric_limits<int32_t>::min();
    if (d > kLongMax) return std::numeric_limits<int32_t>::max();
    return int32_t(d);
}

uint32_t realToULong(double d) {
    // Negative reals become 0 here, while negative integers wrap in getValue(unsigned long&): -1.0
    // gives 0, but a TVL_LONG of -1 gives 4294967295.
    if (std::isnan(d) || d < 0.0) return 0;
    if (d > kULongMax) return std::numeric_limits<uint32_t>::max();
    return uint32_t(d);
}

bool isNumericType(TVLDataType t) {
    // Relies on the order of the TVLDataType enumerators: a type placed between these two counts
    // as numeric.
    return t >= TVL_ANY32 && t <= TVL_DOUBLE;
}

// The number of a numeric value: `real` converts a float or double, `whole` an integer
// widened by its own signedness. False, and `out` untouched, for the other types.
template <class T, class Real, class Whole>
bool numberOf(const tvlValue& value, T& out, Real real, Whole whole) {
    const TVLDataType t = value.getRawType().type;
    if (!isNumericType(t)) return false;
    // Held until the return, so the bytes stay guarded while they are converted.
    BufferGuard guard(value);
    const unsigned char* b = value.asBinary();
    if (b == nullptr) return false;
    out = t == TVL_FLOAT    ? real(floatOf(b))
          : t == TVL_DOUBLE ? real(doubleOf(b))
                            : whole(integerOf(value));
    return true;
}

TVLStatus promotes(const tvlValue& v, TVLDataType to) {
    // Affects the status only. The callers have stored their number by then, and it stays stored
    // when this reports TVL_INV_TYPE.
    return v.getRawType().promotableTo(tvlTypeSize(to)) ? TVL_NO_ERROR : TVL_INV_TYPE;
}

}  // namespace

TVLStatus tvlValue::getValue(long& v) const {
    // Set first so that a value without a number reads as 0. A TVL_ULONG of 4294967295 comes out
    // as -1, its 32 bits taken as signed, even where long has 64 bits.
    v = 0;
    if (!numberOf(
            *this, v, [](double d) -> long { return realToLong(d); },
            // 32-bit types are taken as they are
            [](int64_t i) -> long { return int32_t(uint32_t(i)); }))
        return TVL_INV_TYPE;
    return promotes(*this, TVL_LONG);
}

TVLStatus tvlValue::getValue(unsigned long& v) const {
    v = 0;
    if (!numberOf(
            *this, v, [](double d) -> unsigned long { return realToULong(d); },
            [](int64_t i) -> unsigned long { return uint32_t(i); }))
        return TVL_INV_TYPE;
    return promotes(*this, TVL_ULONG);
}

TVLStatus tvlValue::getValue(signed char& v) const {
    // Left unset here because getValue(long&) assigns it on every path.
    long wide;
    const TVLStatus s = getValue(wide);
    // Keeps the low 8 bits and does not hold at the range's end: 300 gives 44 and 200 gives -56.
    // The status tells whether the type fits, not whether this number did.
    v = static_cast<signed char>(uint8_t(wide));
    return s != TVL_NO_ERROR ? s : promotes(*this, TVL_CHAR);
}

TVLStatus tvlValue::getValue(short& v) const {
    long wide;
    const TVLStatus s = getValue(wide);
    // The low 16 bits, taken as signed: 40000 gives -25536.
    v = short(uint16_t(wide));
    return s != TVL_NO_ERROR ? s : promotes(*this, TVL_SHORT);
}

TVLStatus tvlValue::getValue(unsigned char& v) const {
    unsigned long wide;
    const TVLStatus s = getValue(wide);
    v = static_cast<unsigned char>(wide);
    return s != TVL_NO_ERROR ? s : promotes(*this, TVL_UCHAR);
}

TVLStatus tvlValue::getValue(unsigned short& v) const {
    unsigned long wide;
    const TVLStatus s = getValue(wide);
    v = static_cast<unsigned short>(wide);
    return s != TVL_NO_ERROR ? s : promotes(*this, TVL_USHORT);
}

TVLStatus tvlValue::getValue(double& v, short scale) const {
    v = 0.0;
    // Serves both conversions. An integer of at most 32 bits fits a double without rounding.
    const auto exact = [](auto n) { return double(n); };
    if (!numberOf(*this, v, exact, exact)) return TVL_INV_TYPE;
    // On this return v keeps the number without its scale.
    if (promotes(*this, TVL_DOUBLE) != TVL_NO_ERROR) return TVL_INV_TYPE;
    // The scale is a power of ten: a stored 5 reads as 500 with scale 2 and as 0.5 with scale -1.
    // At most one of the two loops runs.
    for (short i = 0; i < scale; ++i) v *= 10.0;
    for (int i = scale; i < 0; ++i) v *= 0.1;
    return TVL_NO_ERROR;
}

TVLStatus tvlValue::getValue(float& v, short scale) const {
    double wide;
    const TVLStatus s = getValue(wide, scale);
    // Beyond the float range the result is the infinity of that sign, as IEEE narrowing gives.
    constexpr double kMax = std::numeric_limits<float>::max();
    // The range is tested before the cast, as a double beyond it has no defined float. 1e39 gives
    // infinity; NaN fails both tests and is converted as it is.
    v = wide > kMax    ? std::numeric_limits<float>::infinity()
        : wide < -kMax ? -std::numeric_limits<float>::infinity()
                       : float(wide);
    return s != TVL_NO_ERROR ? s : promotes(*this, TVL_FLOAT);
}

TVLStatus tvlValue::getValue(tvlRelTime& v) const {
    v = tvlRelTime();
    if (type_.type != TVL_RELTIME) return TVL_INV_TYPE;
    const unsigned char* b = asBinary();
    if (b == nullptr) return TVL_INV_TYPE;
    // Six bytes: signed seconds in the first four, signed milliseconds in the next two, the layout
    // that setValue stores. Both must be in place before normalize runs.
    v.seconds = int32_t(loadLe(b, 4));
    v.milliseconds = int16_t(loadLe(b + 4, 2));
    v.normalize();
    return TVL_NO_ERROR;
}

TVLStatus tvlValue::getValue(void*& v) const {
    v = nullptr;
    if (type_.type != TVL_POINTER) return TVL_INV_TYPE;
    const unsigned char* b = asBinary();
    if (b == nullptr) return TVL_INV_TYPE;
    // The pointer is stored as its bytes in memory, unlike integers, which go through loadLe.
    std::memcpy(&v, b, sizeof v);
    return TVL_NO_ERROR;
}

TVLStatus tvlValue::getValue(char* buffer, uint16_t length) const {
    if (type_.type != TVL_TEXT || buffer == nullptr || length == 0) return TVL_INV_TYPE;
    BufferGuard guard(*this);
    const unsigned char* b = asBinary();
    // One place is kept for the terminator, hence the refusal of length 0. A text of size 10 read
    // into a buffer of 5 gives 4 characters and the terminator, still with TVL_NO_ERROR.
    const uint16_t count = type_.size < length - 1 ? type_.size : uint16_t(length - 1);
    if (b != nullptr && count > 0) std::memcpy(buffer, b, count);
    buffer[b != nullptr ? count : 0] = '\0';
    return TVL_NO_ERROR;
}

TVLStatus tvlValue::getValue(unsigned char* buffer, uint16_t length) const {
    // The type is not checked: any value gives its raw bytes. No terminator is added, the buffer
    // past the copied bytes is left as it was, and the caller isn't told how many were copied.
    if (buffer == nullptr) return TVL_INV_TYPE;
    BufferGuard guard(*this);
    const unsigned char* b = asBinary();
    const uint16_t count = type_.size < length ? type_.size : length;
    if (b != nullptr && count > 0) std::memcpy(buffer, b, count);
    return TVL_NO_ERROR;
}
