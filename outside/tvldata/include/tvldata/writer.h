// The writer of the communications library's data files, for tests and the data generator:
// it lays out compiled and checksummed text files field by field, as the formats define
// them, so tests can build any file (good or broken) a reader must face.
//
// It deliberately shares no code with the library's readers: its CRC is computed bit by bit
// and its text checksum from the basis entries of the table, so a fault in either side shows
// as a mismatch instead of cancelling out.
//
// Compiled files: [header text, 0x1A] (only when a header is given), the CRC-16/XMODEM of the
// body (2 bytes, little-endian), the body. Checksummed text files: the checksum of the body in
// four upper-case hexadecimal digits on the first line, then the body as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvldata {

// Fields in file order, every number little-endian.
class Fields {
  public:
    Fields& u8(uint8_t v);
    Fields& u16(uint16_t v);
    Fields& u32(uint32_t v);
    Fields& raw(std::string_view bytes);
    // A 16-bit length, then the characters (no terminator).
    Fields& string(std::string_view text);
    // Day and month (8-bit each), then the year (16-bit).
    Fields& date(uint8_t month, uint8_t day, uint16_t year);
    // Major, then minor (16-bit each).
    Fields& version(uint16_t major, uint16_t minor);

    const std::string& bytes() const { return bytes_; }
    // The offset of the next field.
    uint32_t size() const { return uint32_t(bytes_.size()); }

  private:
    std::string bytes_;
};

// CRC-16/XMODEM (polynomial 0x1021, not reflected, no final XOR) continued from `crc`.
uint16_t crc16(std::string_view bytes, uint16_t crc = 0);
// The text files' checksum over the characters above code 31, continued from `sum`.
uint16_t textChecksum(std::string_view text, uint16_t sum = 0);

// A compiled file without header, and one with the header text given.
std::string compiledFile(std::string_view body);
std::string compiledFile(std::string_view header, std::string_view body);
// `file` with its CRC field set to what the bytes after it give: the field behind the header
// text (up to its 0x1A) of a file that starts with "TVL", else at the start. A file too short
// for the field, or whose header text has no end, comes back as it is. Lets a fuzzer's
// mutated file reach the readers behind the check.
std::string withFixedCrc(std::string file);
// A checksummed text file: the checksum line, ended by `lineEnd`, then the body.
std::string checksummedText(std::string_view body, std::string_view lineEnd = "\r\n");

}  // namespace tvldata
