// tvlValue: the typed value of the communications library. Every parameter read from or
// written to a module, every constant of a token expression and most arguments of the public
// classes travel as one.
//
// Storage: 8 data bytes, a tvlTypeSize and a read status. Integers sit in their width at the
// start of the data bytes (little-endian), a float in 4 bytes, a double in 8, a relative time
// as seconds then milliseconds, a pointer as the native pointer (its type still reports size
// 4). A text of up to 7 characters with its terminator, or a byte string of up to 8 bytes,
// lives in the data bytes; a longer one (and any value larger than 8 bytes) lives in a
// shared, counted buffer (tvlAllocRef) that copies share until one of them writes (copy on
// write, under the buffer's lock). A value has no lock of its own: its user serialises access
// to one value; the buffer lock covers the buffers that values on different threads share.
//
// C types decide the type of a scalar, as the token engine's rules expect:
//   signed char -> CHAR; unsigned char -> UCHAR with bit 7 set, else ANY8;
//   short and int -> SHORT (an int is cut to 16 bits); unsigned short -> USHORT with bit 15
//   set, else ANY16; long -> LONG and unsigned long -> ULONG with bit 31 set, else ANY32
//   (both keep their low 32 bits); float -> FLOAT; double -> DOUBLE.
// This is the one place of the library with C++ long, on purpose: an int32_t argument picks
// the 16-bit form, so pass long or unsigned long for 32-bit values.
//
// Every read stores a result, also when its status is not TVL_NO_ERROR (a clamped or
// truncated number; 0 for a type that has no number). A new value's read status is
// TVL_NO_ERROR; constructors, reset and setType leave it as it is, setReadStatus and the
// copy rules of setValue (const tvlValue&) write it. Truth values are 16-bit 1 or 0. No
// member throws.
#pragma once

#include <cstdint>

#include "commlib/rel_time.h"
#include "commlib/status.h"
#include "commlib/type_size.h"

class tvlAllocRef;

class tvlValue {
  public:
    tvlValue() = default;
    // The type and size given, data zero (a buffer when the size needs one; untyped when
    // that cannot be allocated).
    tvlValue(const tvlTypeSize& type);  // NOLINT(google-explicit-constructor)
    tvlValue(signed char v);            // NOLINT(google-explicit-constructor)
    tvlValue(unsigned char v);          // NOLINT(google-explicit-constructor)
    tvlValue(short v);                  // NOLINT(google-explicit-constructor)
    tvlValue(int v);                    // NOLINT(google-explicit-constructor)
    tvlValue(unsigned short v);         // NOLINT(google-explicit-constructor)
    tvlValue(long v);                   // NOLINT(google-explicit-constructor)
    tvlValue(unsigned long v);          // NOLINT(google-explicit-constructor)
    tvlValue(float v);                  // NOLINT(google-explicit-constructor)
    tvlValue(double v);                 // NOLINT(google-explicit-constructor)
    tvlValue(const tvlRelTime& v);      // NOLINT(google-explicit-constructor)
    tvlValue(void* v);                  // NOLINT(google-explicit-constructor)
    // An untyped value given the text (length 0xFFFF: up to its terminator).
    tvlValue(const char* text, uint16_t length = 0xFFFF);
    tvlValue(const unsigned char* bytes, uint16_t length);
    // Untyped, then setValue (source): a buffered source is shared.
    tvlValue(const tvlValue& source);
    // A bare data type would be taken as an int (a SHORT value): say tvlTypeSize(type).
    tvlValue(TVLDataType) = delete;
    ~tvlValue() { reset(); }

    // Releases the buffer, clears the data, makes the value untyped (size 0, TVL_NONE).
    void reset();
    // reset, then the type and size given, data zero; a text longer than 7 characters or a
    // value larger than 8 bytes gets a zero-filled buffer, and the value ends untyped when
    // that cannot be allocated.
    void setType(const tvlTypeSize& type);

    tvlTypeSize getRawType() const { return type_; }
    tvlTypeSize getType() const { return type_.normal(); }
    short isValid() const { return type_.type != TVL_NONE; }

    void setReadStatus(TVLStatus status) { readStatus_ = status; }
    TVLStatus getReadStatus() const { return readStatus_; }

    // ---- Reading --------------------------------------------------------------------------
    TVLStatus getValue(signed char& v) const;
    TVLStatus getValue(short& v) const;
    TVLStatus getValue(long& v) const;
    TVLStatus getValue(unsigned char& v) const;
    TVLStatus getValue(unsigned short& v) const;
    TVLStatus getValue(unsigned long& v) const;
    // Multiplied by 10 `scale` times (by 0.1 for a negative scale).
    TVLStatus getValue(float& v, short scale) const;
    TVLStatus getValue(double& v, short scale) const;
    TVLStatus getValue(tvlRelTime& v) const;
    TVLStatus getValue(void*& v) const;
    // A text: at most length - 1 characters and a terminator.
    TVLStatus getValue(char* buffer, uint16_t length) const;
    // Any type: min(length, size) raw data bytes.
    TVLStatus getValue(unsigned char* buffer, uint16_t length) const;

    signed char asInt8() const;
    short asInt16() const;
    long asInt32() const;
    unsigned char asUint8() const;
    unsigned short asUint16() const;
    unsigned long asUint32() const;
    float asFloat(short scale) const;
    double asDouble(short scale) const;
    tvlRelTime asRelTime() const;
    void* asPointer() const;
    // The characters of a text value; "" for any other type.
    const char* asText() const;
    // The value's bytes (the data bytes or the buffer); null when untyped.
    const unsigned char* asBinary() const;
    const unsigned char* getdata() const { return asBinary(); }

