// Typed references of remote calls: element access, the wire form and the trace text.
#include "commlib/remote_reference.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes one element takes in the caller's memory; 0 for types an element cannot have.
size_t remoteRefElementBytes(int32_t type) {
    // These are sizes in memory and set the step between array elements. They can differ from the
    // wire sizes: a relative time counts with its padding here.
    switch (type) {
        case TVL_UCHAR:
        case TVL_CHAR:
            return 1;
        case TVL_USHORT:
        case TVL_SHORT:
            return 2;
        case TVL_ULONG:
        case TVL_LONG:
        case TVL_FLOAT:
            return 4;
        case TVL_DOUBLE:
            return 8;
        case TVL_RELTIME:
            return sizeof(tvlRelTime);
        case TVL_REF_VALUE:
            return sizeof(tvlValue);
        case TVL_REF_TYPE_SIZE:
            return sizeof(tvlTypeSize);
        default:
            return 0;
    }
}

// Bytes a scalar of the type takes on the wire (a relative time: 4 of seconds, 2 of
// milliseconds); 0 for the others, pointers included.
uint16_t remoteRefWireBytes(int32_t type) {
    // Types below TVL_UCHAR and pointers are turned away before sizeOf is asked. Callers take 0 to
    // mean that the type has no scalar payload.
    if (type < TVL_UCHAR || type == TVL_POINTER) return 0;
    return tvlTypeSize::sizeOf(TVLDataType(type));
}

TVLStatus remoteRefPut16(tvlByteStream& stream, uint16_t v) {
    // Low byte first: 0x1234 is sent as 34 12.
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return stream.transfer(b, 2);
}

TVLStatus remoteRefGet16(tvlByteStream& stream, uint16_t& v) {
    uint8_t b[2] = {};
    TVLStatus s = stream.transfer(b, 2);
    // Set even when the transfer failed, so callers must look at the status before using v.
    v = uint16_t(b[0] | (b[1] << 8));
    return s;
}

// A scalar value's wire bytes, little-endian.
void remoteRefEncode(const tvlValue& v, int32_t type, uint8_t* out) {
    uint64_t bits = 0;
    switch (type) {
        case TVL_FLOAT: {
            float f = v.asFloat(0);
            uint32_t u;
            // Copies the bit pattern; a cast would convert the number and lose the fraction.
            std::memcpy(&u, &f, 4);
            bits = u;
            break;
        }
        case TVL_DOUBLE: {
            double d = v.asDouble(0);
            std::memcpy(&bits, &d, 8);
            break;
        }
        case TVL_RELTIME: {
            tvlRelTime t = v.asRelTime();
            // Seconds fill bits 0 to 31 and milliseconds bits 32 to 47. Going through uint32_t
            // keeps negative seconds from spreading ones over the milliseconds. 2 s and 500 ms
            // (0x01F4) become 02 00 00 00 F4 01.
            bits = uint32_t(t.seconds) | (uint64_t(uint16_t(t.milliseconds)) << 32);
            break;
        }
        default:
            bits = v.asUint32();
            break;
    }
    for (uint16_t i = 0; i < remoteRefWireBytes(type); ++i) out[i] = uint8_t(bits >> (8 * i));
}

// The reverse of remoteRefEncode. Types not named in the switch are taken as a relative time, so
// callers must first rule out those without a scalar wire form.
tvlValue remoteRefDecode(int32_t type, const uint8_t* in) {
    uint64_t bits = 0;
    for (uint16_t i = 0; i < remoteRefWireBytes(type); ++i) bits |= uint64_t(in[i]) << (8 * i);
    switch (type) {
        case TVL_UCHAR:
        case TVL_CHAR:
        case TVL_USHORT:
        case TVL_SHORT:
        case TVL_ULONG:
        case TVL_LONG:
            return tvlIntegerValue(TVLDataType(type), uint32_t(bits));
        case TVL_FLOAT: {
            uint32_t u = uint32_t(bits);
            float f;
            std::memcpy(&f, &u, 4);
            return tvlValue(f);
        }
        case TVL_DOUBLE: {
            double d;
            std::memcpy(&d, &bits, 8);
            return tvlValue(d);
        }
        default: {
            tvlRelTime t;
            t.seconds = int32_t(uint32_t(bits));
            // Narrowing to 16 bits before the signed cast brings back negative milliseconds: FF FF
            // reads as -1.
            t.milliseconds = int16_t(uint16_t(bits >> 32));
            return tvlValue(t);
        }
    }
}

}  // namespace

