// The byte-array VARIANT core; see util/byte_array_value.h.
#include "util/byte_array_value.h"

#include <cstring>
#include <new>

#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"

namespace util {
namespace {

// Owns a VARIANT meant to hold a one-dimensional array of bytes, and offers bounded reads, writes
// and copies of it. These look at the VARIANT afresh through array(), because variant() hands it
// out to be changed from outside. buffer() keeps a separate copy of the bytes; calls such as
// write() or create() only mark that copy as out of date, and the next buffer() call refills it.
constexpr VARTYPE kByteArrayType = VT_ARRAY | VT_UI1;

// The array of a byte array (see the header), else null.
SAFEARRAY* byteArrayOf(const VARIANT& v) {
    // A by-reference VARIANT holds a pointer to the array pointer, so parray must not be read from
    // it.
    if (!(v.vt & VT_ARRAY) || (v.vt & VT_BYREF) || !v.parray) return nullptr;
    SAFEARRAY* psa = v.parray;
    if (SafeArrayGetDim(psa) != 1 || SafeArrayGetElemsize(psa) == 0) return nullptr;
    if (psa->fFeatures != 0) {
        VARTYPE vt = VT_EMPTY;
        if (FAILED(SafeArrayGetVartype(psa, &vt)) || vt != VT_UI1) return nullptr;
    }
    return psa;
}

}  // namespace

ByteArrayValue::ByteArrayValue() {
    VariantInit(&value_);
}

// Any other kind of VARIANT leaves the object empty without an error; isByteArray() tells the two
// apart.
ByteArrayValue::ByteArrayValue(const VARIANT& v) : ByteArrayValue() {
    if (v.vt == kByteArrayType && byteArrayOf(v)) VariantCopy(&value_, &v);
}

ByteArrayValue::ByteArrayValue(const ByteArrayValue& other) : ByteArrayValue() {
    if (other.isByteArray()) VariantCopy(&value_, &other.value_);
}

ByteArrayValue::ByteArrayValue(uint32_t n, const uint8_t* bytes) : ByteArrayValue() {
    create(n, bytes);
}

ByteArrayValue::~ByteArrayValue() {
    // VariantClear refuses a locked array, so the locks must go first or the array would leak.
    unaccessAll();
    VariantClear(&value_);
}

SAFEARRAY* ByteArrayValue::array() const {
    SAFEARRAY* psa = byteArrayOf(value_);
    if (!psa) cacheValid_ = false;
    return psa;
}

bool ByteArrayValue::isByteArray() const {
    return array() != nullptr;
}

uint32_t ByteArrayValue::size() const {
    SAFEARRAY* psa = array();
    return psa ? psa->rgsabound[0].cElements : 0;
}

// The caller may change the content through this pointer, so the cached copy is given up here.
// Changes made after a later buffer() call need buffer(true) to be seen.
VARIANT* ByteArrayValue::variant() {
    cacheValid_ = false;
    return &value_;
}

bool ByteArrayValue::create(uint32_t n, const uint8_t* bytes) {
    cacheValid_ = false;
    // Fails while the old array is locked, and then the old content stays. Past this point a
    // failure leaves the object empty.
    if (FAILED(VariantClear(&value_))) return false;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, n);
    if (!psa) return false;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &data))) {
        SafeArrayDestroy(psa);
        return false;
    }
    if (bytes && n) std::memcpy(data, bytes, n);
    if (FAILED(SafeArrayUnaccessData(psa))) {
        SafeArrayDestroy(psa);
        return false;
    }
    value_.vt = kByteArrayType;
    value_.parray = psa;
    return true;
}

bool ByteArrayValue::copyTo(uint32_t capacity, uint8_t* dst) const {
    SAFEARRAY* psa = array();
    if (!psa) return false;
    const uint32_t n = psa->rgsabound[0].cElements;
    // An empty array copies successfully even to a null destination.
    if (capacity < n || (n && !dst)) return false;
    if (n) std::memcpy(dst, psa->pvData, n);
    return true;
}

bool ByteArrayValue::read(uint32_t offset, uint32_t count, uint8_t* dst) const {
    SAFEARRAY* psa = array();
    if (!psa || count == 0 || !dst) return false;
    // The sum is taken in 64 bits: offset FFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t(offset) + count > psa->rgsabound[0].cElements) return false;
    std::memcpy(dst, static_cast<const uint8_t*>(psa->pvData) + offset, count);
    return true;
}

bool ByteArrayValue::write(uint32_t offset, uint32_t count, const uint8_t* src) {
    cacheValid_ = false;
    SAFEARRAY* psa = array();
    if (!psa || count == 0 || !src) return false;
    if (uint64_t(offset) + count > psa->rgsabound[0].cElements) return false;
    std::memcpy(static_cast<uint8_t*>(psa->pvData) + offset, src, count);
    return true;
}

// Each success adds a lock that stays until unaccessAll(); meanwhile create() returns false and
// attach() throws.
bool ByteArrayValue::accessData(uint8_t** data) {
    SAFEARRAY* psa = array();
    if (!psa || !data) return false;
    void* p = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &p))) return false;
    *data = static_cast<uint8_t*>(p);
    return true;
}

void ByteArrayValue::unaccessAll() {
    SAFEARRAY* psa = array();
    if (!psa) return;
    // The count is copied first because each call lowers cLocks.
    for (uint32_t locks = psa->cLocks; locks > 0; --locks) SafeArrayUnaccessData(psa);
}

// Returns null for an empty or missing array. Memory is reused while the size stays the same, so
// an earlier pointer then sees the refreshed bytes.
const uint8_t* ByteArrayValue::buffer(bool refresh) {
    if (cache_ && cacheValid_ && !refresh) return cache_.get();
    const uint32_t n = size();
    if (cache_ && cacheSize_ != n) {
        cache_.reset();
        cacheSize_ = 0;
    }
    if (n == 0) return cache_.get();
    if (!cache_) {
        cache_.reset(new (std::nothrow) uint8_t[n]);
        if (!cache_) return nullptr;
    }
    if (!copyTo(n, cache_.get())) {
        cache_.reset();
        cacheSize_ = 0;
        return nullptr;
    }
    cacheSize_ = n;
    cacheValid_ = true;
    return cache_.get();
}

bool ByteArrayValue::attach(VARIANT* source) {
    if (!source || source->vt != kByteArrayType || !source->parray) return false;
    const HRESULT hr = VariantClear(&value_);
    if (FAILED(hr)) throw com::ComError(hr);
    cacheValid_ = false;
    value_ = *source;
    // Ownership has moved, so the source is blanked by hand; VariantClear would destroy the array
    // now held here.
    source->vt = VT_EMPTY;
    source->parray = nullptr;
    return true;
}

// The target is overwritten without being cleared, so the caller must first release whatever it
// owns.
void ByteArrayValue::detach(VARIANT* out) {
    cacheValid_ = false;
    if (!out) return;
    *out = value_;
    value_.vt = VT_EMPTY;
    value_.parray = nullptr;
}

}  // namespace util
