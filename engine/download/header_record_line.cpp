// The header-record field readers; see header_record_line.h.
#include "header_record_line.h"

#include <cctype>

#include "util/text_record.h"

namespace download {
namespace {

// Picks the fields of a header record out of fixed columns, counted from 0 at the ':'. The numeric
// fields go through two small helpers, one for plain hex and one for byte-swapped words, and a
// reader gives nothing as soon as one of its fields is missing. The single-character fields are
// indexed directly, which relies on the length or field checks made before them.
constexpr size_t kLengthColumn = 1;
constexpr size_t kAddressColumn = 3;
constexpr size_t kModeColumn = 7;
constexpr size_t kTypeColumn = 8;
constexpr size_t kItemColumn = 9;
constexpr size_t kConditionColumn = 13;
constexpr size_t kCopyImageColumn = 13;
constexpr size_t kCopyModeColumn = 17;
constexpr size_t kCopyOffsetColumn = 19;
constexpr size_t kCopyLengthColumn = 23;
constexpr size_t kCopyConditionColumn = 27;

std::optional<uint32_t> hex(std::string_view line, size_t column, size_t digits) {
    return util::HexField(line, column, digits);
}

// A 4-digit field written low byte first.
std::optional<uint16_t> word(std::string_view line, size_t column) {
    const std::optional<uint32_t> value = hex(line, column, 4);
    if (!value) return std::nullopt;
    // The text "3412" parses as 0x3412 and comes back as 0x1234.
    return uint16_t((*value & 0xFF) << 8 | *value >> 8);
}

}  // namespace

char HeaderRecordType(std::string_view line) {
    return line.size() > kTypeColumn ? line[kTypeColumn] : 0;
}

std::optional<uint16_t> ReadHeaderRecordCount(std::string_view line) {
    // The length test must come first because both columns are indexed directly. The cast keeps
    // toupper defined for characters above 0x7F.
    if (line.size() <= kTypeColumn || std::toupper(uint8_t(line[kModeColumn])) != 'F' ||
        std::toupper(uint8_t(line[kTypeColumn])) != 'F')
        return std::nullopt;
    return word(line, kItemColumn);
}

std::optional<HeaderRecordHead> ReadHeaderRecordHead(std::string_view line) {
    const std::optional<uint32_t> length = hex(line, kLengthColumn, 2);
    const std::optional<uint16_t> address = word(line, kAddressColumn);
    const std::optional<uint16_t> item = word(line, kItemColumn);
    // A readable item number ends at column 12, so the mode and type at columns 7 and 8 exist.
    if (line.empty() || !length || !address || !item) return std::nullopt;
    return HeaderRecordHead{*length, *address, line[kModeColumn], line[kTypeColumn], *item};
}

std::optional<CopyRecordFields> ReadCopyRecord(std::string_view line) {
    const std::optional<uint16_t> image = word(line, kCopyImageColumn);
    const std::optional<uint16_t> offset = word(line, kCopyOffsetColumn);
    const std::optional<uint16_t> length = word(line, kCopyLengthColumn);
    const std::optional<uint32_t> condition = hex(line, kCopyConditionColumn, 2);
    if (!image || !offset || !length || !condition) return std::nullopt;
    // The condition at columns 27 and 28 was readable, so the mode at column 17 lies inside the
    // line.
    return CopyRecordFields{*image, line[kCopyModeColumn], *offset, *length, *condition};
}

std::optional<uint32_t> ReadApplyCondition(std::string_view line) {
    return hex(line, kConditionColumn, 2);
}

std::optional<std::vector<uint8_t>> ReadHeaderRecordBytes(std::string_view line, size_t column,
                                                          size_t count) {
    // Testing the column first keeps the subtraction from wrapping, and the count is checked
    // before memory is taken for it. From column 13, a 45-character line holds 16 pairs.
    if (column > line.size() || (line.size() - column) / 2 < count) return std::nullopt;
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        const std::optional<uint32_t> pair = hex(line, column + 2 * i, 2);
        if (!pair) return std::nullopt;
        bytes[i] = uint8_t(*pair);
    }
    return bytes;
}

}  // namespace download
