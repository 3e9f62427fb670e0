/*
 * Unwraps a byte-array VARIANT to its SAFEARRAY, copies its bytes out and wraps bytes up again;
 * bytesOf accepts only what byteArrayOf lets through.
 */
#include "request_bytes.h"

#include "com/safearray.h"

namespace image {

SAFEARRAY* byteArrayOf(const VARIANT& v) {
    SAFEARRAY* array = nullptr;
    if (v.vt == (VT_ARRAY | VT_UI1))
        array = v.parray;
    else if (v.vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && v.pparray)
        array = *v.pparray;
    // Borrowed from the VARIANT, so callers must not destroy it.
    return array && SafeArrayGetDim(array) == 1 ? array : nullptr;
}

bool bytesOf(const VARIANT& v, std::vector<uint8_t>& out) {
    SAFEARRAY* array = byteArrayOf(v);
    return array && SUCCEEDED(com::byteArrayToVector(array, out));
}

com::Variant byteVariant(const std::vector<uint8_t>& bytes) {
    com::Variant v;
    com::byteArrayVariant(bytes, v.out());
    return v;
}

}  // namespace image
