// Field layout, the two checksums computed the slow and obvious way, and the containers.
#include "tvldata/writer.h"

#include <cstdio>

namespace tvldata {

// Builds binary data by appending fields to bytes_, wraps it in the checksummed containers, and
// mends the CRC of a finished file. Wider fields are split down to this method, low byte first,
// and the calls chain until bytes() hands over the result. compiledFile and withFixedCrc must
// agree on where the CRC field lies and which bytes it covers.
Fields& Fields::u8(uint8_t v) {
    bytes_.push_back(char(v));
    return *this;
}

Fields& Fields::u16(uint16_t v) {
    return u8(uint8_t(v)).u8(uint8_t(v >> 8));
}

Fields& Fields::u32(uint32_t v) {
    return u16(uint16_t(v)).u16(uint16_t(v >> 16));
}

Fields& Fields::raw(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
}

Fields& Fields::string(std::string_view text) {
    // The length prefix has 16 bits, so text may hold at most 65535 bytes; no terminator follows.
    return u16(uint16_t(text.size())).raw(text);
}

Fields& Fields::date(uint8_t month, uint8_t day, uint16_t year) {
    // The day is stored before the month, unlike the parameters: 12, 31, 1999 becomes 1F 0C CF 07.
    return u8(day).u8(month).u16(year);
}

Fields& Fields::version(uint16_t major, uint16_t minor) {
    return u16(major).u16(minor);
}

uint16_t crc16(std::string_view bytes, uint16_t crc) {
    for (const char c : bytes) {
        crc = uint16_t(crc ^ (uint8_t(c) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint16_t textChecksum(std::string_view text, uint16_t sum) {
    for (const char c : text) {
        const auto code = uint8_t(c);
        if (code <= 31) continue;
        // The table entry of an index is the XOR of its bits' entries 0x8002 ^ (3 << (k + 6)).
        const unsigned index = (sum ^ code) & 0xFF;
        uint16_t entry = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (index & (1u << k)) entry = uint16_t(entry ^ 0x8002 ^ (3u << (k + 6)));
        // The shift and mask give the old high byte times two: a sum of 0xA8C2 contributes 0x150.
        sum = uint16_t(entry ^ ((sum >> 7) & 0x1FE));
    }
    return sum;
}

std::string compiledFile(std::string_view body) {
    return Fields().u16(crc16(body)).raw(body).bytes();
}

std::string compiledFile(std::string_view header, std::string_view body) {
    return Fields().raw(header).u8(0x1A).raw(compiledFile(body)).bytes();
}

std::string withFixedCrc(std::string file) {
    size_t field = 0;
    if (file.compare(0, 3, "TVL") == 0) {
        const size_t end = file.find('\x1A');
        if (end == std::string::npos) return file;
        field = end + 1;
    }
    // Also keeps the substr below in range; a file that ends right after the field gets the CRC of
    // an empty body.
    if (file.size() < field + 2) return file;
    const uint16_t crc = crc16(std::string_view(file).substr(field + 2));
    file[field] = char(crc & 0xFF);
    file[field + 1] = char(crc >> 8);
    return file;
}

std::string checksummedText(std::string_view body, std::string_view lineEnd) {
    char line[8];
    std::snprintf(line, sizeof line, "%04X", unsigned(textChecksum(body)));
    return std::string(line).append(lineEnd).append(body);
}

}  // namespace tvldata
