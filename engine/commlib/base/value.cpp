// Values: construction, type, the shared buffer and the plain accessors.
#include "commlib/value.h"

#include <cstring>
#include <new>

#include "commlib/ref_count.h"
#include "value_bytes.h"

using namespace commlib_detail;

namespace {

// The matching read into a zeroed variable, its status dropped.
template <class T, class... Scale>
T readAs(const tvlValue& value, Scale... scale) {
    T v{};
    value.getValue(v, scale...);
    return v;
}

}  // namespace

tvlValue::tvlValue(const tvlTypeSize& type) {
    // setType begins with reset, which looks at type_, so type_ must already be a type without a
    // buffer when this body runs.
    setType(type);
}

void tvlValue::setScalar(TVLDataType type, uint16_t size, const void* bytes, uint16_t count) {
    type_ = tvlTypeSize(type, short(size));
    std::memcpy(data_, bytes, count);
}

tvlValue::tvlValue(signed char v) {
    setScalar(TVL_CHAR, 1, &v, 1);
}

tvlValue::tvlValue(unsigned char v) {
    // With the top bit clear the number fits both the signed and the unsigned type, so it stays
    // generic: 100 becomes TVL_ANY8, 200 becomes TVL_UCHAR.
    setScalar(v & 0x80 ? TVL_UCHAR : TVL_ANY8, 1, &v, 1);
}

tvlValue::tvlValue(short v) {
    type_ = tvlTypeSize(TVL_SHORT);
    storeLe(data_, 2, uint16_t(v));
}

// An int is cut to its low 16 bits and read as signed: 70000 becomes 4464 and 40000 becomes
// -25536.
tvlValue::tvlValue(int v) : tvlValue(short(uint16_t(unsigned(v)))) {}

tvlValue::tvlValue(unsigned short v) {
    // The same choice as for one byte: 0x7FFF stays generic, 0x8000 is TVL_USHORT.
    type_ = tvlTypeSize(v & 0x8000 ? TVL_USHORT : TVL_ANY16);
    storeLe(data_, 2, v);
}

tvlValue::tvlValue(long v) {
    type_ = tvlTypeSize(TVL_LONG);
    storeLe(data_, 4, uint32_t(v));
}

tvlValue::tvlValue(unsigned long v) {
    const auto low = uint32_t(v);
    type_ = tvlTypeSize(low & 0x80000000u ? TVL_ULONG : TVL_ANY32);
    storeLe(data_, 4, low);
}

tvlValue::tvlValue(float v) {
    setScalar(TVL_FLOAT, 4, &v, 4);
}

tvlValue::tvlValue(double v) {
    setScalar(TVL_DOUBLE, 8, &v, 8);
}

tvlValue::tvlValue(const tvlRelTime& v) {
    type_ = tvlTypeSize(TVL_RELTIME);
    // Seconds take bytes 0 to 3 and milliseconds bytes 4 and 5, the 6 bytes that sizeOf gives for
    // TVL_RELTIME. Unary minus relies on this layout.
    storeLe(data_, 4, uint32_t(v.seconds));
    storeLe(data_ + 4, 2, uint16_t(v.milliseconds));
}

tvlValue::tvlValue(void* v) {
    // The type records 4 bytes, but the copy takes the pointer's full width.
    setScalar(TVL_POINTER, 4, &v, sizeof v);
}

tvlValue::tvlValue(const char* text, uint16_t length) {
    setValue(text, length);
}

tvlValue::tvlValue(const unsigned char* bytes, uint16_t length) {
    setValue(bytes, length);
}

tvlValue::tvlValue(const tvlValue& source) {
    setValue(source);
}

tvlAllocRef* tvlValue::bufferRef() const {
    tvlAllocRef* buffer;
    // For buffered types data_ holds the pointer itself. memcpy reads it without asking for
    // alignment; the result means something only while usesBuffer() holds.
    std::memcpy(&buffer, data_, sizeof buffer);
    return buffer;
}

void tvlValue::setBufferRef(tvlAllocRef* buffer) {
    std::memcpy(data_, &buffer, sizeof buffer);
}

