// tvlReference: a typed reference to a caller's variable or array, as a remote call carries
// it in its messages. An array reference holds the address of the caller's pointer to the
// elements (so the array may move) and a count reference that names the element count.
//
// Element types: the data types of tvlValue, 14 (the elements are tvlValues) and 15
// (tvlTypeSizes). Pointer elements are refused (TVL_INV_TYPE): the wire gives a pointer 4
// bytes, which cannot hold ours. A byte string (TVL_BINARY) is one element whose byte length
// is its count reference's value (0 without one); the address is that of the caller's byte
// pointer. A text is one element; the address is that of the caller's character pointer.
#pragma once

#include <cstdint>
#include <memory>

#include "commlib/data_type.h"
#include "commlib/status.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

// One transfer operation: writes the bytes when a message is written, fills them when one is
// read. Any failure is returned as it is and ends the message.
class tvlByteStream {
  public:
    virtual ~tvlByteStream() = default;
    virtual TVLStatus transfer(uint8_t* bytes, uint16_t count) = 0;
};

// The element kinds beyond the data types.
constexpr int32_t TVL_REF_VALUE = 14;      // tvlValue elements
constexpr int32_t TVL_REF_TYPE_SIZE = 15;  // tvlTypeSize elements

class tvlReference {
  public:
    // A single variable (count null) or an array whose element count `count` names.
    tvlReference(int32_t type, void* address, std::unique_ptr<tvlReference> count = nullptr,
                 bool as16 = false)
        : count_(std::move(count)), address_(address), as16_(as16), type_(type) {}
    virtual ~tvlReference() = default;
    virtual std::unique_ptr<tvlReference> clone() const;

    int32_t type() const { return type_; }
    // 0 for TVL_NONE, 1 for a single variable or a byte string, else the count reference's
    // value as an unsigned 16-bit number.
    uint16_t count() const;

    TVLStatus getValue(tvlValue& value, uint16_t index) const;
    TVLStatus setValue(const tvlValue& value, uint16_t index) const;
    TVLStatus getTypeSize(tvlTypeSize& typeSize, uint16_t index) const;
    TVLStatus setTypeSize(const tvlTypeSize& typeSize, uint16_t index) const;

    // The bytes write puts on the stream.
    uint32_t byteSize() const;
    TVLStatus write(tvlByteStream& stream) const;
    TVLStatus read(tvlByteStream& stream) const;
    // The elements through the value printer with `format`, separated by ","; an array opens
    // with "{" and closes with "}". Never more than `capacity` characters and a terminator.
    void print(char* buffer, uint16_t capacity, uint16_t format) const;

  private:
    bool isArray() const { return count_ != nullptr; }
    // The element's address; null (with the status) when there is none.
    uint8_t* element(uint16_t index, TVLStatus& status) const;
    uint16_t byteLength() const;
    TVLStatus writeElement(tvlByteStream& stream, uint16_t index) const;
    TVLStatus readElement(tvlByteStream& stream, uint16_t index) const;

    std::unique_ptr<tvlReference> count_;
    void* address_;
    bool as16_;
    int32_t type_;
};
