// tvlByteArrayVariant: the byte-array VARIANT (VT_ARRAY | VT_UI1) through which the library
// hands bytes to the secured session's components and takes theirs: parameter lists of Vorn
// requests, the raw data of calibration entities. The behaviour is util::ByteArrayValue's;
// assign is the name the library's callers use for replacing the bytes.
#pragma once

#include <cstdint>

#include "util/byte_array_value.h"

class tvlByteArrayVariant : public util::ByteArrayValue {
  public:
    using util::ByteArrayValue::ByteArrayValue;

    // A new one-dimensional array of `length` bytes copied from `bytes` (zeros for null).
    bool assign(uint32_t length, const uint8_t* bytes) { return create(length, bytes); }
};
