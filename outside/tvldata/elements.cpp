// Element records and the run index, laid out field by field.
#include "tvldata/elements.h"

#include <cstring>

#include "tvldata/writer.h"

namespace tvldata {

std::string operatorRecord(uint8_t code, uint8_t encoding, uint32_t parameter,
                           const std::vector<uint16_t>& ids, uint8_t typeByte) {
    Fields f;
    f.u8(code);
    if (encoding & kEncType) f.u8(typeByte);
    if (encoding & kEncDropped) f.u16(0);
    // Both parameter bits are compared together, because kEncParam4 is 0x60, the union of the
    // one-byte and two-byte flags. Encoding 0x50 therefore gives a type byte and a 16-bit
    // parameter.
    switch (encoding & 0x60) {
        case kEncParam1:
            f.u8(uint8_t(parameter));
            break;
        case kEncParam2:
            f.u16(uint16_t(parameter));
            break;
        case kEncParam4:
            f.u32(parameter);
            break;
        default:
            break;
    }
    for (uint16_t id : ids) f.u16(id);
    return f.bytes();
}

std::string uint8Constant(uint8_t code, uint8_t v) {
    return Fields().u8(code).u8(v).bytes();
}
std::string uint16Constant(uint8_t code, uint16_t v) {
    return Fields().u8(code).u16(v).bytes();
}
std::string uint32Constant(uint8_t code, uint32_t v) {
    return Fields().u8(code).u32(v).bytes();
}

std::string floatConstant(float v) {
    uint32_t bits;
    // Copies the bit pattern, where a cast would convert the number: 1.5f must give 0x3FC00000,
    // not 1.
    std::memcpy(&bits, &v, sizeof bits);
    return uint32Constant(6, bits);
}

std::string doubleConstant(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The low half goes first, so the eight bytes read as one little-endian number.
    return Fields().u8(7).u32(uint32_t(bits)).u32(uint32_t(bits >> 32)).bytes();
}

std::string textConstant(const std::string& text) {
    return Fields().u8(8).string(text).bytes();
}

std::string binaryConstant(const std::string& bytes) {
    return Fields().u8(9).u16(uint16_t(bytes.size())).raw(bytes).bytes();
}

std::string relTimeConstant(uint32_t seconds, uint16_t milliseconds) {
    return Fields().u8(11).u32(seconds).u16(milliseconds).bytes();
}

// Walks the runs, moving offset and before past each one that ends short of k. With base 100 and
// runs of five 6-byte and four 4-byte records, element 7 skips 30 bytes and lands at 130 + 4 =
// 134.
int64_t ElementData::offsetOf(uint16_t k) const {
    // Numbering starts at 1; without this test 0 would match the first run and the unsigned
    // subtraction would wrap.
    if (k == 0) return -1;
    int64_t offset = base;
    uint32_t before = 0;
    for (const auto& [size, count] : runs) {
        if (k <= before + count) return offset + int64_t(k - 1 - before) * size;
        offset += int64_t(size) * count;
        before += count;
    }
    return -1;
}

std::string ElementData::index() const {
    Fields f;
    f.u32(base).u16(uint16_t(runs.size()));
    for (const auto& [size, count] : runs) f.u16(size).u16(count);
    return f.bytes();
}

// Only neighbours share a run, which keeps element numbers in file order: sizes 6, 4, 6 make three
// runs, not two.
ElementData elementData(uint32_t base, const std::vector<std::string>& records) {
    ElementData d;
    d.base = base;
    for (const std::string& r : records) {
        if (!d.runs.empty() && d.runs.back().first == r.size()) {
            ++d.runs.back().second;
        } else {
            d.runs.emplace_back(uint16_t(r.size()), 1);
        }
        d.records += r;
    }
    return d;
}

}  // namespace tvldata
