// The fields of a header record as the header record process reads them. A record is text at
// fixed positions: a lead character, the byte count LL (bytes from position 9 to the end of
// the data), location value A, its kind K, the record type T and the second value B; then
// either a save-and-restore tail (destination A2, K2, B2, length N, mode selector M) or a
// write/compare tail (mode selector M and LL - 3 data bytes). Hexadecimal digits may be upper
// or lower case; four-digit fields are 16-bit values written low byte first ("3412" is 0x1234).
//
// A field is read only when every one of its characters lies inside the record and is a
// hexadecimal digit (a character field: when it lies inside the record); reading stops at the
// first field that cannot be read, so a record can never be read past its end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace transfer {

struct HeaderRecordHead {
    uint16_t value = 0;   // A
    char kind = 0;        // K
    char type = 0;        // T
    uint16_t second = 0;  // B
};

struct SaveRestoreFields {
    uint16_t value = 0;   // A2
    char kind = 0;        // K2
    uint16_t second = 0;  // B2
    uint16_t length = 0;  // N
    uint8_t mode = 0;     // M
};

struct WriteCompareFields {
    uint8_t count = 0;  // LL
    uint8_t mode = 0;   // M
    std::vector<uint8_t> data;
};

// How many of the four head fields (A, K, T, B; the byte count must be readable before them)
// could be read.
int ReadHeaderRecordHead(std::string_view record, HeaderRecordHead& head);
// How many of the five save-and-restore fields could be read; the rest stay 0.
int ReadSaveRestoreFields(std::string_view record, SaveRestoreFields& fields);
// Whether LL, M and all LL - 3 data bytes (none when LL is below 3) could be read.
bool ReadWriteCompareFields(std::string_view record, WriteCompareFields& fields);

}  // namespace transfer
