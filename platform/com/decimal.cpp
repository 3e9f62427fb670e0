// DECIMAL arithmetic on the 96-bit integer, held in an unsigned 128-bit value while working.
#include "com/decimal.h"

#include <algorithm>
#include <charconv>

#include "automation_text.h"

namespace com {

namespace {

using u128 = unsigned __int128;
// Converts DECIMAL values to and from text, doubles and 64-bit integers, and compares them. A
// value is its 96-bit whole number divided by 10^scale, with the sign held apart. Text and
// incoming doubles both go through fromNumberText, which fits the digits into 96 bits by rounding
// decimals away. Every DECIMAL built here comes from make(), which never gives zero a minus sign.
constexpr u128 kMax96 = (u128(1) << 96) - 1;
constexpr uint8_t kMaxScale = 28;

u128 pow10(int n) {
    u128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

u128 mantissa(const DECIMAL& d) {
    return (u128(d.Hi32) << 64) | d.Lo64;
}

DECIMAL make(u128 m, uint8_t scale, bool negative) {
    DECIMAL d;
    d.Hi32 = uint32_t(m >> 64);
    d.Lo64 = uint64_t(m);
    d.scale = scale;
    d.sign = negative && m != 0 ? DECIMAL_NEG : 0;
    return d;
}

HRESULT fromNumberText(const detail::NumberText& n, DECIMAL* out) {
    const int64_t len = int64_t(n.digits.size());
    // len + exponent is the number of digits before the decimal point, and the 96-bit limit,
    // 79228162514264337593543950335, has 29.
    if (len + n.exponent > 29) return DISP_E_OVERFLOW;
    // Keep as many digits as the scale limit and 96 bits allow, rounding the rest away.
    int64_t keep = std::min<int64_t>({len, len + n.exponent + kMaxScale, 29});
    for (;; --keep) {
        // Each pass rounds the original digits afresh, so no value is rounded twice. The digits of
        // 8 x 10^28 + 1 at scale 28 exceed 96 bits; the next pass keeps 28 of them and gives 8 x
        // 10^27 at scale 27.
        u128 m = detail::roundedDigits(n.digits, keep);
        int64_t scale = -(n.exponent + (len - keep));
        if (scale < 0) {
            m *= pow10(int(-scale));  // fits: at most 29 digits in all
            scale = 0;
        }
        if (m <= kMax96) {
            *out = make(m, uint8_t(scale), n.negative);
            return S_OK;
        }
        // No decimals are left to give up, so the whole part itself is too large.
        if (scale == 0) return DISP_E_OVERFLOW;
    }
}

// Integer part and the fraction scaled to 28 places: an exact, comparable pair.
std::pair<u128, u128> split28(const DECIMAL& d) {
    u128 p = pow10(d.scale);
    u128 m = mantissa(d);
    // Bringing fractions to one scale makes equal values equal pairs: 1.5 and 1.50 both give {1, 5
    // x 10^27}.
    return {m / p, (m % p) * pow10(kMaxScale - d.scale)};
}

template <class T>
std::optional<T> roundToInteger(const DECIMAL& d, T lo, T hi) {
    if (d.scale > kMaxScale) return std::nullopt;
    u128 p = pow10(d.scale);
    u128 m = mantissa(d);
    u128 q = m / p, r = m % p;
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (r * 2 > p || (r * 2 == p && (q & 1) != 0)) ++q;
    // -0.4 rounds to q = 0 and then counts as non-negative, so it converts to 0 even when `lo` is
    // 0.
    bool negative = (d.sign & DECIMAL_NEG) != 0 && q != 0;
    if (negative) {
        if (q > u128(-(__int128(lo)))) return std::nullopt;
        return T(-__int128(q));
    }
    if (q > u128(hi)) return std::nullopt;
    return T(q);
}

}  // namespace

HRESULT decimalFromString(std::u16string_view text, DECIMAL* out) {
    if (out == nullptr) return E_POINTER;
    auto n = detail::parseNumberText(text);
    if (!n) return DISP_E_TYPEMISMATCH;
    return fromNumberText(*n, out);
}

std::string decimalToString(const DECIMAL& d) {
    std::string s = detail::integerText(__int128(mantissa(d)));
    if (d.scale > 0) {
        // Pads so that a digit stands before the point: 5 at scale 2 becomes "005" and then
        // "0.05".
        if (s.size() <= d.scale) s.insert(0, d.scale - s.size() + 1, '0');
        s.insert(s.size() - d.scale, ".");
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if ((d.sign & DECIMAL_NEG) != 0 && s != "0") s.insert(0, "-");
    return s;
}

DECIMAL decimalFromInt64(int64_t v) {
    // Widened before negating, because -INT64_MIN does not fit in int64_t.
    u128 m = v < 0 ? u128(-(__int128(v))) : u128(v);
    return make(m, 0, v < 0);
}

DECIMAL decimalFromUInt64(uint64_t v) {
    return make(v, 0, false);
}

HRESULT decimalFromDouble(double v, DECIMAL* out) {
    if (out == nullptr) return E_POINTER;
    // The comparison of `v` with itself fails only for NaN.
    if (!(v == v) || v > 7.9228162514264337593543950335e28 ||
        v < -7.9228162514264337593543950335e28)
        return DISP_E_OVERFLOW;
    // Fifteen digits give the short decimal form: 0.1 becomes exactly 0.1, without the tail of its
    // binary value.
    std::string text = detail::formatDouble(v, 15);
    auto n = detail::parseNumberText(std::u16string(text.begin(), text.end()));
    if (!n) return DISP_E_OVERFLOW;
    return fromNumberText(*n, out);
}

double decimalToDouble(const DECIMAL& d) {
    std::string s = decimalToString(d);
    double v = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::optional<int64_t> decimalToInt64(const DECIMAL& d) {
    return roundToInteger<int64_t>(d, INT64_MIN, INT64_MAX);
}

std::optional<uint64_t> decimalToUInt64(const DECIMAL& d) {
    return roundToInteger<uint64_t>(d, 0, UINT64_MAX);
}

int decimalCompare(const DECIMAL& a, const DECIMAL& b) {
    auto sa = split28(a), sb = split28(b);
    bool za = sa.first == 0 && sa.second == 0, zb = sb.first == 0 && sb.second == 0;
    int signA = za ? 0 : ((a.sign & DECIMAL_NEG) ? -1 : 1);
    int signB = zb ? 0 : ((b.sign & DECIMAL_NEG) ? -1 : 1);
    if (signA != signB) return signA < signB ? -1 : 1;
    if (signA == 0) return 0;
    int magnitude = sa < sb ? -1 : (sb < sa ? 1 : 0);
    // Of two negative values, the one with the larger magnitude is the smaller.
    return signA < 0 ? -magnitude : magnitude;
}

}  // namespace com
