// The composite reads of every stream, little-endian and under the stream's lock.
#include "commlib/input_stream.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Reads `count` little-endian numbers of `Number`'s width through a small stack block.
template <typename Number>
TVLStatus readInputNumbers(tvlInputStream& stream, Number* values, uint32_t count) {
    // A block holds at most 64 numbers, 256 bytes at four bytes each, so the byte count passed to
    // read() fits its 16-bit parameter.
    constexpr uint32_t kPerBlock = 64;
    uint8_t block[kPerBlock * sizeof(Number)];
    while (count > 0) {
        const uint32_t n = std::min(count, kPerBlock);
        // A failure in a later block returns at once; the numbers of the earlier blocks have
        // already been written to the caller's array.
        const TVLStatus status = stream.read(block, uint16_t(n * sizeof(Number)));
        if (status != TVL_NO_ERROR) return status;
        for (uint32_t i = 0; i < n; ++i) {
            Number v = 0;
            // Building from the highest byte down makes the result independent of the host's byte
            // order: bytes 34 12 give 0x12 first, then 0x1234.
            for (size_t b = sizeof(Number); b-- > 0;)
                v = Number(v << 8 | block[i * sizeof(Number) + b]);
            values[i] = v;
        }
        values += n;
        count -= n;
    }
    return TVL_NO_ERROR;
}

}  // namespace

TVLStatus tvlInputStream::readUint8(uint8_t& v) {
    return read(&v, 1);
}

// A number is one read, which holds the stream's lock by itself.
TVLStatus tvlInputStream::readUint16(uint16_t& v) {
    uint8_t b[2];
    const TVLStatus status = read(b, sizeof b);
    // The caller's variable changes only on success; bytes 34 12 become 0x1234.
    if (status == TVL_NO_ERROR) v = uint16_t(b[0] | b[1] << 8);
    return status;
}

TVLStatus tvlInputStream::readUint32(uint32_t& v) {
    uint8_t b[4];
    const TVLStatus status = read(b, sizeof b);
    if (status == TVL_NO_ERROR)
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return status;
}

TVLStatus tvlInputStream::readUint16s(uint16_t* values, uint32_t count) {
    // The lock spans all blocks, so no other reader can move the position between them; each
    // read() inside takes the same lock again.
    tvlLock lock(*this);
    return readInputNumbers(*this, values, count);
}

TVLStatus tvlInputStream::readUint32s(uint32_t* values, uint32_t count) {
    tvlLock lock(*this);
    return readInputNumbers(*this, values, count);
}

TVLStatus tvlInputStream::readString(tvlString& s) {
    tvlLock lock(*this);
    uint16_t length = 0;
    TVLStatus status = readUint16(length);
    if (status != TVL_NO_ERROR) return status;
    // One extra byte holds the terminator, so the largest length, 0xFFFF, needs 65536 bytes.
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]);
    if (text == nullptr) return TVL_MEM_ERR;
    status = read(text.get(), length);
    if (status != TVL_NO_ERROR) return status;
    text[length] = '\0';
    // The longest string holds 0xFFFE characters; a length of 0xFFFF keeps that many.
    s.assign(text.get(), length == tvlString::npos ? tvlString::npos : length);
    return TVL_NO_ERROR;
}

TVLStatus tvlInputStream::readDate(tvlDate& d) {
    tvlLock lock(*this);
    uint8_t day = 0, month = 0;
    uint16_t year = 0;
    TVLStatus status = readUint8(day);
    if (status == TVL_NO_ERROR) status = readUint8(month);
    if (status == TVL_NO_ERROR) status = readUint16(year);
    // The stream holds day, month, year, while the constructor takes the month first. The date is
    // replaced only once all three parts were read.
    if (status == TVL_NO_ERROR) d = tvlDate(month, day, year);
    return status;
}

TVLStatus tvlInputStream::readVersion(tvlVersion& v) {
    tvlLock lock(*this);
    uint16_t major = 0, minor = 0;
    TVLStatus status = readUint16(major);
    if (status == TVL_NO_ERROR) status = readUint16(minor);
    // Major comes before minor in the stream, and a half-read version never reaches the caller.
    if (status == TVL_NO_ERROR) v = tvlVersion(major, minor);
    return status;
}
