// The header-record field readers; see header_record_fields.h.
#include "header_record_fields.h"

#include <optional>

#include "util/text_record.h"

namespace transfer {
namespace {

// Decodes the fixed-position text of one record into plain structs. Small helpers read hexadecimal
// digits, a four-digit word or one character, and give nullopt when the field cannot be read. The
// two counting readers stop at the first such gap, so their result tells how far they got. Both
// tail readers start from a cleared struct, while the head reader leaves unread fields as the
// caller had them.
std::optional<uint32_t> headerRecordHex(std::string_view record, std::size_t at,
                                        std::size_t width) {
    return util::HexField(record, at, width);
}

// A four-digit field holds its low byte first.
std::optional<uint16_t> headerRecordWord(std::string_view record, std::size_t at) {
    const auto text = headerRecordHex(record, at, 4);
    if (!text) return std::nullopt;
    // "0080" parses as 0x0080: the shift yields 0x00 and the masked byte moves up, giving 0x8000.
    return uint16_t((*text >> 8) | (*text & 0xFF) << 8);
}

std::optional<char> headerRecordChar(std::string_view record, std::size_t at) {
    if (at >= record.size()) return std::nullopt;
    return record[at];
}

}  // namespace

int ReadHeaderRecordHead(std::string_view record, HeaderRecordHead& head) {
    // The lead character and the byte count are only tested, not stored; if either is unreadable
    // the result is 0.
    if (!headerRecordChar(record, 0) || !headerRecordHex(record, 1, 2)) return 0;
    const auto value = headerRecordWord(record, 3);
    if (!value) return 0;
    head.value = *value;
    const auto kind = headerRecordChar(record, 7);
    if (!kind) return 1;
    head.kind = *kind;
    const auto type = headerRecordChar(record, 8);
    if (!type) return 2;
    head.type = *type;
    const auto second = headerRecordWord(record, 9);
    if (!second) return 3;
    head.second = *second;
    return 4;
}

int ReadSaveRestoreFields(std::string_view record, SaveRestoreFields& fields) {
    fields = {};
    const auto value = headerRecordWord(record, 13);
    if (!value) return 0;
    fields.value = *value;
    const auto kind = headerRecordChar(record, 17);
    if (!kind) return 1;
    fields.kind = *kind;
    // Position 18 is a filler character that must be there.
    const auto second = headerRecordChar(record, 18) ? headerRecordWord(record, 19) : std::nullopt;
    if (!second) return 2;
    fields.second = *second;
    const auto length = headerRecordWord(record, 23);
    if (!length) return 3;
    fields.length = *length;
    const auto mode = headerRecordHex(record, 27, 2);
    if (!mode) return 4;
    fields.mode = uint8_t(*mode);
    return 5;
}

bool ReadWriteCompareFields(std::string_view record, WriteCompareFields& fields) {
    fields = {};
    const auto count = headerRecordHex(record, 1, 2);
    const auto mode = headerRecordHex(record, 13, 2);
    if (!headerRecordChar(record, 0) || !count || !mode) return false;
    fields.count = uint8_t(*count);
    fields.mode = uint8_t(*mode);
    // The byte count also covers the second value (two bytes) and the mode selector (one), so 05
    // leaves two data bytes, at positions 15 and 17. Without the test a count below 3 would wrap
    // to a huge number.
    const std::size_t bytes = fields.count > 3 ? fields.count - 3u : 0u;
    fields.data.reserve(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = headerRecordHex(record, 15 + 2 * i, 2);
        // The bytes decoded so far stay in the struct, so only a true result makes the data
        // usable.
        if (!byte) return false;
        fields.data.push_back(uint8_t(*byte));
    }
    return true;
}

}  // namespace transfer
