// Plain VARIANT values read as integers, doubles and decimals (see variant_coerce.h).
#include "variant_coerce.h"

#include <cmath>
#include <cstring>

#include "automation_text.h"
#include "com/bstr.h"
#include "com/decimal.h"

namespace com::detail {

namespace {

// Integer types and their values; nullopt for other types.
std::optional<__int128> integerValue(const VARIANT& s) {
    // Widening to 128 bits lets one return type carry both signs: a VT_UI8 of 18446744073709551615
    // stays positive beside a VT_I8 of -1.
    switch (s.vt) {
        case VT_EMPTY:
            return 0;
        case VT_I1:
            return s.cVal;
        case VT_I2:
            return s.iVal;
        case VT_I4:
        case VT_INT:
            return s.lVal;
        case VT_I8:
            return s.llVal;
        case VT_UI1:
            return s.bVal;
        case VT_UI2:
            return s.uiVal;
        case VT_UI4:
        case VT_UINT:
            return s.ulVal;
        case VT_UI8:
            return s.ullVal;
        case VT_BOOL:
            return s.boolVal;
        default:
            return std::nullopt;
    }
}

// A currency value: a 64-bit count of ten-thousandths.
DECIMAL currencyDecimal(int64_t cy) {
    DECIMAL d = decimalFromInt64(cy);
    // decimalFromInt64 gives a whole number and the scale then moves the point, so a count of
    // 12345 becomes 1.2345 with no rounding.
    d.scale = 4;
    return d;
}

}  // namespace

// False does not mean that coercion fails: VT_EMPTY reads as 0 and VT_BSTR is parsed as text by
// the functions below.
bool isNumericType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BOOL:
        case VT_DECIMAL:
            return true;
        default:
            return false;
    }
}

HRESULT coerceToInteger(const VARIANT& s, __int128* out) {
    if (auto v = integerValue(s)) {
        *out = *v;
        return S_OK;
    }
    // Only the floating types leave the switch with a break and share the rounding and range check
    // after it; the other cases return by themselves.
    double real = 0;
    switch (s.vt) {
        case VT_R4:
            real = s.fltVal;
            break;
        case VT_R8:
            real = s.dblVal;
            break;
        case VT_DATE:
            real = s.date;
            break;
        case VT_CY:
        case VT_DECIMAL: {
            DECIMAL d = s.vt == VT_CY ? currencyDecimal(s.llVal) : s.decVal();
            if (!decimalIsValid(d)) return E_INVALIDARG;
            // The signed reading comes first because it covers the negatives; the unsigned one
            // then catches 2^63 to 2^64 - 1, such as 10000000000000000000. What fits neither is an
            // overflow.
            if (auto v = decimalToInt64(d)) {
                *out = *v;
            } else if (auto u = decimalToUInt64(d)) {
                *out = *u;
            } else {
                return DISP_E_OVERFLOW;
            }
            return S_OK;
        }
        case VT_BSTR: {
            auto n = parseNumberText(bstrView(s.bstrVal));
            if (!n) return DISP_E_TYPEMISMATCH;
            return numberTextToInteger(*n, out) ? S_OK : DISP_E_OVERFLOW;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    // Half to even under the default rounding mode; beyond 2^64 no target holds it.
    const double r = std::nearbyint(real);
    // Written as a negated range so that a NaN, which fails every ordered comparison, ends here as
    // an overflow too; the cast below is undefined for it.
    if (!(r > -18446744073709551616.0 && r < 18446744073709551616.0)) return DISP_E_OVERFLOW;
    *out = __int128(r);
    return S_OK;
}

HRESULT coerceToDouble(const VARIANT& s, double* out) {
    // Integers beyond 2^53 may lose their low digits here: 9007199254740993 becomes
    // 9007199254740992.
    if (auto v = integerValue(s)) {
        *out = double(*v);
        return S_OK;
    }
    switch (s.vt) {
        case VT_R4:
            *out = s.fltVal;
            return S_OK;
        case VT_R8:
            *out = s.dblVal;
            return S_OK;
        case VT_DATE:
            *out = s.date;
            return S_OK;
        case VT_CY:
            *out = decimalToDouble(currencyDecimal(s.llVal));
            return S_OK;
        case VT_DECIMAL:
            if (!decimalIsValid(s.decVal())) return E_INVALIDARG;
            *out = decimalToDouble(s.decVal());
            return S_OK;
        case VT_BSTR: {
            auto n = parseNumberText(bstrView(s.bstrVal));
            if (!n) return DISP_E_TYPEMISMATCH;
            return numberTextToDouble(*n, out);
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT coerceToDecimal(const VARIANT& s, DECIMAL* out) {
    switch (s.vt) {
        // Has its own case because the default branch casts to int64_t, which would turn
        // 18446744073709551615 into -1.
        case VT_UI8:
            *out = decimalFromUInt64(s.ullVal);
            return S_OK;
        // 0.1f widened to double is about 0.10000000149, so converting that double directly would
        // carry the extra digits into the decimal; seven digits bring back 0.1.
        case VT_R4: {
            // Through the float's own 7 significant digits.
            std::string text = formatDouble(s.fltVal, 7);
            // Infinity and NaN stop here, so their text never reaches the parser.
            if (!std::isfinite(s.fltVal)) return DISP_E_OVERFLOW;
            return decimalFromString(std::u16string(text.begin(), text.end()), out);
        }
        case VT_R8:
            return decimalFromDouble(s.dblVal, out);
        case VT_DATE:
            return decimalFromDouble(s.date, out);
        case VT_CY:
            *out = currencyDecimal(s.llVal);
            return S_OK;
        case VT_DECIMAL:
            if (!decimalIsValid(s.decVal())) return E_INVALIDARG;
            *out = s.decVal();
            return S_OK;
        case VT_BSTR:
            return decimalFromString(bstrView(s.bstrVal), out);
        default:
            // The integer types left for this branch all fit in int64_t, so the cast loses
            // nothing. Types integerValue does not know, VT_NULL among them, are a mismatch.
            if (auto v = integerValue(s)) {
                *out = decimalFromInt64(int64_t(*v));
                return S_OK;
            }
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace com::detail
