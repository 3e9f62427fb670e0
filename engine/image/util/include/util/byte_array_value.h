// ByteArrayValue: the owner of one VARIANT holding a one-dimensional byte SAFEARRAY
// (VT_ARRAY | VT_UI1), the form in which image data, raw entity data and request data cross
// the engine's interfaces, with a cached plain copy of its bytes.
//
// It is the shared core of the byte-array classes the components use under their own names
// (CVariantByteArray, util/variant_byte_array.h); the behaviour is the same wherever one is
// used.
//
// A byte array, here: a VARIANT whose type has the array flag and no by-reference flag, whose
// array pointer is not null, whose array has exactly one dimension and a non-zero element
// size, and whose element type (when the array carries one) is VT_UI1. Its size is its number
// of elements, whatever its lower bound. Arrays made here have lower bound 0.
//
// The cached copy is handed out by buffer() and kept until the bytes may have changed: any
// operation that writes bytes, replaces the value or hands the VARIANT out for writing marks
// it stale, and so does every check that finds the value not to be a byte array.
//
// Failures answer false; nothing raises except attach(), when the value it replaces cannot be
// cleared (com::ComError with VariantClear's HRESULT). One object belongs to one caller.
#pragma once

#include <cstdint>
#include <memory>

#include "com/automation.h"

namespace util {

class ByteArrayValue {
  public:
    ByteArrayValue();
    // Copies `v` only when its type is exactly VT_ARRAY | VT_UI1 and it is a byte array;
    // otherwise the value stays empty.
    explicit ByteArrayValue(const VARIANT& v);
    // Copies the other's value when it is a byte array; the cached copy is not taken over.
    ByteArrayValue(const ByteArrayValue& other);
    // create(n, bytes).
    ByteArrayValue(uint32_t n, const uint8_t* bytes);
    // Unlocks the array as often as it is locked, clears the value, frees the cached copy.
    virtual ~ByteArrayValue();
    ByteArrayValue& operator=(const ByteArrayValue&) = delete;

    bool isByteArray() const;
    // The number of bytes; 0 when the value is no byte array.
    uint32_t size() const;
    // The held VARIANT, for an [out] or [in, out] argument; marks the cached copy stale.
    VARIANT* variant();
    // Replaces the value with a new array of n bytes copied from `bytes` (zero-filled when
    // null); false when the old value cannot be cleared or the array cannot be made.
    bool create(uint32_t n, const uint8_t* bytes);
    // Copies all bytes to dst when `capacity` is at least size().
    bool copyTo(uint32_t capacity, uint8_t* dst) const;
    // Copies count bytes from offset; false for count 0, no byte array, a range past the end
    // or a null destination (nothing is copied then).
    bool read(uint32_t offset, uint32_t count, uint8_t* dst) const;
    // The reverse copy, with the same checks.
    bool write(uint32_t offset, uint32_t count, const uint8_t* src);
    // Locks the array and gives its data; the caller unlocks (unaccessAll).
    bool accessData(uint8_t** data);
    // Unlocks the array once for each lock it holds.
    void unaccessAll();
    // The cached plain copy of the bytes, refreshed when stale or when asked to; null for an
    // empty array or when the copy fails. The object keeps the buffer.
    const uint8_t* buffer(bool refresh = false);
    // Takes over `source` when its type is exactly VT_ARRAY | VT_UI1 with a non-null array
    // (the source is left VT_EMPTY); false and nothing changes otherwise.
    bool attach(VARIANT* source);
    // Hands the value out (`out` is overwritten, not cleared) and leaves this one empty.
    void detach(VARIANT* out);

  private:
    SAFEARRAY* array() const;  // the array of a byte array, else null (and the copy stale)

    VARIANT value_;
    std::unique_ptr<uint8_t[]> cache_;
    uint32_t cacheSize_ = 0;
    mutable bool cacheValid_ = false;
};

}  // namespace util
