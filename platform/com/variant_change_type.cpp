// VariantChangeType(Ex): conversions between the VARIANT types under the US English rules
// (LCID 1033), whatever LCID the caller passes; the components only ever ask for 1033 or the
// user default, which is US English here.
//
// Table (source -> target):
//  - VT_EMPTY -> numbers 0, VT_BOOL false, VT_DATE 0, VT_BSTR "" (an allocated empty string),
//    VT_NULL; VT_NULL -> only VT_NULL / VT_EMPTY, else DISP_E_TYPEMISMATCH.
//  - numbers <-> numbers by value; reals, dates and decimals to integers round half to even;
//    out of range -> DISP_E_OVERFLOW. VARIANT_TRUE is -1 (all ones for unsigned targets).
//  - text -> number/date/bool: parsed as automation_text.h describes; "True"/"False" (any case)
//    for VT_BOOL; unparsable -> DISP_E_TYPEMISMATCH.
//  - number -> text: integers in decimal, VT_R8 with 15 and VT_R4 with 7 significant digits
//    ("1.5", "0.1", "1E+20"); VT_BOOL "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL or
//    VARIANT_LOCALBOOL; VT_DATE "M/D/YYYY h:mm:ss AM".
//  - VT_ERROR converts to nothing else; arrays only to their own type.
//  - VT_UNKNOWN <-> VT_DISPATCH through QueryInterface (a failure is its HRESULT). An object to a
//    plain type reads its default property (DISPID_VALUE) unless VARIANT_NOVALUEPROP is given;
//    no IDispatch or a failing Invoke is DISP_E_TYPEMISMATCH.
//  - VT_CY is read as a source; no conversion produces it (DISP_E_TYPEMISMATCH).
// By-reference sources are read through their reference. On failure the destination is
// unchanged.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "automation_text.h"
#include "com/bstr.h"
#include "com/decimal.h"
#include "com/variant.h"
#include "variant_coerce.h"
#include "vartype_info.h"

namespace {

using com::detail::coerceToDecimal;
using com::detail::coerceToDouble;
using com::detail::coerceToInteger;

struct IntRange {
    __int128 lo, hi;
};

std::optional<IntRange> integerRange(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
            return IntRange{INT8_MIN, INT8_MAX};
        case VT_I2:
            return IntRange{INT16_MIN, INT16_MAX};
        case VT_I4:
        case VT_INT:
            return IntRange{INT32_MIN, INT32_MAX};
        case VT_I8:
            return IntRange{INT64_MIN, INT64_MAX};
        case VT_UI1:
            return IntRange{0, UINT8_MAX};
        case VT_UI2:
            return IntRange{0, UINT16_MAX};
        case VT_UI4:
        case VT_UINT:
            return IntRange{0, UINT32_MAX};
        case VT_UI8:
            return IntRange{0, UINT64_MAX};
        default:
            return std::nullopt;
    }
}

void storeInteger(VARIANT& r, VARTYPE vt, __int128 v) {
    switch (vt) {
        case VT_I1:
            r.cVal = int8_t(v);
            break;
        case VT_I2:
            r.iVal = int16_t(v);
            break;
        case VT_I4:
        case VT_INT:
            r.lVal = int32_t(v);
            break;
        case VT_I8:
            r.llVal = int64_t(v);
            break;
        case VT_UI1:
            r.bVal = uint8_t(v);
            break;
        case VT_UI2:
            r.uiVal = uint16_t(v);
            break;
        case VT_UI4:
        case VT_UINT:
            r.ulVal = uint32_t(v);
            break;
        default:
            r.ullVal = uint64_t(v);
            break;
    }
}

bool equalsNoCase(std::u16string_view text, std::u16string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? char16_t(text[i] + 32) : text[i];
        if (c != word[i]) return false;
    }
    return true;
}

