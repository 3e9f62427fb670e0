// SAFEARRAY: one descriptor (new) and one zero-filled data block (calloc) per array. The
// descriptor keeps the element type in its own field, so every array made here answers
// SafeArrayGetVartype.
#include "com/safearray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/bstr.h"
#include "com/variant.h"
#include "vartype_info.h"

namespace {

constexpr uint64_t kMaxDataBytes = 0x7FFFFFFFu;

// The extra flag marks element types that own a string, a reference or a variant.
// SafeArrayGetVartype falls back on it when FADF_HAVEVARTYPE is absent.
uint16_t featuresFor(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_HAVEVARTYPE | FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_HAVEVARTYPE | FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_HAVEVARTYPE | FADF_VARIANT;
        default:
            return FADF_HAVEVARTYPE;
    }
}

// True for the element types that own something. SafeArrayCopy must duplicate these one by one,
// since a plain memcpy would leave two arrays owning the same string or reference. Keep the list
// in step with clearElements and copyElement.
bool holdsElements(const SAFEARRAY* psa) {
    return psa->vt == VT_BSTR || psa->vt == VT_UNKNOWN || psa->vt == VT_DISPATCH ||
           psa->vt == VT_VARIANT;
}

// A dimension with no elements makes the whole product 0.
uint64_t countOf(const SAFEARRAY* psa) {
    uint64_t n = 1;
    for (uint32_t i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
    return n;
}

// Releases what `count` elements starting at `data` own and zeroes them.
void clearElements(VARTYPE vt, void* data, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        switch (vt) {
            case VT_BSTR: {
                BSTR& b = static_cast<BSTR*>(data)[i];
                SysFreeString(b);
                b = nullptr;
                break;
            }
            case VT_UNKNOWN:
            case VT_DISPATCH: {
                IUnknown*& p = static_cast<IUnknown**>(data)[i];
                if (p != nullptr) p->Release();
                p = nullptr;
                break;
            }
            case VT_VARIANT:
                VariantClear(&static_cast<VARIANT*>(data)[i]);
                break;
            default:
                // Other types own nothing, so the first pass ends the loop and their bytes stay as
                // they are.
                return;
        }
    }
}

// Copies one element value of type vt from `src` into the zeroed or cleared slot `dst`.
HRESULT copyElement(VARTYPE vt, void* dst, const void* src, uint32_t size) {
    // The old content of `dst` is overwritten, not released; a live value there must be cleared
    // beforehand. `size` matters only for the plain types in the default branch.
    switch (vt) {
        case VT_BSTR: {
            BSTR b = *static_cast<const BSTR*>(src);
            BSTR copy = nullptr;
            if (b != nullptr) {
                // Copying by byte length keeps embedded null characters and odd byte counts. A
                // null BSTR stays null and is not an allocation failure.
                copy = SysAllocStringByteLen(reinterpret_cast<const char*>(b), SysStringByteLen(b));
                if (copy == nullptr) return E_OUTOFMEMORY;
            }
            *static_cast<BSTR*>(dst) = copy;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* p = *static_cast<IUnknown* const*>(src);
            // The slot holds a reference of its own, which clearElements later releases.
            if (p != nullptr) p->AddRef();
            *static_cast<IUnknown**>(dst) = p;
            return S_OK;
        }
        case VT_VARIANT: {
            auto* d = static_cast<VARIANT*>(dst);
            // VariantCopy clears its destination first, so the slot must be a valid empty variant;
            // SafeArrayGetElement may pass a caller's uninitialised memory.
            VariantInit(d);
            return VariantCopy(d, static_cast<const VARIANT*>(src));
        }
        default:
            std::memcpy(dst, src, size);
            return S_OK;
    }
}

// Offset in elements of the cell at `indices` (left to right); DISP_E_BADINDEX outside.
HRESULT cellOffset(const SAFEARRAY* psa, const int32_t* indices, uint64_t* offset) {
    // The leftmost index varies fastest, and its bound is the last entry of rgsabound. For
    // dimensions of 3 and 4 elements with lower bounds 0, indices (2, 1) give 2 * 1 + 1 * 3 = cell
    // 5.
    uint64_t cell = 0, stride = 1;
    for (uint32_t dim = 0; dim < psa->cDims; ++dim) {
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - dim];
        // The subtraction is done in 64 bits because an index of 2147483647 with a lower bound of
        // -1 would overflow 32.
        const int64_t at = int64_t(indices[dim]) - b.lLbound;
        if (at < 0 || at >= int64_t(b.cElements)) return DISP_E_BADINDEX;
        cell += uint64_t(at) * stride;
        stride *= b.cElements;
    }
    *offset = cell;
    return S_OK;
}

