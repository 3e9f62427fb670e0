// VarCmp and VarBstrCmp.
//
// String order (VarBstrCmp without NORM_IGNORECASE) approximates the platform's word sort for
// US English: letters compare without regard to case first (ASCII and the Latin-1 letters),
// and only equal-but-for-case strings are then ordered, lower case first at the first
// difference ("a" < "A" < "b"). Accents, ignored punctuation and expansions of the real word
// sort are not modelled; other characters compare by code unit.
#include <cstring>

#include "com/bstr.h"
#include "com/decimal.h"
#include "com/variant.h"
#include "variant_coerce.h"
#include "vartype_info.h"

namespace {

char16_t fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
    return c;
}

HRESULT order(int c) {
    return c < 0 ? VARCMP_LT : (c > 0 ? VARCMP_GT : VARCMP_EQ);
}

template <class T>
int compareValues(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

HRESULT compareStrings(std::u16string_view a, std::u16string_view b, uint32_t flags) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t fa = fold(a[i]), fb = fold(b[i]);
        if (fa != fb) return order(compareValues(fa, fb));
    }
    if (a.size() != b.size()) return order(compareValues(a.size(), b.size()));
    if (flags & NORM_IGNORECASE) return VARCMP_EQ;
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return fold(a[i]) == a[i] ? VARCMP_LT : VARCMP_GT;  // lower first
    return VARCMP_EQ;
}

bool isIntegral(VARTYPE vt) {
    return com::isIntegerType(vt) || vt == VT_I8 || vt == VT_UI8 || vt == VT_BOOL || vt == VT_EMPTY;
}

HRESULT compareNumbers(const VARIANT& l, const VARIANT& r) {
    if (isIntegral(l.vt) && isIntegral(r.vt)) {
        __int128 a = 0, b = 0;
        com::detail::coerceToInteger(l, &a);
        com::detail::coerceToInteger(r, &b);
        return order(compareValues(a, b));
    }
    const bool exact = l.vt == VT_DECIMAL || r.vt == VT_DECIMAL || l.vt == VT_CY || r.vt == VT_CY;
    DECIMAL da, db;
    if (exact && SUCCEEDED(com::detail::coerceToDecimal(l, &da)) &&
        SUCCEEDED(com::detail::coerceToDecimal(r, &db)))
        return order(com::decimalCompare(da, db));
    double a = 0, b = 0;
    HRESULT hr = com::detail::coerceToDouble(l, &a);
    if (SUCCEEDED(hr)) hr = com::detail::coerceToDouble(r, &b);
    if (FAILED(hr)) return hr;
    return order(compareValues(a, b));
}

HRESULT comparePlain(const VARIANT& l, const VARIANT& r, uint32_t flags) {
    if (l.vt == VT_NULL || r.vt == VT_NULL) return VARCMP_NULL;
    auto comparable = [](VARTYPE vt) {
        return vt == VT_EMPTY || vt == VT_BSTR || com::detail::isNumericType(vt);
    };
    if (!comparable(l.vt) || !comparable(r.vt)) return DISP_E_TYPEMISMATCH;
    const bool lText = l.vt == VT_BSTR, rText = r.vt == VT_BSTR;
    if (lText || rText) {
        // VT_EMPTY beside a string is the empty string; a string is above every number.
        if ((lText || l.vt == VT_EMPTY) && (rText || r.vt == VT_EMPTY))
            return compareStrings(com::bstrView(lText ? l.bstrVal : nullptr),
                                  com::bstrView(rText ? r.bstrVal : nullptr), flags);
        return lText ? VARCMP_GT : VARCMP_LT;
    }
    return compareNumbers(l, r);
}

}  // namespace

HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID, uint32_t dwFlags) {
    return compareStrings(com::bstrView(bstrLeft), com::bstrView(bstrRight), dwFlags);
}

HRESULT VarCmp(const VARIANT* pvarLeft, const VARIANT* pvarRight, LCID, uint32_t dwFlags) {
    if (pvarLeft == nullptr || pvarRight == nullptr) return E_INVALIDARG;
    if (!com::detail::isValidVariantType(pvarLeft->vt) ||
        !com::detail::isValidVariantType(pvarRight->vt))
        return DISP_E_BADVARTYPE;
    // By-reference values compare by what they point at; only plain values reach the table.
    VARIANT l, r;
    VariantInit(&l);
    VariantInit(&r);
    const VARIANT* pl = pvarLeft;
    const VARIANT* pr = pvarRight;
    HRESULT hr = S_OK;
    if ((pl->vt & VT_BYREF) && !(pl->vt & VT_ARRAY) && SUCCEEDED(hr = VariantCopyInd(&l, pl)))
        pl = &l;
    if (SUCCEEDED(hr) && (pr->vt & VT_BYREF) && !(pr->vt & VT_ARRAY) &&
        SUCCEEDED(hr = VariantCopyInd(&r, pr)))
        pr = &r;
    if (SUCCEEDED(hr)) hr = comparePlain(*pl, *pr, dwFlags);
    VariantClear(&l);
    VariantClear(&r);
    return hr;
}
