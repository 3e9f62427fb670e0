// Byte data of device control's interfaces: the byte-array VARIANT under the names device
// control uses, the byte order of wire fields, and hexadecimal text.
//
// CByteArrayVariant behaves as util::ByteArrayValue (util/byte_array_value.h), which it is.
//
// ConvertByteOrder(value, size 1..4, host order, source order, target order): the low `size`
// bytes of `value`, reversed unless the source and target orders share a bit, or the source
// order names none (neither 1 nor 2) and the target order equals the host order. The bytes
// above `size` are 0. Another size throws the plain integer E_INVALIDARG (an HRESULT, not a COM
// error object), which callers catch as such.
//
// Hex text:
// - BytesToHexText: bytes that begin with "0x" are already text and are copied up to the first
//   zero byte, but never past `length`; other bytes become two upper-case digits each.
// - HexTextToBytes: an odd length answers 0 and leaves the value alone; otherwise each pair of
//   characters is read as a hexadecimal number (a pair without a leading digit is 0, a
//   pair with one leading digit is that digit; no sign or blank is skipped) and the value becomes the byte array; the result is the
//   number of bytes, 0 when the array cannot be made.
#pragma once

#include <cstdint>
#include <string>

#include "com/automation.h"
#include "util/byte_array_value.h"

namespace brastle {

class CByteArrayVariant : public util::ByteArrayValue {
  public:
    using ByteArrayValue::ByteArrayValue;

    bool SetBytes(uint32_t length, const uint8_t* bytes) { return create(length, bytes); }
    bool IsByteArray() const { return isByteArray(); }
    uint32_t GetLength() const { return size(); }
    bool CopyTo(uint32_t bufferSize, uint8_t* destination) const {
        return copyTo(bufferSize, destination);
    }
    bool ReadRange(uint32_t offset, uint32_t length, uint8_t* destination) const {
        return read(offset, length, destination);
    }
    bool WriteRange(uint32_t offset, uint32_t length, const uint8_t* source) {
        return write(offset, length, source);
    }
    const uint8_t* GetBuffer(bool refresh = false) { return buffer(refresh); }
    bool AccessData(uint8_t** data) { return accessData(data); }
    VARIANT* GetVariantPtr() { return variant(); }
    VARIANT& GetVariantRef() { return *variant(); }
    bool Assign(VARIANT* source) { return attach(source); }
    void Detach(VARIANT* out) { detach(out); }
};

uint32_t ConvertByteOrder(uint32_t value, uint32_t size, uint32_t hostOrder, uint32_t sourceOrder,
                          uint32_t targetOrder);

bool BytesToHexText(const uint8_t* bytes, uint32_t length, std::string& text);
// The bytes of a one-dimensional array (length: upper bound of dimension 1 plus 1).
bool SafeArrayToHexText(SAFEARRAY* array, std::string& text);
// Clears `value` and makes it a byte array holding a copy of the bytes; the length, or 0 when
// the array cannot be made.
uint32_t BytesToVariant(const uint8_t* bytes, uint32_t length, VARIANT* value);
uint32_t HexTextToBytes(const char* text, uint32_t length, VARIANT* value);
uint32_t HexTextToVariant(const std::string& text, VARIANT* value);

}  // namespace brastle
