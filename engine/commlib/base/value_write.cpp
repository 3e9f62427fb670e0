// Writing values: texts, byte strings, other values, and the integer and real stores that
// the arithmetic uses.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "commlib/ref_count.h"
#include "commlib/value.h"
#include "value_bytes.h"

using namespace commlib_detail;

namespace {

// Length of a text given with a length of 0xFFFF (or none): up to its terminator. A text
// longer than a value can hold counts as 0xFFFF characters, which no value takes.
uint32_t textLength(const char* text, uint16_t length) {
    // A null text counts as empty. A given length is returned unchecked, so setValue looks for an
    // earlier terminator itself.
    if (text == nullptr) return 0;
    if (length != 0xFFFF) return length;
    return uint32_t(::strnlen(text, 0xFFFF));
}

}  // namespace

TVLStatus tvlValue::setValue(const char* text, uint16_t length) {
    const uint32_t count = textLength(text, length);
    // An untyped value becomes a text of exactly this length. From then on the size is fixed, and
    // later texts must fit it.
    if (type_.type == TVL_NONE) {
        if (count >= 0xFFFF) return TVL_MEM_ERR;
        setType(tvlTypeSize(TVL_TEXT, short(count)));
        // The outcome of setType is read from the type: still TVL_NONE means that the value did
        // not get its type.
        if (type_.type == TVL_NONE) return TVL_MEM_ERR;
    }
    // A text that is too long is refused, not cut, and the old content stays.
    if (type_.type != TVL_TEXT || type_.size < count) return TVL_INV_TYPE;
    unsigned char* data = writableData();
    if (data == nullptr) return TVL_MEM_ERR;
    BufferGuard guard(*this);
    // Characters up to the text's terminator; the rest of the size is zero.
    const size_t present = text != nullptr ? ::strnlen(text, count) : 0;
    if (present > 0) std::memmove(data, text, present);  // the text may be this value's own
    // The extra byte is the terminator behind the size. With size 8 and "abc", 3 characters are
    // copied and 6 bytes cleared, so nothing of a longer earlier text remains.
    std::memset(data + present, 0, size_t(type_.size) + 1 - present);
    return TVL_NO_ERROR;
}

TVLStatus tvlValue::setValue(const unsigned char* bytes, uint16_t length) {
    if (type_.type == TVL_NONE) {
        setType(tvlTypeSize(TVL_BINARY, short(length)));
        if (type_.type == TVL_NONE) return TVL_MEM_ERR;
    }
    // A shorter byte string is accepted and filled up with zeros; a longer one is refused before
    // anything is written.
    if (type_.type != TVL_BINARY || type_.size < length) return TVL_INV_TYPE;
    unsigned char* data = writableData();
    if (data == nullptr) return TVL_MEM_ERR;
    BufferGuard guard(*this);
    const size_t present = bytes != nullptr ? length : 0;
    if (present > 0) std::memmove(data, bytes, present);
    // No terminator here, unlike texts: size 8 with 3 bytes given clears 5. Null bytes clear the
    // whole value.
    std::memset(data + present, 0, type_.size - present);
    return TVL_NO_ERROR;
}

