// VARIANT life cycle: init, clear, deep copy, copy through a reference, and com::Variant.
#include "com/variant.h"

#include <cstring>

#include "com/bstr.h"
#include "com/safearray.h"
#include "vartype_info.h"

namespace com::detail {

// Zero means the type has no fixed-size value. The result serves both as a validity test and as a
// byte count for copying, so a type added here also becomes acceptable to isValidVariantType.
uint32_t elementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_R8:
        case VT_DATE:
        case VT_CY:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        default:
            return 0;
    }
}

// VT_VARIANT is valid only behind VT_BYREF or VT_ARRAY, since a VARIANT cannot hold another one
// inline. VT_EMPTY and VT_NULL are valid only bare: VT_BYREF | VT_NULL reaches the last line,
// where elementSize gives 0, and is refused.
bool isValidVariantType(VARTYPE vt) {
    if (vt & ~(VT_ARRAY | VT_BYREF | VT_TYPEMASK)) return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    if ((vt & (VT_ARRAY | VT_BYREF)) == 0)
        return base == VT_EMPTY || base == VT_NULL ||
               (base != VT_VARIANT && elementSize(base) != 0);
    return elementSize(base) != 0;
}

}  // namespace com::detail

namespace {

// Copies the value of a by-reference variant into `dest` (which owns nothing yet).
HRESULT copyReferenced(VARIANT* dest, const VARIANT* src) {
    const VARTYPE base = src->vt & ~VT_BYREF;
    if (src->byref == nullptr) return E_INVALIDARG;
    if (base == VT_VARIANT) {
        // Only one level of indirection is followed. VariantCopy would copy an inner reference as
        // a reference, and the result would not be a plain value.
        if (src->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
        return VariantCopy(dest, src->pvarVal);
    }
    // A borrowed view of the referenced data: it shares the owner's pointers, so it must not be
    // cleared here.
    VARIANT value;
    VariantInit(&value);
    // Arrays are tested first because elementSize knows no type with the VT_ARRAY bit and would
    // return 0, copying nothing.
    if (base & VT_ARRAY) {
        value.parray = *src->pparray;
    } else if (base == VT_DECIMAL) {
        value.decVal() = *src->pdecVal;
    } else {
        // The union members share one address, so copying the element's width fills the right
        // member; a VT_I2 moves 2 bytes and the rest stays zero.
        std::memcpy(&value.llVal, src->byref, com::detail::elementSize(base));
    }
    value.vt = base;
    return VariantCopy(dest, &value);  // deep: BSTR, array, interface reference
}

}  // namespace

void VariantInit(VARIANT* pvarg) {
    if (pvarg == nullptr) return;
    std::memset(static_cast<void*>(pvarg), 0, sizeof(VARIANT));
    pvarg->vt = VT_EMPTY;
}

// Reads vt to decide what to free, so the variant must have been initialised. A by-reference
// variant owns nothing and is merely reset. On failure the variant keeps its contents.
HRESULT VariantClear(VARIANT* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    if (!com::detail::isValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
    if ((pvarg->vt & VT_BYREF) == 0) {
        if (pvarg->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr)) return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) &&
                   pvarg->punkVal != nullptr) {
            pvarg->punkVal->Release();
        }
    }
    // Resetting to VT_EMPTY makes a second clear harmless.
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    // Must come before the clear below, which would otherwise free the value about to be copied.
    if (pvargDest == pvargSrc) return S_OK;
    if (!com::detail::isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;
    // Starts as a bitwise copy, then replaces whatever the source owns with a duplicate or an
    // added reference. By-reference sources keep the same pointer. A failure from here on leaves
    // the destination VT_EMPTY, as it has already been cleared.
    VARIANT copy;
    std::memcpy(static_cast<void*>(&copy), pvargSrc, sizeof(VARIANT));
    const VARTYPE vt = pvargSrc->vt;
    if ((vt & VT_BYREF) == 0) {
        if (vt & VT_ARRAY) {
            hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR && pvargSrc->bstrVal != nullptr) {
            // Copying by byte length preserves embedded nulls and odd-length binary strings.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(pvargSrc->bstrVal),
                                                 SysStringByteLen(pvargSrc->bstrVal));
            if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvargSrc->punkVal != nullptr) {
            pvargSrc->punkVal->AddRef();
        }
    }
    std::memcpy(static_cast<void*>(pvargDest), &copy, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc) {
    if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    if ((pvargSrc->vt & VT_BYREF) == 0) return VariantCopy(pvarDest, pvargSrc);
    if (!com::detail::isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    // Built aside first: the destination may be the source itself.
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = copyReferenced(&value, pvargSrc);
    if (FAILED(hr)) return hr;
    // When both are the same variant, it is by-reference here and owns nothing, so overwriting it
    // leaks nothing.
    if (pvarDest != pvargSrc) {
        hr = VariantClear(pvarDest);
        if (FAILED(hr)) {
            VariantClear(&value);
            return hr;
        }
    }
    // Ownership moves to the destination bit by bit, so `value` must not be cleared afterwards.
    std::memcpy(static_cast<void*>(pvarDest), &value, sizeof(VARIANT));
    return S_OK;
}

namespace com {

// The 64-bit types and VT_BOOL are left out; callers that accept them test for them separately.
bool isIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

Variant::Variant(int32_t value) : Variant() {
    v_.vt = VT_I4;
    v_.lVal = value;
}
Variant::Variant(int16_t value) : Variant() {
    v_.vt = VT_I2;
    v_.iVal = value;
}
Variant::Variant(uint8_t value) : Variant() {
    v_.vt = VT_UI1;
    v_.bVal = value;
}
Variant::Variant(uint32_t value) : Variant() {
    v_.vt = VT_UI4;
    v_.ulVal = value;
}
Variant::Variant(double value) : Variant() {
    v_.vt = VT_R8;
    v_.dblVal = value;
}
Variant::Variant(bool value) : Variant() {
    v_.vt = VT_BOOL;
    v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
// A null pointer gives a VT_BSTR holding a null string, not VT_EMPTY.
Variant::Variant(const char* ansi) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = ansi == nullptr ? nullptr : bstrFromAnsi(ansi);
}
Variant::Variant(std::string_view ansi) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = bstrFromAnsi(ansi);
}
Variant::Variant(const char16_t* text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocString(text);
}
Variant::Variant(std::u16string_view text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = bstrFromUtf16(text);
}
// Takes a reference of its own, balanced by the Release in VariantClear; the caller keeps theirs.
Variant::Variant(IUnknown* unk) : Variant() {
    v_.vt = VT_UNKNOWN;
    v_.punkVal = unk;
    if (unk != nullptr) unk->AddRef();
}
Variant::Variant(IDispatch* disp) : Variant() {
    v_.vt = VT_DISPATCH;
    v_.pdispVal = disp;
    if (disp != nullptr) disp->AddRef();
}

// A constructor has no HRESULT to return, so a failed copy shows up as a VT_ERROR variant carrying
// the code. By-reference values stay by-reference.
Variant::Variant(const VARIANT& v) : Variant() {
    HRESULT hr = VariantCopy(&v_, &v);
    if (FAILED(hr)) *this = error(hr);
}

Variant Variant::null() {
    Variant v;
    v.v_.vt = VT_NULL;
    return v;
}

Variant Variant::error(SCODE scode) {
    Variant v;
    v.v_.vt = VT_ERROR;
    v.v_.scode = scode;
    return v;
}

// VT_ERROR with this code is the Automation convention for an omitted optional argument.
Variant Variant::missing() {
    return error(DISP_E_PARAMNOTFOUND);
}

Variant Variant::date(DATE d) {
    Variant v;
    v.v_.vt = VT_DATE;
    v.v_.date = d;
    return v;
}

Variant Variant::decimal(const DECIMAL& d) {
    Variant v;
    // The value goes in before the tag because a DECIMAL overlays the whole VARIANT, including vt;
    // the reverse order would lose the tag.
    v.v_.decVal() = d;
    v.v_.vt = VT_DECIMAL;
    return v;
}

// Stores the value as given, so a 1 stays 1 and is not turned into VARIANT_TRUE (-1).
Variant Variant::withBool(VARIANT_BOOL b) {
    Variant v;
    v.v_.vt = VT_BOOL;
    v.v_.boolVal = b;
    return v;
}

// Takes ownership of the array even on failure: one whose element type cannot be read is destroyed
// and an E_INVALIDARG error variant returned. Otherwise the tag combines both parts, so VT_I4
// elements give VT_ARRAY | VT_I4.
Variant Variant::fromArray(SAFEARRAY* array) {
    Variant v;
    VARTYPE vt = VT_EMPTY;
    if (array == nullptr || FAILED(SafeArrayGetVartype(array, &vt))) {
        SafeArrayDestroy(array);
        return error(E_INVALIDARG);
    }
    v.v_.vt = VT_ARRAY | vt;
    v.v_.parray = array;
    return v;
}

Variant::Variant(const Variant& other) : Variant(other.v_) {}

Variant::Variant(Variant&& other) noexcept : Variant() {
    std::memcpy(static_cast<void*>(&v_), &other.v_, sizeof(VARIANT));
    // Emptying the source leaves a single owner; without it both variants would release the same
    // resource.
    VariantInit(&other.v_);
}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        // The copy is made before the old value is released, then moved in.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        VariantClear(&v_);
        std::memcpy(static_cast<void*>(&v_), &other.v_, sizeof(VARIANT));
        VariantInit(&other.v_);
    }
    return *this;
}

void Variant::attach(VARIANT& v) {
    if (&v == &v_) return;
    VariantClear(&v_);
    std::memcpy(static_cast<void*>(&v_), &v, sizeof(VARIANT));
    VariantInit(&v);
}

// Hands ownership to `dest`, which is overwritten without being cleared, so it must not own
// anything beforehand.
void Variant::detach(VARIANT* dest) {
    if (dest == nullptr) return;
    std::memcpy(static_cast<void*>(dest), &v_, sizeof(VARIANT));
    VariantInit(&v_);
}

// Converting in place works because VariantChangeTypeEx builds its result aside; if the conversion
// fails, the old value remains.
HRESULT Variant::changeType(VARTYPE vt, uint16_t flags) {
    return VariantChangeType(&v_, &v_, flags, vt);
}

}  // namespace com
