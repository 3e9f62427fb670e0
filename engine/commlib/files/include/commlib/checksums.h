// The two 16-bit checksums of the library's data files.
//
// tvlCrc16 protects the compiled files: CRC-16/XMODEM (polynomial 0x1021, most significant
// bit first, not reflected, no final XOR), continued from the value given; the files start
// it at 0.
//
// tvlTextCrc protects the checksummed text files. It is the library's own sum over the
// printable characters of a text: characters with a code of 31 or below (line ends, tabs)
// are passed over, so a line checks the same with CR LF, LF or no line end. It stops at a
// NUL, or after `count` characters when `count` is not 0.
#pragma once

#include <cstdint>

// Where the check of a checksummed file stands: it is decided when the file has been read to
// its end in order.
enum tvlCheckState : uint16_t { TVL_CHECK_UNDECIDED = 0, TVL_CHECK_GOOD = 1, TVL_CHECK_FAILED = 2 };

uint16_t tvlCrc16(uint16_t crc, const void* data, uint32_t count);
uint16_t tvlTextCrc(uint16_t sum, const char* text, uint32_t count);