TVLStatus tvlValue::setValue(const tvlValue& source) {
    // 1. An untyped value takes the source's type; a buffered source is shared.
    if (type_.type == TVL_NONE) {
        // Both values then refer to one buffer and no data is copied. The reference is counted
        // under the buffer's lock before this value keeps the pointer, so the count covers both
        // holders.
        if (source.usesBuffer()) {
            tvlAllocRef* buffer = source.bufferRef();
            if (buffer != nullptr) {
                tvlLock lock(*buffer);
                buffer->addRef();
            }
            type_ = source.type_;
            setBufferRef(buffer);
            return TVL_NO_ERROR;
        }
        // A source without a buffer gives only its type here; its data is copied in step 5.
        type_ = source.type_;
        if (type_.type == TVL_NONE) return TVL_INV_TYPE;
    }
    // 2, 3. The read status travels; a value that could not be read skips the type check.
    if (source.readStatus_ == TVL_NO_ERROR) readStatus_ = TVL_NO_ERROR;
    // Without the check, mismatched types go on to step 5, where a read that fails leaves zero or
    // null to be stored.
    bool checkType = true;
    if (readStatus_ == TVL_NOT_READ) {
        checkType = false;
    } else if (source.readStatus_ == TVL_NOT_READ) {
        readStatus_ = TVL_NOT_READ;
        checkType = false;
    }
    // 4. A generic type adopts the source's fixed type of its width.
    if (checkType && !source.type_.promotableTo(type_)) {
        // Reached when the source's type does not promote. A TVL_ANY16 can become TVL_SHORT this
        // way, and step 5 then copies by the new type. A different width returns before any data
        // is written.
        const TVLDataType from = source.type_.type;
        if (!type_.isGeneric() || from < TVL_UCHAR || from > TVL_LONG ||
            integerWidth(from) != integerWidth(type_.type))
            return TVL_INV_TYPE;
        type_.type = from;
    }
    // 5. Copy by this value's type: integers through the read of this width and signedness.
    const auto copyInteger = [&](auto v) {
        // The argument's type only picks the getValue overload. Its status is not needed, since
        // getValue stores a result in any case. Passing this value's own type to setinteger keeps
        // adoptFixed from changing it.
        source.getValue(v);
        setinteger(type_.type, long(v));
    };
    switch (type_.type) {
        case TVL_ANY8:
        case TVL_UCHAR:
            copyInteger(static_cast<unsigned char>(0));
            break;
        case TVL_CHAR:
            copyInteger(static_cast<signed char>(0));
            break;
        case TVL_ANY16:
        case TVL_USHORT:
            copyInteger(static_cast<unsigned short>(0));
            break;
        case TVL_SHORT:
            copyInteger(short(0));
            break;
        case TVL_ANY32:
        case TVL_ULONG:
            copyInteger(0UL);
            break;
        case TVL_LONG:
            copyInteger(0L);
            break;
        case TVL_FLOAT:
        case TVL_DOUBLE:
            setnumeric(type_.type, source.asDouble(0));
            break;
        case TVL_RELTIME: {
            // getValue resets v before it tests the type, so a source that is no relative time
            // stores a zero time. Otherwise the time is stored in its normalized form.
            tvlRelTime v;
            source.getValue(v);
            unsigned char* data = writableData();
            if (data == nullptr) return TVL_MEM_ERR;
            storeLe(data, 4, uint32_t(v.seconds));
            storeLe(data + 4, 2, uint16_t(v.milliseconds));
            break;
        }
        case TVL_POINTER: {
            void* v;
            // Sets v to null before anything else, so v is defined even when the source holds no
            // pointer.
            source.getValue(v);
            unsigned char* data = writableData();
            if (data == nullptr) return TVL_MEM_ERR;
            std::memcpy(data, &v, sizeof v);
            break;
        }
        case TVL_TEXT:
        case TVL_BINARY: {
            unsigned char* data = writableData();
            if (data == nullptr) return TVL_MEM_ERR;
            BufferGuard guard(*this, source);
            const unsigned char* from = source.asBinary();
            const uint16_t size = type_.size;
            // The smaller size limits the copy and the rest is cleared. A text of size 5 put into
            // one of size 8 copies 5 bytes and clears 4, the last being the terminator.
            const uint16_t count = from == nullptr ? 0 : std::min(size, source.type_.size);
            if (count > 0) std::memmove(data, from, count);
            const size_t end = type_.type == TVL_TEXT ? size_t(size) + 1 : size;
            std::memset(data + count, 0, end - count);
            break;
        }
        default:
            return TVL_INV_TYPE;
    }
    return TVL_NO_ERROR;
}

void tvlValue::adoptFixed(TVLDataType fixed) {
    // Only the type changes, never the bytes. A value whose type is already fixed, or has another
    // width, keeps its type, and the stores below then convert to that.
    if (type_.isGeneric() && fixed >= TVL_UCHAR && fixed <= TVL_LONG &&
        integerWidth(fixed) == integerWidth(type_.type))
        type_.type = fixed;
}

void tvlValue::setinteger(TVLDataType type, long v) {
    adoptFixed(type);
    // The width comes from the value's type after adoption, not from the type passed in. Only the
    // low bytes are stored, so 300 put into a one-byte value becomes 44.
    const int width = integerWidth(type_.type);
    if (width == 0) return;
    unsigned char* data = writableData();
    if (data != nullptr) storeLe(data, width, uint32_t(v));
}

void tvlValue::setnumeric(TVLDataType type, double v) {
    adoptFixed(type);
    const TVLDataType t = type_.type;
    // Same range as isNumericType in value_read.cpp, with the same reliance on the enumerators'
    // order. Other types are left alone, and the caller gets no sign of it.
    if (t < TVL_ANY32 || t > TVL_DOUBLE) return;
    unsigned char* data = writableData();
    if (data == nullptr) return;
    if (t == TVL_DOUBLE) {
        std::memcpy(data, &v, sizeof v);
    } else if (t == TVL_FLOAT) {
        constexpr double kMax = std::numeric_limits<float>::max();
        // Same narrowing as getValue(float&): too large a number becomes an infinity instead of an
        // undefined cast.
        const float f = v > kMax    ? std::numeric_limits<float>::infinity()
                        : v < -kMax ? -std::numeric_limits<float>::infinity()
                                    : float(v);
        std::memcpy(data, &f, sizeof f);
    } else if (t == TVL_ULONG || t == TVL_ANY32) {
        // Held at the ends of the range: -5.0 stores 0 and 5e9 stores 4294967295. NaN is tested
        // first, as it would fail both comparisons and reach the cast.
        const uint32_t u = std::isnan(v) || v <= 0.0 ? 0u
                           : v >= 4294967295.0       ? 0xFFFFFFFFu
                                                     : uint32_t(v);
        storeLe(data, 4, u);
    } else {
        // Held to the signed 32-bit range whatever the width; the store then keeps the low bytes.
        // 70000.0 put into a two-byte integer stores 4464, while 3e9 put into a TVL_LONG stores
        // 2147483647.
        const int32_t s = std::isnan(v)        ? 0
                          : v <= -2147483648.0 ? std::numeric_limits<int32_t>::min()
                          : v >= 2147483647.0  ? std::numeric_limits<int32_t>::max()
                                               : int32_t(v);
        storeLe(data, integerWidth(t), uint32_t(s));
    }
}
