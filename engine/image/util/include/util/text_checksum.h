// TextChecksum16: the 16-bit table checksum that stamps and checks calibration and
// configuration text files.
//
// The table of a parameter p has 256 entries T[i] = (2p when i has an odd number of set bits,
// else 0) XOR ((i XOR 2i) << 6), kept to 16 bits; each byte b that enters the running value h
// gives h = ((h >> 7) AND 0x1FE) XOR T[(h XOR b) AND 0xFF]. Over "123456789" from 0 with
// parameter 1 the checksum is 0x218C.
//
// Tables are built once per parameter and kept for the life of the process, in one cache that
// is searched and extended under a lock: components check files from several threads. The
// table used last is found without the lock, since a file is checked line by line with one
// parameter.
#pragma once

#include <cstdint>

namespace util {

// The cached table of the parameter (built on first use); null only when no memory is left.
const uint16_t* GetChecksumTable(uint16_t parameter);

// Continues `start` over a zero-terminated text: up to its terminator or, when count is not 0,
// at most count bytes. Bytes below 32 (line ends, tabs, other controls) count towards the
// limit but are not hashed, so a file hashed line by line gives the value of its text with
// every control character removed. An empty or null text gives `start`.
uint16_t TextChecksum16(uint16_t start, const char* text, uint16_t count, uint16_t parameter);

// Continues `start` over exactly count bytes, none skipped; count 0 gives `start`.
uint16_t ByteChecksum16(uint16_t start, const uint8_t* bytes, uint16_t count, uint16_t parameter);

}  // namespace util
