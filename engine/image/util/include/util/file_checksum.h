// Whole-file checks built on TextChecksum16: a file stores the checksum of its own text and
// these functions check it or stamp it anew.
//
// Where the stored checksum stands, by mode (ChecksumFileMode; callers pass the numbers):
//   0 stamp, 1 check   the first line: exactly 4 hex digits; the checksum covers every
//                      following line;
//   2 stamp, 3 check   the end record "*E" + 4 hex digits (checksum) + 2 hex digits (its
//                      complement: (-(high byte + low byte)) AND 0xFF), 8 characters; the
//                      checksum covers every line before it;
//   4 stamp, 5 check   the first line: a 19-character record ":04" + 4 hex digits (checksum,
//                      low byte first) + 10 characters + its 2-digit record checksum; the
//                      checksum covers those 10 characters and every following line.
// Lines are hashed without their line ends, so LF and CR LF files give the same value. Lines
// are compared as they are trimmed of white space at both ends.
//
// "Stamp" writes the computed checksum when it differs from the stored one and then answers
// true; a correct file is not written. Stamping overwrites the stored characters in place, so
// the file keeps its length; line ends are never written. "Check" only compares.
//
// Every check answers false, and never raises, on a missing stream, a failed open, a missing
// or malformed checksum line or record, a line of 1024 characters or more, a failed write, or
// (check modes) a checksum that does not match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "com/stream.h"

namespace util {

// The longest line, without its line end, that the checks take.
inline constexpr std::size_t kLongestChecksumLine = 1023;

enum ChecksumFileMode : int {
    kStampFirstLine = 0,
    kCheckFirstLine = 1,
    kStampEndRecord = 2,
    kCheckEndRecord = 3,
    kStampHexHeader = 4,
    kCheckHexHeader = 5,
};

// Over a stream, read from its current position (the first line or record found there).
bool CheckStreamChecksum(IStream* stream, int mode, uint16_t parameter);

// The same over an open file stream, read from its current position. In mode 2 every data
// line before the end record is also given a fresh record checksum: a line of 2 characters
// or fewer fails the check; lines that begin with "*H", "*G" or "B" stay as they are; on the
// others the last two characters are replaced by the line's HexRecordChecksum. A stream
// already in a failed state gives false.
bool CheckFileChecksum(std::iostream& file, int mode, uint16_t parameter);

// Opens the file (check modes 1, 3, 5 for reading; stamp modes 0, 2, 4 for reading and
// writing) and runs CheckFileChecksum; false when it cannot be opened.
bool CheckFileChecksumFile(const std::filesystem::path& path, int mode, uint16_t parameter);

// The crc attribute of a format 4.5 file: `crc="` followed by 4 hex digits and a closing
// quote, on any line. The checksum covers every line of the file, the attribute's digits
// counted as "0000". Mode 1 checks, mode 0 stamps the 4 digits; only level 45 is supported:
// another level, another mode, no attribute, or an attribute whose closing quote does not
// follow exactly 4 characters later gives false.
bool CheckCrcAttribute(std::iostream& file, int mode, int level, uint16_t parameter);
// Opens the file (mode 1 for reading, otherwise for reading and writing) and runs
// CheckCrcAttribute; false when it cannot be opened.
bool CheckCrcAttributeFile(const std::filesystem::path& path, int mode, int level,
                           uint16_t parameter);

}  // namespace util
