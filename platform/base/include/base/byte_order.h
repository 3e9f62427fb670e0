// Little- and big-endian field access for byte-exact records: files, telegrams, shared
// memory and wire messages are read and written field by field through these, never by
// copying a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace base {

inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}
inline uint64_t readLe64(const uint8_t* p) {
    return uint64_t(readLe32(p)) | (uint64_t(readLe32(p + 4)) << 32);
}
inline uint16_t readBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t readBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
           uint32_t(p[3]);
}

inline void writeLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void writeLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void writeBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void writeBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Thrown by ByteReader when a record is shorter than its fields say.
class TruncatedRecord : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends fields to a growing byte buffer.
class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void le16(uint16_t v) { put(v, 2, false); }
    void le32(uint32_t v) { put(v, 4, false); }
    void le64(uint64_t v) { put(v, 8, false); }
    void be16(uint16_t v) { put(v, 2, true); }
    void be32(uint32_t v) { put(v, 4, true); }
    void raw(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    // A fixed-width text field: the bytes of `s`, cut or padded with zeros to `width`.
    void fixedText(const std::string& s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    void put(uint64_t v, int n, bool bigEndian) {
        for (int i = 0; i < n; ++i) u8(uint8_t(v >> (8 * (bigEndian ? n - 1 - i : i))));
    }
    std::vector<uint8_t> bytes_;
};

// Reads fields in order from a byte span; throws TruncatedRecord past the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    uint8_t u8() { return *need(1); }
    uint16_t le16() { return readLe16(need(2)); }
    uint32_t le32() { return readLe32(need(4)); }
    uint64_t le64() { return readLe64(need(8)); }
    uint16_t be16() { return readBe16(need(2)); }
    uint32_t be32() { return readBe32(need(4)); }
    std::span<const uint8_t> raw(std::size_t n) { return {need(n), n}; }
    // A fixed-width text field: up to the first zero byte, the whole width consumed.
    std::string fixedText(std::size_t width) {
        const uint8_t* p = need(width);
        std::size_t len = 0;
        while (len < width && p[len] != 0) ++len;
        return std::string(reinterpret_cast<const char*>(p), len);
    }
    std::size_t remaining() const { return data_.size() - pos_; }
    std::size_t position() const { return pos_; }

private:
    const uint8_t* need(std::size_t n) {
        if (data_.size() - pos_ < n) throw TruncatedRecord("record truncated");
        const uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    std::span<const uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace base