// A descriptor with the given (platform-order) bounds and zeroed data.
SAFEARRAY* allocate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* platformOrder) {
    const uint32_t size = com::detail::elementSize(vt);
    // An element size of 0 marks a type that cannot be stored in an array.
    if (size == 0 || cDims == 0 || cDims > 3) return nullptr;
    uint64_t count = 1;
    for (uint32_t i = 0; i < cDims; ++i) {
        // Checking after each factor keeps the product from wrapping: whatever passed is below
        // 2^31 bytes, so multiplying by another 32-bit bound stays below 2^63.
        count *= platformOrder[i].cElements;
        if (count * size > kMaxDataBytes) return nullptr;
    }
    auto* psa = new (std::nothrow) SAFEARRAY;
    if (psa == nullptr) return nullptr;
    psa->cDims = uint16_t(cDims);
    psa->fFeatures = featuresFor(vt);
    psa->cbElements = size;
    psa->vt = vt;
    for (uint32_t i = 0; i < cDims; ++i) psa->rgsabound[i] = platformOrder[i];
    // An array without cells gets no data block, so SafeArrayCopy and makeByteArray test for
    // emptiness before their memcpy.
    if (count != 0) {
        psa->pvData = std::calloc(count, size);
        if (psa->pvData == nullptr) {
            delete psa;
            return nullptr;
        }
    }
    return psa;
}

}  // namespace

// Callers list the bounds left to right, while the descriptor stores them right to left: {3, 4} is
// kept as {4, 3}. The dimension limit is checked before the fixed array of three is filled.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* rgsabound) {
    if (rgsabound == nullptr || cDims == 0 || cDims > 3) return nullptr;
    SAFEARRAYBOUND reversed[3];
    for (uint32_t i = 0; i < cDims; ++i) reversed[cDims - 1 - i] = rgsabound[i];
    return allocate(vt, cDims, reversed);
}

// A single bound reads the same in both orders, so it goes to allocate without reversing.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return allocate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    // Someone with a lock may still hold the raw data pointer, so the array is left untouched.
    if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    if (psa->pvData != nullptr) {
        // The elements must release what they own while the block still exists; countOf also needs
        // the descriptor, which goes last.
        clearElements(psa->vt, psa->pvData, countOf(psa));
        std::free(psa->pvData);
    }
    delete psa;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    // The count stops at 65535 instead of growing further, and the refused lock must not be paired
    // with an unlock.
    if (psa->cLocks >= 0xFFFF) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Success takes a lock that SafeArrayUnaccessData must give back; until then SafeArrayDestroy and
// SafeArrayRedim answer DISP_E_ARRAYISLOCKED. When the lock fails, *ppvData is null.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr) return E_INVALIDARG;
    if (ppvData == nullptr) return E_POINTER;
    HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

// The result points into the array's own block and takes no lock, so it is valid only until the
// array is resized or destroyed.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const int32_t* rgIndices, void** ppvData) {
    if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
    if (ppvData == nullptr) return E_POINTER;
    uint64_t cell = 0;
    HRESULT hr = cellOffset(psa, rgIndices, &cell);
    if (FAILED(hr)) return hr;
    *ppvData = static_cast<char*>(psa->pvData) + cell * psa->cbElements;
    return S_OK;
}

