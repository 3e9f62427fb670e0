// VARIANT handling: init, clear, deep copy, type conversion and comparison, with the
// platform's names (ported code calls them by name), and the RAII owner com::Variant.
//
// Ownership: a VARIANT owns its BSTR, its array and one reference on its interface, unless it
// is VT_BYREF, in which case it owns nothing. VariantClear releases what it owns and leaves
// VT_EMPTY. VariantCopy clears the destination first, then copies deeply (BSTR duplicated,
// arrays copied element by element, interfaces AddRef'd); a VT_BYREF source is copied as the
// reference itself. VariantCopyInd copies the referenced value instead.
//
// Conversions follow the platform's rules for US English (LCID 1033) whatever LCID is given;
// see variant_change_type.cpp for the exact table and its simplifications.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/automation.h"

// VariantChangeType(Ex) flags.
constexpr uint16_t VARIANT_NOVALUEPROP = 0x01;
constexpr uint16_t VARIANT_ALPHABOOL = 0x02;
constexpr uint16_t VARIANT_NOUSEROVERRIDE = 0x04;
constexpr uint16_t VARIANT_CALENDAR_HIJRI = 0x08;
constexpr uint16_t VARIANT_LOCALBOOL = 0x10;

// VarCmp / VarBstrCmp results (returned as the HRESULT) and flags.
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
constexpr uint32_t NORM_IGNORECASE = 0x00000001;

void VariantInit(VARIANT* pvarg);
// E_INVALIDARG for null; DISP_E_BADVARTYPE for a type code the runtime does not know (the
// variant is then left as it was).
HRESULT VariantClear(VARIANT* pvarg);
HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc);
// `pvargDest` may equal `pvarSrc` (in-place conversion). On failure the destination is left
// unchanged. Converting to VT_EMPTY or the source's own type copies.
HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, uint16_t wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID lcid, uint16_t wFlags,
                            VARTYPE vt);

// Compares two variants: VARCMP_LT/EQ/GT, VARCMP_NULL when either is VT_NULL, or an error
// (DISP_E_TYPEMISMATCH for arrays, objects and VT_ERROR; DISP_E_BADVARTYPE for an unknown
// type). Numbers, booleans and dates compare by value across types (VT_EMPTY counts as 0);
// two strings (VT_EMPTY counting as "") compare as VarBstrCmp does; a string is greater than
// any number. By-reference values are compared by what they point at.
HRESULT VarCmp(const VARIANT* pvarLeft, const VARIANT* pvarRight, LCID lcid, uint32_t dwFlags);
// Compares two BSTRs: null equals empty; NORM_IGNORECASE folds case. Without flags the order is
// the locale's word order for 1033 simplified to: case-insensitive first, then lower case before
// upper case at the first differing letter.
HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, uint32_t dwFlags);

namespace com {

// True for VT_I1, VT_I2, VT_I4, VT_UI1, VT_UI2, VT_UI4, VT_INT, VT_UINT (not by reference).
bool isIntegerType(VARTYPE vt);

// Owns one VARIANT (VT_EMPTY by default). Copy is a deep copy (VariantCopy); a failed copy
// leaves VT_ERROR with the failing HRESULT, so a copy never throws.
class Variant {
  public:
    Variant() { VariantInit(&v_); }
    Variant(int32_t value);     // VT_I4
    Variant(int16_t value);     // VT_I2
    Variant(uint8_t value);     // VT_UI1
    Variant(uint32_t value);    // VT_UI4
    Variant(double value);      // VT_R8
    Variant(bool value);        // VT_BOOL (VARIANT_TRUE / VARIANT_FALSE)
    Variant(const char* ansi);  // VT_BSTR from Windows-1252 text (null: VT_BSTR null)
    Variant(std::string_view ansi);
    Variant(const std::string& ansi) : Variant(std::string_view(ansi)) {}
    Variant(const char16_t* text);  // VT_BSTR (null: VT_BSTR null)
    Variant(std::u16string_view text);
    Variant(IUnknown* unk);    // VT_UNKNOWN, AddRef'd (null allowed)
    Variant(IDispatch* disp);  // VT_DISPATCH, AddRef'd (null allowed)
    // A copy of any VARIANT (VariantCopy).
    explicit Variant(const VARIANT& v);

    static Variant null();              // VT_NULL
    static Variant error(SCODE scode);  // VT_ERROR
    static Variant missing();           // VT_ERROR DISP_E_PARAMNOTFOUND: an omitted argument
    static Variant date(DATE d);        // VT_DATE
    static Variant decimal(const DECIMAL& d);
    static Variant withBool(VARIANT_BOOL b);
    // Takes ownership of `array` as VT_ARRAY | its element type.
    static Variant fromArray(SAFEARRAY* array);

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() { VariantClear(&v_); }

    void clear() { VariantClear(&v_); }
    // Clears the value and hands out the record for an out-parameter.
    VARIANT* out() {
        VariantClear(&v_);
        return &v_;
    }
    VARIANT* ptr() { return &v_; }
    const VARIANT& get() const { return v_; }
    VARTYPE vt() const { return v_.vt; }

    // Takes over `v` (which is left VT_EMPTY), clearing the current value.
    void attach(VARIANT& v);
    // Moves the value out into `dest` (not cleared first; it must not own anything); this
    // Variant is left VT_EMPTY. For [out, retval] VARIANT* results.
    void detach(VARIANT* dest);
    // Copies the value into `dest` (VariantCopy; `dest` is cleared first).
    HRESULT copyTo(VARIANT* dest) const { return VariantCopy(dest, &v_); }

    HRESULT changeType(VARTYPE vt, uint16_t flags = 0);

  private:
    VARIANT v_;
};

}  // namespace com