// The count reference is cloned too, but the addresses are shared: both copies refer to the same
// caller's memory.
std::unique_ptr<tvlReference> tvlReference::clone() const {
    return std::make_unique<tvlReference>(type_, address_, count_ ? count_->clone() : nullptr,
                                          as16_);
}

uint16_t tvlReference::count() const {
    if (type_ == TVL_NONE) return 0;
    // For binary data count_ holds a length in bytes, not a number of elements, so the whole block
    // counts as one element; see byteLength().
    if (!count_ || type_ == TVL_BINARY) return 1;
    tvlValue n;
    // The count is fetched anew on each call, so it follows changes in the caller's variable. An
    // unreadable count gives 0, which makes every index out of range.
    if (count_->getValue(n, 0) != TVL_NO_ERROR) return 0;
    return uint16_t(n.asUint32());
}

uint16_t tvlReference::byteLength() const {
    tvlValue n;
    if (!count_ || count_->getValue(n, 0) != TVL_NO_ERROR) return 0;
    return uint16_t(n.asUint32());
}

// Finds the address of one element, or returns null with the reason in status. Callers test the
// pointer and pass the status on.
uint8_t* tvlReference::element(uint16_t index, TVLStatus& status) const {
    status = TVL_NO_ERROR;
    size_t bytes = remoteRefElementBytes(type_);
    // Stops types with no element size as well as arrays of TVL_UCHAR; a single TVL_UCHAR passes.
    if (bytes == 0 || (isArray() && type_ == TVL_UCHAR)) {
        status = TVL_INV_TYPE;
        return nullptr;
    }
    if (index >= count()) {
        status = TVL_INV_POS;
        return nullptr;
    }
    // A single value sits at address_ itself. For an array, address_ is the place of the caller's
    // pointer to the elements, so one more step is needed, and that pointer may be changed between
    // calls.
    if (!isArray()) return static_cast<uint8_t*>(address_);
    uint8_t* base = address_ ? *static_cast<uint8_t**>(address_) : nullptr;
    if (!base) {
        status = TVL_NO_VAL;
        return nullptr;
    }
    return base + bytes * index;
}

TVLStatus tvlReference::getValue(tvlValue& value, uint16_t index) const {
    if (type_ == TVL_TEXT || type_ == TVL_BINARY) {
        if (isArray() && type_ == TVL_TEXT) return TVL_INV_TYPE;
        if (index >= count()) return TVL_INV_POS;
        // For text and binary data too, address_ is the place of a pointer, not of the bytes.
        const void* p = address_ ? *static_cast<void* const*>(address_) : nullptr;
        if (!p) return TVL_NO_VAL;
        // A value that already has a type would keep its type and length, so it is emptied before
        // the new content goes in.
        value.reset();
        return type_ == TVL_TEXT
                   ? value.setValue(static_cast<const char*>(p), 0xFFFF)
                   : value.setValue(static_cast<const unsigned char*>(p), byteLength());
    }
    TVLStatus status;
    uint8_t* p = element(index, status);
    if (!p) return status;
    switch (type_) {
        case TVL_REF_VALUE:
            value = *reinterpret_cast<tvlValue*>(p);
            return TVL_NO_ERROR;
        case TVL_REF_TYPE_SIZE:
            return TVL_INV_TYPE;
        case TVL_RELTIME:
            value = tvlValue(*reinterpret_cast<tvlRelTime*>(p));
            return TVL_NO_ERROR;
        case TVL_FLOAT:
            value = tvlValue(*reinterpret_cast<float*>(p));
            return TVL_NO_ERROR;
        case TVL_DOUBLE:
            value = tvlValue(*reinterpret_cast<double*>(p));
            return TVL_NO_ERROR;
        default:
            // Only integers get here. Their memory is decoded with the wire's low-byte-first
            // order, which matches the host's own integers on a little-endian machine.
            value = remoteRefDecode(type_, p);
            return TVL_NO_ERROR;
    }
}