// The caller receives a copy of its own and must free the string, release the interface or clear
// the variant. What *pv held before is overwritten without being released.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const int32_t* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
    if (pv == nullptr) return E_POINTER;
    void* cell = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
    if (FAILED(hr)) return hr;
    return copyElement(psa->vt, pv, cell, psa->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const int32_t* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
    // For these types `pv` is the BSTR or interface pointer itself, and null is a valid value to
    // store; for the others it points at the value.
    const bool byValue = psa->vt == VT_BSTR || psa->vt == VT_UNKNOWN || psa->vt == VT_DISPATCH;
    if (pv == nullptr && !byValue) return E_INVALIDARG;
    void* cell = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
    if (FAILED(hr)) return hr;
    // VariantCopy releases the cell's old content itself, so clearElements is not needed here.
    if (psa->vt == VT_VARIANT)
        return VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(pv));
    if (!byValue) return copyElement(psa->vt, cell, pv, psa->cbElements);
    // BSTR and interface pointers come by value; the copy is made before the old one goes,
    // so putting an element's own value back is safe.
    void* fresh = nullptr;
    // copyElement expects the address of a value, and here the value is `pv` itself, hence &pv.
    hr = copyElement(psa->vt, &fresh, &pv, sizeof(void*));
    if (FAILED(hr)) return hr;
    clearElements(psa->vt, cell, 1);
    // Ownership of `fresh` moves into the cell with its bytes, so it is not released afterwards.
    std::memcpy(cell, &fresh, sizeof(void*));
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, uint32_t nDim, int32_t* plLbound) {
    if (psa == nullptr) return E_INVALIDARG;
    if (plLbound == nullptr) return E_POINTER;
    // nDim counts from 1 at the leftmost dimension, whose bound is stored last: with two
    // dimensions, nDim = 1 reads rgsabound[1].
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, uint32_t nDim, int32_t* plUbound) {
    if (psa == nullptr) return E_INVALIDARG;
    if (plUbound == nullptr) return E_POINTER;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // The sum is formed in 64 bits before narrowing. An empty dimension reports one below its
    // lower bound, for example -1 for a lower bound of 0.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = int32_t(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cDims;
}
uint32_t SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cbElements;
}

// Arrays made by allocate take the first branch; the others serve descriptors that carry only a
// kind flag. Without any of these flags the type is unknown and the call fails.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr) return E_INVALIDARG;
    if (pvt == nullptr) return E_POINTER;
    if (psa->fFeatures & FADF_HAVEVARTYPE)
        *pvt = psa->vt;
    else if (psa->fFeatures & FADF_BSTR)
        *pvt = VT_BSTR;
    else if (psa->fFeatures & FADF_UNKNOWN)
        *pvt = VT_UNKNOWN;
    else if (psa->fFeatures & FADF_DISPATCH)
        *pvt = VT_DISPATCH;
    else if (psa->fFeatures & FADF_VARIANT)
        *pvt = VT_VARIANT;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) return E_POINTER;
    *ppsaOut = nullptr;
    if (psa == nullptr) return S_OK;
    // The bounds are already in stored order, so allocate is called directly; SafeArrayCreate
    // would reverse them.
    SAFEARRAY* copy = allocate(psa->vt, psa->cDims, psa->rgsabound);
    if (copy == nullptr) return E_OUTOFMEMORY;
    const uint64_t count = countOf(psa);
    if (!holdsElements(psa)) {
        if (count != 0) std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = i * psa->cbElements;
            HRESULT hr = copyElement(psa->vt, static_cast<char*>(copy->pvData) + at,
                                     static_cast<char*>(psa->pvData) + at, psa->cbElements);
            if (FAILED(hr)) {
                // Cells not reached yet are still zero, which means null or an empty variant, so
                // the partial copy can be destroyed like a complete one.
                SafeArrayDestroy(copy);
                return hr;
            }
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

// Only the rightmost dimension changes, bounds entry 0. Shrinking 3 x 4 to 3 x 2 gives innerCount
// = 3, oldCount = 12 and newCount = 6: six cells are kept and the last six cleared. When growing,
// the added cells are zero.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) {
    if (psa == nullptr || psaboundNew == nullptr) return E_INVALIDARG;
    if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    // The last dimension has the largest stride, so its cells are one run at the end.
    const uint64_t oldCount = countOf(psa);
    uint64_t innerCount = 1;
    for (uint32_t i = 1; i < psa->cDims; ++i) innerCount *= psa->rgsabound[i].cElements;
    const uint64_t newCount = innerCount * psaboundNew->cElements;
    if (newCount * psa->cbElements > kMaxDataBytes) return E_OUTOFMEMORY;
    // The new block is obtained before the old one is touched, so running out of memory leaves the
    // array as it was.
    void* data = newCount == 0 ? nullptr : std::calloc(newCount, psa->cbElements);
    if (newCount != 0 && data == nullptr) return E_OUTOFMEMORY;
    const uint64_t kept = std::min(oldCount, newCount);
    // The bytes carry ownership with them: the kept cells now belong to the new block and must not
    // be cleared in the old one.
    if (kept != 0) std::memcpy(data, psa->pvData, kept * psa->cbElements);
    if (oldCount > kept)
        clearElements(psa->vt, static_cast<char*>(psa->pvData) + kept * psa->cbElements,
                      oldCount - kept);
    std::free(psa->pvData);
    psa->pvData = data;
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}

