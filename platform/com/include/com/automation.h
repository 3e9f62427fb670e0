// Automation types: BSTR, VARIANT, SAFEARRAY, DATE, DECIMAL, and the IDispatch interface with
// its call records. Field layouts follow the platform's definitions where the components
// depend on them (the VT codes, a BSTR's length prefix, SAFEARRAY bounds); pointers are native.
#pragma once

#include <cstdint>

#include "com/unknown.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A length-prefixed UTF-16 string: the 32-bit byte length sits just before the first
// character, the text is followed by a U+0000, and it may itself hold U+0000. A null BSTR
// is an empty string to every reader but differs from an allocated empty one.
using BSTR = OLECHAR*;

using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

using DATE = double;  // days since 1899-12-30, time as the fraction
using SCODE = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = DISPID;
using VARTYPE = uint16_t;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct DECIMAL {
    uint16_t wReserved = 0;
    uint8_t scale = 0;  // power of ten dividing the 96-bit integer, 0..28
    uint8_t sign = 0;   // 0x80 when negative
    uint32_t Hi32 = 0;
    uint64_t Lo64 = 0;
};
constexpr uint8_t DECIMAL_NEG = 0x80;

struct SAFEARRAYBOUND {
    uint32_t cElements = 0;
    int32_t lLbound = 0;
};

struct SAFEARRAY {
    uint16_t cDims = 0;
    uint16_t fFeatures = 0;
    uint32_t cbElements = 0;
    uint32_t cLocks = 0;
    void* pvData = nullptr;
    VARTYPE vt = VT_EMPTY;  // element type, kept here rather than in a hidden prefix
    // Dimension records in the platform's order: rgsabound[0] is the rightmost (last) index.
    SAFEARRAYBOUND rgsabound[3];
};

struct IDispatch;
struct IRecordInfo;

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t wReserved1 = 0;
    uint16_t wReserved2 = 0;
    uint16_t wReserved3 = 0;
    union {
        int64_t llVal;
        uint64_t ullVal;
        int32_t lVal;
        uint8_t bVal;
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        uint8_t* pbVal;
        int16_t* piVal;
        int32_t* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        int8_t cVal;
        uint16_t uiVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        DECIMAL* pdecVal;
        int8_t* pcVal;
        uint16_t* puiVal;
        uint32_t* pulVal;
        int32_t* pintVal;
        uint32_t* puintVal;
    };
    // A VT_DECIMAL variant keeps its value here, over the whole record as the platform does;
    // decVal.wReserved overlays vt, so writers set vt after the value.
    DECIMAL& decVal() { return *reinterpret_cast<DECIMAL*>(this); }
    const DECIMAL& decVal() const { return *reinterpret_cast<const DECIMAL*>(this); }
};
static_assert(sizeof(DECIMAL) == 16 && sizeof(VARIANT) >= 16);
using VARIANTARG = VARIANT;

struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;  // arguments in reverse order
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
    uint16_t wCode = 0;
    uint16_t wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    uint32_t dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr uint16_t DISPATCH_METHOD = 0x1;
constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LCID_ENGLISH_US = 1033;

// Type information is not modelled: GetTypeInfo answers E_NOTIMPL and GetTypeInfoCount 0.
struct ITypeInfo;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(uint32_t* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, uint32_t cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           uint32_t* puArgErr) = 0;

protected:
    ~IDispatch() = default;
};
KAVO_DECLARE_IID(IDispatch, "00020400-0000-0000-C000-000000000046");
