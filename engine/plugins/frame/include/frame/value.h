// The values that live on a plug-in's value stack.
//
// CValue is the abstract value: a kind, its bytes with their length, and the text the trace
// shows for it. CLongValue holds a 32-bit integer (kinds CHAR to ULONG) stored little-endian,
// so its first byte is the low 8 bits and its first two bytes the low 16 bits. CDoubleValue
// holds a double and its single-precision copy. CStringValue holds up to 1023 bytes.
//
// The copy constructors from a CValue are how functions read their arguments: each accepts
// only its own kinds and otherwise throws CInterfaceException 73 with its message.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace frame {

enum ValueKind : int32_t {
    VALUE_TYPE_UNDEF = 0,
    VALUE_TYPE_STRING = 1,
    VALUE_TYPE_CHAR = 2,
    VALUE_TYPE_UCHAR = 3,
    VALUE_TYPE_SHORT = 4,
    VALUE_TYPE_USHORT = 5,
    VALUE_TYPE_LONG = 6,
    VALUE_TYPE_ULONG = 7,
    VALUE_TYPE_FLOAT = 8,
    VALUE_TYPE_DOUBLE = 9,
};

class CValue {
  public:
    virtual ~CValue() = default;
    // The trace text, rebuilt on every call; valid until the next call or the value's end.
    virtual const char* text() = 0;
    // The trace text with the value itself shown as "****" (only its kind is left).
    std::string hiddenText();
    virtual int32_t kind() const { return kind_; }
    virtual int32_t length() const = 0;
    virtual const uint8_t* data() const = 0;

  protected:
    explicit CValue(int32_t kind) : kind_(kind) {}
    CValue(const CValue&) = default;
    CValue& operator=(const CValue&) = default;

    int32_t kind_;
    std::string text_;
};

class CLongValue : public CValue {
  public:
    CLongValue(int32_t kind, uint32_t value);
    // Kinds CHAR to ULONG only.
    explicit CLongValue(const CValue& other);

    const char* text() override;
    int32_t length() const override { return 4; }
    const uint8_t* data() const override { return bytes_.data(); }

    uint32_t value() const;
    uint16_t low16() const { return static_cast<uint16_t>(value()); }
    uint8_t low8() const { return bytes_[0]; }

  private:
    std::array<uint8_t, 4> bytes_{};
};

class CDoubleValue : public CValue {
  public:
    CDoubleValue(int32_t kind, double value);
    // Kinds FLOAT and DOUBLE only.
    explicit CDoubleValue(const CValue& other);

    const char* text() override;
    int32_t length() const override { return 8; }
    const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(&value_); }

    double value() const { return value_; }
    float singleValue() const { return single_; }

  private:
    double value_;
    float single_;
};

class CStringValue : public CValue {
  public:
    static constexpr int32_t kBufferSize = 1023;
    static constexpr int32_t kMaxTextLength = kBufferSize - 1;

    // length -1: data is a C text, of which at most 1022 characters are kept with a zero
    // after them; any other length (not below 0): min(length, 1023) bytes.
    CStringValue(const void* data, int32_t length);
    // Kind STRING only.
    explicit CStringValue(const CValue& other);

    const char* text() override;
    int32_t length() const override { return length_; }
    const uint8_t* data() const override { return buffer_.data(); }

    // The bytes read as a text: up to the first zero byte, or all of them when none comes.
    std::string asText() const;

  private:
    std::array<uint8_t, kBufferSize + 1> buffer_{};  // one spare zero ends any text
    uint16_t length_ = 0;
};

}  // namespace frame
