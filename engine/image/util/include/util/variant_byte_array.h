// CVariantByteArray: the byte-array VARIANT of the calibration image, the data access and the
// calibration data server, under the names they use; the behaviour is ByteArrayValue's
// (util/byte_array_value.h).
#pragma once

#include <cstdint>

#include "util/byte_array_value.h"

namespace util {

class CVariantByteArray : public ByteArrayValue {
  public:
    using ByteArrayValue::ByteArrayValue;

    bool IsValid() const { return isByteArray(); }
    uint32_t GetSize() const { return size(); }
    VARIANT* GetVariant() { return variant(); }
    VARIANT& GetVariantRef() { return *variant(); }
    bool Create(uint32_t n, const uint8_t* bytes) { return create(n, bytes); }
    bool CopyTo(uint32_t capacity, uint8_t* dst) const { return copyTo(capacity, dst); }
    bool GetBytes(uint32_t offset, uint32_t count, uint8_t* dst) const {
        return read(offset, count, dst);
    }
    bool SetBytes(uint32_t offset, uint32_t count, const uint8_t* src) {
        return write(offset, count, src);
    }
    bool AccessData(uint8_t** data) { return accessData(data); }
    void UnaccessAll() { unaccessAll(); }
    const uint8_t* GetBuffer(bool refresh = false) { return buffer(refresh); }
    bool Attach(VARIANT* source) { return attach(source); }
    void Detach(VARIANT* out) { detach(out); }
};

}  // namespace util
