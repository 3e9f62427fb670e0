// The fields of one header record of a heavy-duty calibration file, read column by column. A
// record is one text line: ':', LL (the record length), AAAA (an address), the address-mode
// character M, the type character T, VVVV (the item number; for a copy record the offset of its
// read address), then the type's own fields from column 13. The 4-digit fields are written low
// byte first and come back in host order.
//
// Every reader stops at the end of the line: a field that passes it, or holds a character that
// is no hex digit, makes the record unreadable (nothing) rather than taking what a shorter line
// happens to hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace download {

// Header records are lines of at most this many characters.
inline constexpr size_t kHeaderRecordMaxLine = 255;
// Where the data bytes of a block-table record and of a compare record begin.
inline constexpr size_t kTableRecordDataColumn = 13;
inline constexpr size_t kCompareRecordDataColumn = 15;

struct HeaderRecordHead {
    uint32_t length = 0;  // LL
    uint16_t address = 0;
    char mode = 0;
    char type = 0;
    uint16_t item = 0;
};

// The fields of a copy record (T = '3') after its head.
struct CopyRecordFields {
    uint16_t imageAddress = 0;
    char imageMode = 0;
    uint16_t offset = 0;
    uint16_t length = 0;
    uint32_t condition = 0;
};

// The type character of a record; 0 for a line too short to have one.
char HeaderRecordType(std::string_view line);
// The number of records after the count record (M and T "FF" in either case).
std::optional<uint16_t> ReadHeaderRecordCount(std::string_view line);
std::optional<HeaderRecordHead> ReadHeaderRecordHead(std::string_view line);
std::optional<CopyRecordFields> ReadCopyRecord(std::string_view line);
// The apply condition of a compare or patch record (T = '4' to '8').
std::optional<uint32_t> ReadApplyCondition(std::string_view line);
// `count` bytes as hex pairs from `column`.
std::optional<std::vector<uint8_t>> ReadHeaderRecordBytes(std::string_view line, size_t column,
                                                          size_t count);

}  // namespace download
