// Number text for LCID 1033: the parse the conversions share and the "%G" form they print.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "automation_text.h"

namespace com::detail {

namespace {

// Turns number text into a sign, a string of significant digits and a power of ten, then derives
// doubles or integers from that. Staying with decimal digits lets the integer path round exactly,
// with no double in between. parseNumberText yields the NumberText that numberTextToDouble and
// numberTextToInteger take, the latter rounding through roundedDigits. integerText and
// formatDouble go the other way, from value to text.
bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

std::optional<NumberText> parseNumberText(std::u16string_view t) {
    size_t i = 0;
    const size_t n = t.size();
    auto skipSpace = [&] {
        while (i < n && isSpace(t[i])) ++i;
    };
    NumberText out;
    bool sign = false, parens = false, currency = false;
    skipSpace();
    // Leading sign, parenthesis and currency symbol, each at most once, in any order.
    for (;;) {
        if (i < n && (t[i] == u'+' || t[i] == u'-') && !sign && !parens) {
            sign = true;
            out.negative = t[i] == u'-';
            ++i;
        } else if (i < n && t[i] == u'(' && !sign && !parens) {
            parens = true;
            ++i;
        } else if (i < n && t[i] == u'$' && !currency) {
            currency = true;
            ++i;
        } else {
            break;
        }
        skipSpace();
    }
    bool anyDigit = false;
    int32_t fractionDigits = 0;
    // Whole part: digits and group separators after the first digit.
    while (i < n && (isDigit(t[i]) || (t[i] == u',' && anyDigit))) {
        if (t[i] != u',') {
            anyDigit = true;
            // Leading zeros are dropped, here and after the point, so digits stays empty for zero.
            // 1,234.50 gives digits 123450 and exponent -2; 0.05 gives digits 5 and also -2, since
            // dropped fraction zeros are still counted.
            if (!(out.digits.empty() && t[i] == u'0')) out.digits.push_back(char(t[i]));
        }
        ++i;
    }
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && isDigit(t[i])) {
            anyDigit = true;
            if (!(out.digits.empty() && t[i] == u'0')) out.digits.push_back(char(t[i]));
            ++fractionDigits;
            ++i;
        }
    }
    if (!anyDigit) return std::nullopt;
    int64_t exponent = -int64_t(fractionDigits);
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (t[j] == u'+' || t[j] == u'-')) expNegative = t[j++] == u'-';
        if (j >= n || !isDigit(t[j])) return std::nullopt;
        int64_t e = 0;
        while (j < n && isDigit(t[j])) {
            // Once e reaches 100000 further digits are consumed but not added, so a long exponent
            // cannot overflow.
            if (e < 100000) e = e * 10 + (t[j] - u'0');
            ++j;
        }
        exponent += expNegative ? -e : e;
        i = j;
    }
    skipSpace();
    if (parens) {
        if (i >= n || t[i] != u')') return std::nullopt;
        out.negative = true;
        ++i;
        skipSpace();
    } else if (!sign && i < n && (t[i] == u'+' || t[i] == u'-')) {
        out.negative = t[i] == u'-';
        ++i;
        skipSpace();
    }
    if (i != n) return std::nullopt;
    // Zero is normalised to no sign and exponent 0, whatever was written, as in -0.00 or 0e50.
    if (out.digits.empty()) {
        out.negative = false;
        exponent = 0;
    }
    out.exponent = int32_t(std::clamp<int64_t>(exponent, -1000000, 1000000));
    return out;
}

HRESULT numberTextToDouble(const NumberText& n, double* out) {
    if (n.digits.empty()) {
        *out = 0.0;
        return S_OK;
    }
    std::string text = n.digits + "e" + std::to_string(n.exponent);
    double v = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars reports both overflow and underflow this way. Digit count plus exponent tells
    // them apart: 1e400 gives 401 and fails, 1e-400 gives -399 and becomes zero.
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error.
        if (int64_t(n.digits.size()) + n.exponent > 0) return DISP_E_OVERFLOW;
        v = 0.0;
    } else if (ec != std::errc() || std::isinf(v)) {
        return DISP_E_OVERFLOW;
    }
    *out = n.negative ? -v : v;
    return S_OK;
}

// Returns the first keep digits as an integer, padded with zeros when there are fewer, and rounds
// half to even on the rest. A negative keep means a value below 0.1, which rounds to 0. The caller
// bounds keep so that the result fits.
unsigned __int128 roundedDigits(const std::string& digits, int64_t keep) {
    if (keep < 0) return 0;
    unsigned __int128 v = 0;
    for (int64_t k = 0; k < keep; ++k)
        v = v * 10 + unsigned(k < int64_t(digits.size()) ? digits[k] - '0' : 0);
    if (keep < int64_t(digits.size())) {
        const int first = digits[keep] - '0';
        const bool rest = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        // An exact half rounds up only from an odd value: with keep 1, 25 gives 2, 35 gives 4 and
        // 251 gives 3.
        if (first > 5 || (first == 5 && (rest || (v & 1) != 0))) ++v;
    }
    return v;
}

bool numberTextToInteger(const NumberText& n, __int128* out) {
    const int64_t wholeDigits = int64_t(n.digits.size()) + n.exponent;
    // Thirty digits fit well within __int128; beyond that the result is false and *out is
    // untouched.
    if (wholeDigits > 30) return false;
    const __int128 whole = __int128(roundedDigits(n.digits, wholeDigits));
    *out = n.negative ? -whole : whole;
    return true;
}

std::string integerText(__int128 v) {
    // Negating as unsigned also works for the smallest __int128, whose magnitude has no signed
    // form.
    unsigned __int128 m = v < 0 ? -(unsigned __int128)v : (unsigned __int128)v;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m != 0);
    return v < 0 ? "-" + digits : digits;
}

std::string formatDouble(double v, int significantDigits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*G", significantDigits, v);
    return buffer;
}

}  // namespace com::detail