    // ---- Writing --------------------------------------------------------------------------
    TVLStatus setValue(const tvlValue& source);
    // Length 0xFFFF (or a null text): up to the terminator. An untyped value becomes a text
    // of that length; a typed one must be a text at least that long.
    TVLStatus setValue(const char* text, uint16_t length);
    // An untyped value becomes a byte string of that length; a typed one must be a byte
    // string at least that long. A null pointer copies nothing and zero-fills.
    TVLStatus setValue(const unsigned char* bytes, uint16_t length);

    tvlValue& operator=(const tvlValue& source) {
        setValue(source);
        return *this;
    }
    tvlValue& operator=(const char* text) {
        setValue(text, 0xFFFF);
        return *this;
    }

    // ---- Arithmetic (this value keeps its type) ---------------------------------------------
    tvlValue& operator+=(const tvlValue& o);
    tvlValue& operator-=(const tvlValue& o);
    tvlValue& operator*=(const tvlValue& o);
    tvlValue& operator/=(const tvlValue& o);  // a divisor of 0 stores 0
    tvlValue& operator%=(const tvlValue& o);  // a divisor of 0 stores 0
    tvlValue& operator&=(const tvlValue& o);
    tvlValue& operator|=(const tvlValue& o);
    tvlValue& operator^=(const tvlValue& o);
    tvlValue& operator++();
    tvlValue& operator--();
    // As the prefix forms: the changed value.
    tvlValue& operator++(int) { return ++*this; }
    tvlValue& operator--(int) { return --*this; }

    // The result has the type a's raw type and b's normal type meet in.
    tvlValue operator+(const tvlValue& b) const;
    tvlValue operator-(const tvlValue& b) const;
    tvlValue operator*(const tvlValue& b) const;
    tvlValue operator/(const tvlValue& b) const;
    tvlValue operator%(const tvlValue& b) const;
    tvlValue operator&(const tvlValue& b) const;
    tvlValue operator|(const tvlValue& b) const;
    tvlValue operator^(const tvlValue& b) const;
    tvlValue operator-() const;
    tvlValue operator~() const;

    // Empty: 0, 0.0, "", all-zero bytes, (0, 0), null, any absolute time or no type.
    short operator!() const;
    short operator&&(const tvlValue& b) const { return !!*this && !!b; }
    short operator||(const tvlValue& b) const { return !!*this || !!b; }

    // -1, 0 or 1 in the type both meet in; 1 when they meet in no type.
    static short compare(const tvlValue& a, const tvlValue& b);
    short operator==(const tvlValue& b) const { return compare(*this, b) == 0; }
    short operator!=(const tvlValue& b) const { return compare(*this, b) != 0; }
    short operator<(const tvlValue& b) const { return compare(*this, b) < 0; }
    short operator<=(const tvlValue& b) const { return compare(*this, b) <= 0; }
    short operator>(const tvlValue& b) const { return compare(*this, b) > 0; }
    short operator>=(const tvlValue& b) const { return compare(*this, b) >= 0; }

    // ---- Text form ------------------------------------------------------------------------
    // flags: 1 the value, 2 the type name, 4 integers as 0x%lX, 8 as 0x%lx, 16 as 0%lo. At most
    // `length` characters (0: 0xFFFF) and a terminator; nothing for a null buffer.
    void print(char* buffer, uint16_t length, uint16_t flags) const;
    // Reads a value in its text form into this value; `end` gets the first character not
    // read.
    TVLStatus parse(const char* text, const char** end);

    // Whether the value keeps its bytes in a shared buffer.
    bool usesBuffer() const { return usesBuffer(type_); }
    // The shared buffer, null when the value has none (for tests of sharing).
    const tvlAllocRef* buffer() const { return usesBuffer() ? bufferRef() : nullptr; }

  private:
    static bool usesBuffer(const tvlTypeSize& t) {
        return (t.type == TVL_TEXT && t.size + 1 > 8) || t.size > 8;
    }
    tvlAllocRef* bufferRef() const;
    void setBufferRef(tvlAllocRef* buffer);
    // The bytes to write: a buffer shared with other values is first copied; null when that
    // copy cannot be made.
    unsigned char* writableData();

    void setScalar(TVLDataType type, uint16_t size, const void* bytes, uint16_t count);
    // The private stores: a generic type first adopts the given fixed type of its width.
    void adoptFixed(TVLDataType fixed);
    void setinteger(TVLDataType type, long v);
    void setnumeric(TVLDataType type, double v);
    // ++ and --: integers wrap within their width, reals step by 1.0.
    tvlValue& step(int delta);
    template <class Op>
    tvlValue& numericAssign(const tvlValue& o, Op op);
    template <class Op>
    tvlValue& integerAssign(const tvlValue& o, Op op);
    template <class Op>
    tvlValue& bitwiseAssign(const tvlValue& o, Op op, bool clearBeyond);
    template <class Op>
    tvlValue binary(const tvlValue& b, Op op) const;

    unsigned char data_[8] = {};
    tvlTypeSize type_;
    TVLStatus readStatus_ = TVL_NO_ERROR;
};

// A value of the fixed integer type `type` (TVL_UCHAR to TVL_LONG) holding the low bits of
// `bits`, signed types sign-extended from their width; untyped for any other type.
tvlValue tvlIntegerValue(TVLDataType type, uint32_t bits);