void tvlValue::reset() {
    // The reference is released before data_ is cleared, because the only pointer to the buffer
    // lies in those bytes.
    if (usesBuffer()) {
        if (tvlAllocRef* buffer = bufferRef()) buffer->release(0);
    }
    std::memset(data_, 0, sizeof data_);
    type_ = tvlTypeSize();
}

void tvlValue::setType(const tvlTypeSize& type) {
    // reset clears type_ before the argument is read, so the argument must not refer to this
    // value's own type_.
    reset();
    type_ = type;
    if (!usesBuffer()) return;
    // A text gets one more byte for its terminator. A text of size 65535 would need 65536, more
    // than a 16-bit capacity can tell, and leaves the value with the default type; a byte string
    // of 65535 still fits.
    const uint32_t capacity = type.type == TVL_TEXT ? uint32_t(type.size) + 1 : type.size;
    tvlAllocRef* buffer =
        capacity <= 0xFFFF ? new (std::nothrow) tvlAllocRef(uint16_t(capacity)) : nullptr;
    if (buffer == nullptr || buffer->capacity() < capacity) {
        // No reference has been added yet, so the buffer is deleted directly instead of released.
        delete buffer;
        type_ = tvlTypeSize();
        return;
    }
    buffer->addRef();
    setBufferRef(buffer);
}

unsigned char* tvlValue::writableData() {
    if (!usesBuffer()) return data_;
    tvlAllocRef* buffer = bufferRef();
    if (buffer == nullptr) return nullptr;
    // Detaches first, so other values holding the same buffer keep their bytes. Callers must test
    // for null and drop pointers they took earlier.
    buffer = tvlAllocRef::unshare(buffer);
    if (buffer == nullptr) return nullptr;
    setBufferRef(buffer);
    return buffer->data();
}

const unsigned char* tvlValue::asBinary() const {
    if (type_.type == TVL_NONE) return nullptr;
    if (!usesBuffer()) return data_;
    // Reads the shared buffer without detaching; hold a BufferGuard while using the bytes if
    // another thread may write them.
    const tvlAllocRef* buffer = bufferRef();
    return buffer != nullptr ? buffer->data() : nullptr;
}

const char* tvlValue::asText() const {
    if (type_.type != TVL_TEXT) return "";
    const unsigned char* bytes = asBinary();
    return bytes != nullptr ? reinterpret_cast<const char*>(bytes) : "";
}

signed char tvlValue::asInt8() const {
    return readAs<signed char>(*this);
}
short tvlValue::asInt16() const {
    return readAs<short>(*this);
}
long tvlValue::asInt32() const {
    return readAs<long>(*this);
}
unsigned char tvlValue::asUint8() const {
    return readAs<unsigned char>(*this);
}
unsigned short tvlValue::asUint16() const {
    return readAs<unsigned short>(*this);
}
unsigned long tvlValue::asUint32() const {
    return readAs<unsigned long>(*this);
}
float tvlValue::asFloat(short scale) const {
    return readAs<float>(*this, scale);
}
double tvlValue::asDouble(short scale) const {
    return readAs<double>(*this, scale);
}
tvlRelTime tvlValue::asRelTime() const {
    return readAs<tvlRelTime>(*this);
}
void* tvlValue::asPointer() const {
    return readAs<void*>(*this);
}

tvlValue tvlIntegerValue(TVLDataType type, uint32_t bits) {
    switch (type) {
        case TVL_UCHAR:
            // The constructor picks the type again from the top bit, so TVL_UCHAR with bits 5
            // comes back as TVL_ANY8.
            return tvlValue(static_cast<unsigned char>(bits));
        case TVL_CHAR:
            return tvlValue(static_cast<signed char>(bits));
        case TVL_USHORT:
            return tvlValue(static_cast<unsigned short>(bits));
        case TVL_SHORT:
            return tvlValue(static_cast<short>(bits));
        case TVL_ULONG:
            return tvlValue(static_cast<unsigned long>(bits));
        case TVL_LONG:
            // Going through int32_t keeps the sign where long is wider than 32 bits: 0xFFFFFFFF
            // becomes -1.
            return tvlValue(static_cast<long>(static_cast<int32_t>(bits)));
        default:
            return tvlValue();
    }
}
