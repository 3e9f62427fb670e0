// SAFEARRAY: 1- to 3-dimensional arrays with per-dimension lower bounds and a lock count,
// with the platform's names (ported code calls them by name), plus a RAII holder and helpers
// for the byte arrays (VT_ARRAY | VT_UI1) that the components pass around.
//
// Indices and bounds are given left to right, as the caller writes them (a[i][j] -> {i, j});
// the descriptor stores them in the platform's order, rgsabound[0] being the last dimension,
// and the data is laid out with the first index varying fastest.
//
// Element ownership: an array of VT_BSTR, VT_VARIANT, VT_UNKNOWN or VT_DISPATCH owns its
// elements; SafeArrayDestroy frees them, SafeArrayCopy copies them deeply. GetElement hands
// out copies; PutElement stores copies. As on the platform, PutElement takes the BSTR or
// interface pointer itself for those element types (pv is the value, not its address), and a
// pointer to the value for every other type. GetElement overwrites what `pv` points at without
// freeing it (pass an empty BSTR, interface pointer or VARIANT).
//
// Errors: E_INVALIDARG for a null array or argument, E_POINTER for a null out pointer,
// DISP_E_BADINDEX for an index or dimension out of range, DISP_E_ARRAYISLOCKED for destroying or
// resizing a locked array, E_UNEXPECTED for unlocking an unlocked array.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "com/automation.h"

// fFeatures bits.
constexpr uint16_t FADF_AUTO = 0x0001;
constexpr uint16_t FADF_STATIC = 0x0002;
constexpr uint16_t FADF_EMBEDDED = 0x0004;
constexpr uint16_t FADF_FIXEDSIZE = 0x0010;
constexpr uint16_t FADF_RECORD = 0x0020;
constexpr uint16_t FADF_HAVEIID = 0x0040;
constexpr uint16_t FADF_HAVEVARTYPE = 0x0080;
constexpr uint16_t FADF_BSTR = 0x0100;
constexpr uint16_t FADF_UNKNOWN = 0x0200;
constexpr uint16_t FADF_DISPATCH = 0x0400;
constexpr uint16_t FADF_VARIANT = 0x0800;

// A zero-filled array; null for an element type that cannot be held, 0 or more than 3
// dimensions, or when out of memory. `rgsabound` lists the dimensions left to right.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);  // null: S_OK
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and hands out its data.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const int32_t* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const int32_t* rgIndices, void* pv);
// The address of an element (no copy, no lock).
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const int32_t* rgIndices, void** ppvData);
// nDim is 1-based, counted left to right.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, uint32_t nDim, int32_t* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, uint32_t nDim, int32_t* plUbound);
uint32_t SafeArrayGetDim(SAFEARRAY* psa);       // 0 for null
uint32_t SafeArrayGetElemsize(SAFEARRAY* psa);  // 0 for null
// The element type; E_INVALIDARG when the array does not carry one (created elsewhere with
// no FADF_HAVEVARTYPE / FADF_BSTR / FADF_UNKNOWN / FADF_DISPATCH / FADF_VARIANT flag).
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Changes the last (rightmost) dimension's bounds, keeping the elements that remain; new
// elements are zero, dropped elements are freed.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew);

namespace com {

// Owns one SAFEARRAY (destroyed with SafeArrayDestroy). Move-only.
class SafeArray {
  public:
    SafeArray() = default;
    explicit SafeArray(SAFEARRAY* psa) : psa_(psa) {}
    // A zero-filled array; bounds left to right. isNull() when creation failed.
    SafeArray(VARTYPE vt, std::initializer_list<SAFEARRAYBOUND> bounds);
    static SafeArray vector(VARTYPE vt, uint32_t count, int32_t lowerBound = 0);
    SafeArray(SafeArray&& other) noexcept : psa_(other.psa_) { other.psa_ = nullptr; }
    SafeArray& operator=(SafeArray&& other) noexcept;
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    ~SafeArray() { reset(); }

    void reset(SAFEARRAY* psa = nullptr);
    void attach(SAFEARRAY* psa) { reset(psa); }
    [[nodiscard]] SAFEARRAY* detach() {
        SAFEARRAY* p = psa_;
        psa_ = nullptr;
        return p;
    }
    // Destroys the current array and hands out the slot for an out-parameter.
    SAFEARRAY** out() {
        reset();
        return &psa_;
    }
    SAFEARRAY* get() const { return psa_; }
    bool isNull() const { return psa_ == nullptr; }
    explicit operator bool() const { return psa_ != nullptr; }

  private:
    SAFEARRAY* psa_ = nullptr;
};

// Holds an array locked with its data accessible for the scope (AccessData/UnaccessData).
class SafeArrayAccess {
  public:
    explicit SafeArrayAccess(SAFEARRAY* psa);
    ~SafeArrayAccess();
    SafeArrayAccess(const SafeArrayAccess&) = delete;
    SafeArrayAccess& operator=(const SafeArrayAccess&) = delete;
    HRESULT result() const { return hr_; }
    bool ok() const { return SUCCEEDED(hr_); }
    void* data() const { return data_; }

  private:
    SAFEARRAY* psa_;
    void* data_ = nullptr;
    HRESULT hr_;
};

// Number of elements over all dimensions (0 for null).
uint32_t elementCount(const SAFEARRAY* psa);

// A one-dimensional VT_UI1 array, lower bound 0, holding `bytes`; null when out of memory.
SAFEARRAY* makeByteArray(std::span<const uint8_t> bytes);
// The bytes of a one-dimensional array of one-byte elements (any lower bound); E_INVALIDARG
// for null, another element size or more dimensions.
HRESULT byteArrayToVector(SAFEARRAY* psa, std::vector<uint8_t>& out);
// A VARIANT of VT_ARRAY | VT_UI1 holding `bytes` (`dest` is overwritten, not cleared).
HRESULT byteArrayVariant(std::span<const uint8_t> bytes, VARIANT* dest);
// The bytes of a VT_ARRAY | VT_UI1 variant (also by reference); DISP_E_TYPEMISMATCH otherwise.
HRESULT variantToBytes(const VARIANT& v, std::vector<uint8_t>& out);

}  // namespace com