// Const because only the caller's memory changes, not the reference itself.
TVLStatus tvlReference::setValue(const tvlValue& value, uint16_t index) const {
    if (type_ == TVL_TEXT) return TVL_INV_TYPE;
    if (type_ == TVL_BINARY) {
        if (index >= count()) return TVL_INV_POS;
        void* p = address_ ? *static_cast<void**>(address_) : nullptr;
        if (!p) return TVL_NO_VAL;
        const unsigned char* bytes = value.asBinary();
        // The shorter length wins, so the caller's block is never overrun: 10 bytes into a block
        // of 6 store the first 6, and 4 bytes leave the last 2 as they were.
        uint16_t n = std::min(byteLength(), value.getRawType().size);
        if (bytes && n) std::memcpy(p, bytes, n);
        return TVL_NO_ERROR;
    }
    TVLStatus status;
    uint8_t* p = element(index, status);
    if (!p) return status;
    switch (type_) {
        case TVL_REF_VALUE:
            *reinterpret_cast<tvlValue*>(p) = value;
            break;
        case TVL_REF_TYPE_SIZE:
            return TVL_INV_TYPE;
        case TVL_RELTIME:
            *reinterpret_cast<tvlRelTime*>(p) = value.asRelTime();
            break;
        case TVL_FLOAT:
            *reinterpret_cast<float*>(p) = value.asFloat(0);
            break;
        case TVL_DOUBLE:
            *reinterpret_cast<double*>(p) = value.asDouble(0);
            break;
        default:
            // Writes as many bytes as the type has on the wire, straight into the element, in the
            // same byte order that getValue expects.
            remoteRefEncode(value, type_, p);
            break;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlReference::getTypeSize(tvlTypeSize& typeSize, uint16_t index) const {
    if (type_ != TVL_REF_TYPE_SIZE) return TVL_INV_TYPE;
    TVLStatus status;
    uint8_t* p = element(index, status);
    if (p) typeSize = *reinterpret_cast<tvlTypeSize*>(p);
    return status;
}

TVLStatus tvlReference::setTypeSize(const tvlTypeSize& typeSize, uint16_t index) const {
    if (type_ != TVL_REF_TYPE_SIZE) return TVL_INV_TYPE;
    TVLStatus status;
    uint8_t* p = element(index, status);
    if (p) *reinterpret_cast<tvlTypeSize*>(p) = typeSize;
    return status;
}

uint32_t tvlReference::byteSize() const {
    if (type_ == TVL_NONE) return 0;
    if (type_ == TVL_TEXT || type_ == TVL_BINARY) {
        tvlValue v;
        // Without a readable value only the length prefix is counted; write() returns the error in
        // that case.
        if (getValue(v, 0) != TVL_NO_ERROR) return 2;
        return 2u + v.getRawType().size;
    }
    // An array starts with a 2-byte count. Three elements sent as 16 bits take 2 + 2 * 3 = 8
    // bytes, and three type-size pairs take 2 + 4 * 3 = 14.
    uint32_t size = isArray() ? 2 : 0;
    const uint16_t n = count();
    if (as16_) return size + 2u * n;
    if (type_ == TVL_REF_TYPE_SIZE) return size + 4u * n;
    if (type_ != TVL_REF_VALUE) return size + uint32_t(remoteRefWireBytes(type_)) * n;
    for (uint16_t i = 0; i < n; ++i) {
        tvlValue v;
        getValue(v, i);
        // Each value describes itself with 2 bytes of type and 2 of size, then its content. A text
        // of raw size 3 takes 4 + 3 = 7 bytes.
        const int32_t t = v.getType().type;
        size +=
            4u + (t == TVL_TEXT || t == TVL_BINARY ? v.getRawType().size : remoteRefWireBytes(t));
    }
    return size;
}

TVLStatus tvlReference::writeElement(tvlByteStream& stream, uint16_t index) const {
    if (type_ == TVL_REF_TYPE_SIZE) {
        tvlTypeSize ts;
        TVLStatus s = getTypeSize(ts, index);
        if (s == TVL_NO_ERROR) s = remoteRefPut16(stream, uint16_t(ts.type));
        if (s == TVL_NO_ERROR) s = remoteRefPut16(stream, ts.size);
        return s;
    }
    tvlValue v;
    TVLStatus s = getValue(v, index);
    if (s != TVL_NO_ERROR) return s;
    // Tested before the type, so as16_ decides the wire form whatever the element's type in
    // memory. byteSize() and readElement() must keep the same order of tests.
    if (as16_) return remoteRefPut16(stream, v.asUint16());
    int32_t type = type_;
    if (type_ == TVL_REF_VALUE) {
        const tvlTypeSize ts = v.getType();
        type = ts.type;
        // An address means nothing to the receiver, so it is refused before any byte of the
        // element is sent.
        if (type == TVL_POINTER) return TVL_INV_TYPE;
        if ((s = remoteRefPut16(stream, uint16_t(ts.type))) != TVL_NO_ERROR) return s;
        if ((s = remoteRefPut16(stream, v.getRawType().size)) != TVL_NO_ERROR) return s;
        if (type == TVL_TEXT || type == TVL_BINARY) {
            // Copied because transfer() also fills buffers when reading and so takes a writable
            // one.
            std::vector<uint8_t> bytes(v.asBinary(), v.asBinary() + v.getRawType().size);
            return bytes.empty() ? TVL_NO_ERROR
                                 : stream.transfer(bytes.data(), uint16_t(bytes.size()));
        }
    }
    uint8_t bytes[8] = {};
    remoteRefEncode(v, type, bytes);
    const uint16_t n = remoteRefWireBytes(type);
    // A value without content ends after its type and size, with no payload.
    return n ? stream.transfer(bytes, n) : TVL_NO_ERROR;
}

TVLStatus tvlReference::write(tvlByteStream& stream) const {
    if (type_ == TVL_NONE) return TVL_NO_ERROR;
    if (type_ == TVL_POINTER) return TVL_INV_TYPE;
    if (type_ == TVL_TEXT || type_ == TVL_BINARY) {
        tvlValue v;
        TVLStatus s = getValue(v, 0);
        if (s != TVL_NO_ERROR) return s;
        const uint16_t n = v.getRawType().size;
        // Empty content is complete after its length of 0, so this returns with the good status
        // and skips the transfer.
        if ((s = remoteRefPut16(stream, n)) != TVL_NO_ERROR || n == 0) return s;
        std::vector<uint8_t> bytes(v.asBinary(), v.asBinary() + n);
        return stream.transfer(bytes.data(), n);
    }
    const uint16_t n = count();
    // Only arrays send their count; a single value goes out bare, and read() relies on the same
    // difference.
    if (isArray()) {
        TVLStatus s = remoteRefPut16(stream, n);
        if (s != TVL_NO_ERROR) return s;
    }
    for (uint16_t i = 0; i < n; ++i) {
        TVLStatus s = writeElement(stream, i);
        if (s != TVL_NO_ERROR) return s;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlReference::readElement(tvlByteStream& stream, uint16_t index) const {
    TVLStatus s;
    if (type_ == TVL_REF_TYPE_SIZE) {
        uint16_t type = 0, size = 0;
        if ((s = remoteRefGet16(stream, type)) != TVL_NO_ERROR) return s;
        if ((s = remoteRefGet16(stream, size)) != TVL_NO_ERROR) return s;
        // The type passes through int16_t so that a negative code keeps its sign: 0xFFFF becomes
        // -1, not 65535.
        return setTypeSize(tvlTypeSize(TVLDataType(int16_t(type)), short(size)), index);
    }
    if (as16_) {
        uint16_t v = 0;
        if ((s = remoteRefGet16(stream, v)) != TVL_NO_ERROR) return s;
        // The 16-bit number goes through setValue, which turns it back into the element's own type
        // in memory.
        return setValue(tvlValue(static_cast<unsigned short>(v)), index);
    }
    int32_t type = type_;
    uint16_t size = 0;
    if (type_ == TVL_REF_VALUE) {
        uint16_t t = 0;
        if ((s = remoteRefGet16(stream, t)) != TVL_NO_ERROR) return s;
        if ((s = remoteRefGet16(stream, size)) != TVL_NO_ERROR) return s;
        type = int16_t(t);
        if (type == TVL_TEXT || type == TVL_BINARY) {
            // One zero byte more than the content, so that a text is terminated although no
            // terminator travels with it. It also gives an empty text a valid buffer.
            std::vector<uint8_t> bytes(size + 1u, 0);
            if (size && (s = stream.transfer(bytes.data(), size)) != TVL_NO_ERROR) return s;
            tvlValue v;
            s = type == TVL_TEXT ? v.setValue(reinterpret_cast<const char*>(bytes.data()), size)
                                 : v.setValue(bytes.data(), size);
            return s != TVL_NO_ERROR ? s : setValue(v, index);
        }
        // TVL_NONE also has 0 wire bytes but is a valid empty value, so it is let through here and
        // stored just below.
        if (remoteRefWireBytes(type) == 0 && type != TVL_NONE) return TVL_INV_TYPE;
        if (type == TVL_NONE) return setValue(tvlValue(), index);
    }
    uint8_t bytes[8] = {};
    // The type alone decides how many bytes a scalar takes; the size that came with a value is
    // used for text and binary content only.
    const uint16_t n = remoteRefWireBytes(type);
    if (n == 0) return TVL_INV_TYPE;
    if ((s = stream.transfer(bytes, n)) != TVL_NO_ERROR) return s;
    return setValue(remoteRefDecode(type, bytes), index);
}

TVLStatus tvlReference::read(tvlByteStream& stream) const {
    if (type_ == TVL_NONE) return TVL_NO_ERROR;
    // Text can't be received: setValue has no way to store into the caller's text.
    if (type_ == TVL_TEXT || type_ == TVL_POINTER) return TVL_INV_TYPE;
    TVLStatus s;
    if (type_ == TVL_BINARY) {
        uint16_t n = 0;
        if ((s = remoteRefGet16(stream, n)) != TVL_NO_ERROR) return s;
        std::vector<uint8_t> bytes(n);
        // All n bytes are taken from the stream even if the caller's block is shorter, so the next
        // field starts at the right place. setValue then cuts the content to the block.
        if (n && (s = stream.transfer(bytes.data(), n)) != TVL_NO_ERROR) return s;
        tvlValue v;
        if ((s = v.setValue(bytes.data(), n)) != TVL_NO_ERROR) return s;
        return setValue(v, 0);
    }
    uint16_t n = count();
    // The count on the wire sets how many elements are read, but storing still checks each index
    // against count(). If 5 arrive and count() is 3, the first 3 are stored and the fourth gives
    // TVL_INV_POS. The caller's count isn't updated here.
    if (isArray() && (s = remoteRefGet16(stream, n)) != TVL_NO_ERROR) return s;
    for (uint16_t i = 0; i < n; ++i)
        if ((s = readElement(stream, i)) != TVL_NO_ERROR) return s;
    return TVL_NO_ERROR;
}

void tvlReference::print(char* buffer, uint16_t capacity, uint16_t format) const {
    if (!buffer || capacity == 0) return;
    std::string text = isArray() ? "{" : "";
    const uint16_t n = type_ == TVL_NONE ? 0 : count();
    for (uint16_t i = 0; i < n; ++i) {
        // Zeroed, with the last byte held back, so the text always ends. An element that can't be
        // read prints as nothing but keeps its comma, as in "{1,,3}".
        char piece[128] = {};
        if (type_ == TVL_REF_TYPE_SIZE) {
            tvlTypeSize ts;
            if (getTypeSize(ts, i) == TVL_NO_ERROR) ts.print(piece, sizeof piece - 1);
        } else {
            tvlValue v;
            if (getValue(v, i) == TVL_NO_ERROR) v.print(piece, sizeof piece - 1, format);
        }
        if (i) text += ",";
        text += piece;
    }
    if (isArray()) text += "}";
    // Unlike the call traces, this text is cut to fit: "{10,20}" in a buffer of 5 becomes "{10,".
    const size_t len = std::min<size_t>(text.size(), capacity - 1u);
    std::memcpy(buffer, text.data(), len);
    buffer[len] = '\0';
}