namespace com {

SafeArray::SafeArray(VARTYPE vt, std::initializer_list<SAFEARRAYBOUND> bounds)
    : psa_(SafeArrayCreate(vt, uint32_t(bounds.size()), bounds.begin())) {}

SafeArray SafeArray::vector(VARTYPE vt, uint32_t count, int32_t lowerBound) {
    return SafeArray(SafeArrayCreateVector(vt, lowerBound, count));
}

SafeArray& SafeArray::operator=(SafeArray&& other) noexcept {
    if (this != &other) reset(other.detach());
    return *this;
}

// Takes ownership of `psa` and destroys the previous array. Passing the pointer already held
// changes nothing, as destroying it would leave psa_ dangling.
void SafeArray::reset(SAFEARRAY* psa) {
    if (psa_ != nullptr && psa_ != psa) SafeArrayDestroy(psa_);
    psa_ = psa;
}

SafeArrayAccess::SafeArrayAccess(SAFEARRAY* psa)
    : psa_(psa), hr_(SafeArrayAccessData(psa, &data_)) {}

SafeArrayAccess::~SafeArrayAccess() {
    // Only a lock that was obtained is given back; otherwise a failed access would drop a lock
    // held by someone else.
    if (SUCCEEDED(hr_)) SafeArrayUnaccessData(psa_);
}

uint32_t elementCount(const SAFEARRAY* psa) {
    return psa == nullptr ? 0 : uint32_t(countOf(psa));
}

SAFEARRAY* makeByteArray(std::span<const uint8_t> bytes) {
    // The size is checked before it is narrowed to 32 bits, so a huge span cannot turn into a
    // short array.
    if (bytes.size() > kMaxDataBytes) return nullptr;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, uint32_t(bytes.size()));
    if (psa != nullptr && !bytes.empty()) std::memcpy(psa->pvData, bytes.data(), bytes.size());
    return psa;
}

HRESULT byteArrayToVector(SAFEARRAY* psa, std::vector<uint8_t>& out) {
    // The test is on element size, not type, so any one-byte element type in a single dimension is
    // accepted.
    if (psa == nullptr || psa->cDims != 1 || psa->cbElements != 1) return E_INVALIDARG;
    const auto* data = static_cast<const uint8_t*>(psa->pvData);
    out.assign(data, data + psa->rgsabound[0].cElements);
    return S_OK;
}

HRESULT byteArrayVariant(std::span<const uint8_t> bytes, VARIANT* dest) {
    if (dest == nullptr) return E_POINTER;
    SAFEARRAY* psa = makeByteArray(bytes);
    if (psa == nullptr) return E_OUTOFMEMORY;
    // The former content of *dest is overwritten, not released. Afterwards the variant owns the
    // array; on failure it is left untouched.
    VariantInit(dest);
    dest->parray = psa;
    dest->vt = VT_ARRAY | VT_UI1;
    return S_OK;
}

// Accepts a byte array held directly or by reference and copies its bytes, so the variant keeps
// its array. A null array ends as E_INVALIDARG in byteArrayToVector, another type as
// DISP_E_TYPEMISMATCH.
HRESULT variantToBytes(const VARIANT& v, std::vector<uint8_t>& out) {
    SAFEARRAY* psa = nullptr;
    if (v.vt == (VT_ARRAY | VT_UI1))
        psa = v.parray;
    else if (v.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v.pparray != nullptr)
        psa = *v.pparray;
    else
        return DISP_E_TYPEMISMATCH;
    return byteArrayToVector(psa, out);
}

}  // namespace com
