// DecodeBlockTable; see block_table.h.
#include "block_table.h"

#include <algorithm>

namespace download {
namespace {

constexpr size_t kFirstWidthOffset = 6;

// The types whose tables carry no spare byte before each width: the two-processor controller's
// reader leaves them out as well.
bool compactTableEcmType(uint16_t ecmType) {
    return ecmType == 5 || ecmType == 61 || ecmType == 130 || ecmType == 131;
}

// Reads the table's fields in order, refusing to pass its end. With `fromFileOrder` each
// multi-byte field is first turned from the file's high-byte-first order into the table's.
class TableCursor {
  public:
    TableCursor(std::span<uint8_t> bytes, size_t at, bool fromFileOrder)
        : bytes_(bytes), at_(at), fromFileOrder_(fromFileOrder) {}

    bool skip(size_t count) {
        if (!fits(count)) return false;
        at_ += count;
        return true;
    }
    // A little-endian field of `width` bytes.
    bool field(size_t width, uint32_t* value) {
        if (!fits(width)) return false;
        if (fromFileOrder_)
            std::reverse(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + width));
        *value = 0;
        for (size_t i = 0; i < width; ++i) *value |= uint32_t(bytes_[at_ + i]) << (8 * i);
        at_ += width;
        return true;
    }
    // A width byte followed by `count` fields of that width.
    bool list(size_t count, std::vector<uint32_t>* values) {
        uint32_t width = 0;
        return field(1, &width) && fields(width, count, values);
    }
    // `count` fields of `width` (2 or 4) bytes.
    bool fields(uint32_t width, size_t count, std::vector<uint32_t>* values) {
        if (width != 2 && width != 4) return false;
        values->resize(count);
        for (uint32_t& value : *values)
            if (!field(width, &value)) return false;
        return true;
    }

  private:
    bool fits(size_t count) const { return at_ <= bytes_.size() && bytes_.size() - at_ >= count; }

    std::span<uint8_t> bytes_;
    size_t at_;
    bool fromFileOrder_;
};

std::optional<BlockTable> readTable(std::span<uint8_t> bytes, uint16_t ecmType,
                                    bool fromFileOrder) {
    const size_t spare = compactTableEcmType(ecmType) ? 0 : 1;
    uint32_t unused = 0;
    uint32_t chunkSize = 0;
    uint32_t count = 0;
    TableCursor head(bytes, 0, fromFileOrder);
    if (!head.field(2, &unused) || !head.field(2, &chunkSize) || !head.field(2, &count))
        return std::nullopt;
    BlockTable table;
    table.chunkSize = uint16_t(chunkSize);
    TableCursor cursor(bytes, kFirstWidthOffset, fromFileOrder);
    if (!cursor.skip(spare) || !cursor.list(count, &table.starts) || !cursor.skip(spare) ||
        !cursor.list(count, &table.lengths))
        return std::nullopt;
    return table;
}

}  // namespace

std::optional<BlockTable> DecodeVarnelPlusBlockTable(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    TableCursor cursor(copy, 2, false);
    uint32_t chunkSize = 0;
    uint32_t count = 0;
    uint32_t startWidth = 0;
    uint32_t lengthWidth = 0;
    BlockTable table;
    if (!cursor.field(2, &chunkSize) || !cursor.field(2, &count) || !cursor.field(1, &startWidth) ||
        !cursor.skip(1) || !cursor.fields(startWidth, count, &table.starts) ||
        !cursor.field(2, &lengthWidth) || !cursor.fields(lengthWidth, count, &table.lengths))
        return std::nullopt;
    table.chunkSize = uint16_t(chunkSize);
    return table;
}

std::optional<BlockTable> DecodeBlockTable(std::span<const uint8_t> bytes, uint16_t ecmType) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    return readTable(copy, ecmType, false);
}

std::optional<BlockTable> BlockTableFromFileOrder(std::span<uint8_t> bytes, uint16_t ecmType) {
    return readTable(bytes, ecmType, true);
}

}  // namespace download
