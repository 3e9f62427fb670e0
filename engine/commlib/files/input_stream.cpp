// The composite reads of every stream, little-endian and under the stream's lock.
#include "commlib/input_stream.h"

#include <memory>
#include <new>

TVLStatus tvlInputStream::readUint8(uint8_t& v) {
    return read(&v, 1);
}

TVLStatus tvlInputStream::readUint16(uint16_t& v) {
    tvlLock lock(*this);
    uint8_t b[2];
    const TVLStatus status = read(b, sizeof b);
    if (status == TVL_NO_ERROR) v = uint16_t(b[0] | b[1] << 8);
    return status;
}

TVLStatus tvlInputStream::readUint32(uint32_t& v) {
    tvlLock lock(*this);
    uint8_t b[4];
    const TVLStatus status = read(b, sizeof b);
    if (status == TVL_NO_ERROR)
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return status;
}

TVLStatus tvlInputStream::readString(tvlString& s) {
    tvlLock lock(*this);
    uint16_t length = 0;
    TVLStatus status = readUint16(length);
    if (status != TVL_NO_ERROR) return status;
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
    if (status == TVL_NO_ERROR) d = tvlDate(month, day, year);
    return status;
}

TVLStatus tvlInputStream::readVersion(tvlVersion& v) {
    tvlLock lock(*this);
    uint16_t major = 0, minor = 0;
    TVLStatus status = readUint16(major);
    if (status == TVL_NO_ERROR) status = readUint16(minor);
    if (status == TVL_NO_ERROR) v = tvlVersion(major, minor);
    return status;
}
