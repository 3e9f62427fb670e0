// One hex record line, the record syntax that every calibration file level shares:
//
//   ":" LL AAAA TT data... CC     (hex pairs; LL data bytes; CC the two's complement of the
//                                  8-bit sum of every byte from LL to the last data byte)
//
// Types: 00 data; 01 end of file; 02 extended segment address and 04 extended linear address
// (LL 02, a 16-bit word: the value is the word shifted left by 8 or by 16); FF the master header
// record; any other type of 06 or above a calibration header record.
//
// parse() reads LL, AAAA and TT and, when present, the data bytes; it does not test the record
// checksum (RecordChecksum does). A record is valid when it is of type 02 or 04 with LL 02, or
// of another type with LL above 0 and all its data bytes present: the end-of-file record is
// not valid, only complete. format() writes upper-case hex without the record checksum.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace image {

inline constexpr uint8_t kDataRecord = 0x00;
inline constexpr uint8_t kEndOfFileRecord = 0x01;
inline constexpr uint8_t kSegmentAddressRecord = 0x02;
inline constexpr uint8_t kLinearAddressRecord = 0x04;
inline constexpr uint8_t kFirstHeaderRecordType = 0x06;
inline constexpr uint8_t kMasterHeaderRecord = 0xFF;

struct HexRecord {
    uint8_t length = 0;    // LL
    uint16_t address = 0;  // AAAA
    uint8_t type = 0;      // TT
    // Types 02 and 04: the word shifted left by 8 or 16.
    uint32_t value = 0;
    // The data bytes (the first `length`), when dataPresent.
    std::array<uint8_t, 255> data{};
    bool dataPresent = false;
    bool valid = false;

    // False when the line is no record: 8 characters or fewer, no ":" in front, or LL, AAAA or
    // TT not hex. Data digits that are not hex leave the data absent.
    bool parse(std::string_view line);
    // ":" LL AAAA TT and the data bytes (types 02 and 04: the word of `value`).
    std::string format() const;
};

// append: adds the record checksum of the line (two upper-case hex digits) and succeeds.
// check: succeeds when the bytes of the line, its checksum included, sum to 0. Either way the
// line must start with ":"; pairs are read from the second character while both are hex digits
// (of either case).
bool RecordChecksum(std::string& line, bool append);

}  // namespace image