std::u16string_view trimmed(std::u16string_view t) {
    while (!t.empty() && (t.front() == u' ' || t.front() == u'\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == u' ' || t.back() == u'\t')) t.remove_suffix(1);
    return t;
}

HRESULT toBool(const VARIANT& s, VARIANT_BOOL* out) {
    if (s.vt == VT_BSTR) {
        std::u16string_view t = trimmed(com::bstrView(s.bstrVal));
        if (equalsNoCase(t, u"true")) {
            *out = VARIANT_TRUE;
            return S_OK;
        }
        if (equalsNoCase(t, u"false")) {
            *out = VARIANT_FALSE;
            return S_OK;
        }
        auto n = com::detail::parseNumberText(t);
        if (!n) return DISP_E_TYPEMISMATCH;
        *out = n->digits.empty() ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    if (s.vt == VT_DECIMAL || s.vt == VT_CY) {
        DECIMAL d;
        HRESULT hr = coerceToDecimal(s, &d);
        if (FAILED(hr)) return hr;
        *out = com::decimalCompare(d, DECIMAL{}) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    double v = 0;
    HRESULT hr = coerceToDouble(s, &v);
    if (FAILED(hr)) return hr;
    *out = v != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT toText(const VARIANT& s, uint16_t flags, std::string* out) {
    switch (s.vt) {
        case VT_EMPTY:
            out->clear();
            return S_OK;
        case VT_R4:
            *out = com::detail::formatDouble(s.fltVal, 7);
            return S_OK;
        case VT_R8:
            *out = com::detail::formatDouble(s.dblVal, 15);
            return S_OK;
        case VT_BOOL:
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
                *out = s.boolVal ? "True" : "False";
            else
                *out = s.boolVal ? "-1" : "0";
            return S_OK;
        case VT_DATE:
            *out = com::detail::formatDateText(s.date);
            return out->empty() ? DISP_E_OVERFLOW : S_OK;
        case VT_CY:
        case VT_DECIMAL: {
            DECIMAL d;
            HRESULT hr = coerceToDecimal(s, &d);
            if (FAILED(hr)) return hr;
            *out = com::decimalToString(d);
            return S_OK;
        }
        default: {
            if (!com::isIntegerType(s.vt) && s.vt != VT_I8 && s.vt != VT_UI8)
                return DISP_E_TYPEMISMATCH;
            __int128 v = 0;
            coerceToInteger(s, &v);
            *out = com::detail::integerText(v);
            return S_OK;
        }
    }
}

HRESULT toDate(const VARIANT& s, DATE* out) {
    if (s.vt == VT_BSTR) return com::detail::parseDateText(com::bstrView(s.bstrVal), out);
    double v = 0;
    HRESULT hr = coerceToDouble(s, &v);
    if (FAILED(hr)) return hr;
    if (!(v > -657435.0 && v < 2958466.0)) return DISP_E_OVERFLOW;
    *out = v;
    return S_OK;
}

// Converts a plain (not by-reference) value to a plain target type into `r` (VT_EMPTY).
HRESULT convertValue(const VARIANT& s, LCID lcid, uint16_t flags, VARTYPE vt, VARIANT& r,
                     bool allowValueProperty);

// An object's default property, read through IDispatch and converted in turn.
HRESULT convertObject(const VARIANT& s, LCID lcid, uint16_t flags, VARTYPE vt, VARIANT& r,
                      bool allowValueProperty) {
    if (s.punkVal == nullptr || (flags & VARIANT_NOVALUEPROP) || !allowValueProperty)
        return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    if (FAILED(s.punkVal->QueryInterface(iidOf<IDispatch>(), reinterpret_cast<void**>(&disp))) ||
        disp == nullptr)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = disp->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value,
                              nullptr, nullptr);
    disp->Release();
    if (FAILED(hr)) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    VARIANT plain;
    VariantInit(&plain);
    hr = VariantCopyInd(&plain, &value);
    VariantClear(&value);
    if (SUCCEEDED(hr)) hr = convertValue(plain, lcid, flags, vt, r, false);
    VariantClear(&plain);
    return hr;
}

HRESULT convertValue(const VARIANT& s, LCID lcid, uint16_t flags, VARTYPE vt, VARIANT& r,
                     bool allowValueProperty) {
    if (vt == s.vt) return VariantCopy(&r, &s);
    if (vt == VT_EMPTY) return S_OK;
    if ((s.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    const bool sourceIsObject = s.vt == VT_UNKNOWN || s.vt == VT_DISPATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (!sourceIsObject) return DISP_E_TYPEMISMATCH;
        IUnknown* p = nullptr;
        if (s.punkVal != nullptr) {
            const GUID& iid = vt == VT_DISPATCH ? iidOf<IDispatch>() : iidOf<IUnknown>();
            HRESULT hr = s.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&p));
            if (FAILED(hr)) return hr;
        }
        r.punkVal = p;
        r.vt = vt;
        return S_OK;
    }
    if (sourceIsObject) return convertObject(s, lcid, flags, vt, r, allowValueProperty);
    if (s.vt == VT_NULL || s.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
    if (vt == VT_NULL) {
        if (s.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        r.vt = VT_NULL;
        return S_OK;
    }

    HRESULT hr = S_OK;
    if (auto range = integerRange(vt)) {
        __int128 v = 0;
        if (s.vt == VT_BOOL && range->lo == 0)
            v = s.boolVal ? range->hi : 0;
        else if (FAILED(hr = coerceToInteger(s, &v)))
            return hr;
        if (v < range->lo || v > range->hi) return DISP_E_OVERFLOW;
        storeInteger(r, vt, v);
        r.vt = vt;
        return S_OK;
    }
    switch (vt) {
        case VT_R8:
        case VT_R4: {
            double v = 0;
            if (FAILED(hr = coerceToDouble(s, &v))) return hr;
            if (vt == VT_R4) {
                if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return DISP_E_OVERFLOW;
                r.fltVal = float(v);
            } else {
                r.dblVal = v;
            }
            break;
        }
        case VT_BOOL:
            hr = toBool(s, &r.boolVal);
            break;
        case VT_DATE:
            hr = toDate(s, &r.date);
            break;
        case VT_DECIMAL: {
            DECIMAL d;
            if (FAILED(hr = coerceToDecimal(s, &d))) return hr;
            r.decVal() = d;
            break;
        }
        case VT_BSTR: {
            std::string text;
            if (FAILED(hr = toText(s, flags, &text))) return hr;
            r.bstrVal = com::bstrFromAnsi(text);
            if (r.bstrVal == nullptr) return E_OUTOFMEMORY;
            break;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    r.vt = vt;
    return S_OK;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID lcid, uint16_t wFlags,
                            VARTYPE vt) {
    if (pvarSrc == nullptr) return E_INVALIDARG;
    if (pvargDest == nullptr) return E_POINTER;
    if (!com::detail::isValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
    if ((vt & VT_BYREF) ||
        (vt != VT_NULL && vt != VT_EMPTY && !com::detail::isValidVariantType(vt)))
        return DISP_E_BADVARTYPE;
    // The source as a plain value; the result is built aside so that a failure, or a
    // destination that is the source, leaves everything consistent.
    VARIANT plain;
    VariantInit(&plain);
    HRESULT hr = VariantCopyInd(&plain, pvarSrc);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    hr = convertValue(plain, lcid, wFlags, vt, result, true);
    VariantClear(&plain);
    if (SUCCEEDED(hr)) hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    std::memcpy(static_cast<void*>(pvargDest), &result, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, uint16_t wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
