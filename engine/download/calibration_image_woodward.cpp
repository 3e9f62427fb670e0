// The label file reader of the gas-engine controller; see calibration_image_woodward.h.
#include "calibration_image_woodward.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "download/calibration_settings.h"
#include "win/install_root.h"

namespace download {
namespace {

// Parses a text of '#' records into numbered blocks of bytes, in two separate passes that share
// their helpers. Both loaders read the whole file, split it into views, parse each view and hand
// data records to addData. They differ in the header they wait for and in how they treat a record
// that does not parse: LoadCalibration stops with a code, LoadLabels goes on. The views point into
// the loader's local text, which therefore has to outlive the loop. Results stay in the members
// until a later load replaces them, and settings have to be set before either load can find a
// file.
constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEndOfSection = 0x01;
constexpr uint8_t kRecordContainerHeader = 0x10;
constexpr uint8_t kRecordLabelHeader = 0x11;
// Two digits of count, four of address and two of type, so data starts at character 8. The "%*8c"
// in both header formats skips this same head and has to change with it.
constexpr size_t kHeadLength = 8;

struct LabelRecord {
    uint8_t type = 0;
    uint16_t address = 0;
    std::string data;  // the data bytes of a data record
    std::string text;  // the whole record, for the header fields
};

// Gives -1 for a character that is no hex digit. The cast matters because toupper is undefined for
// a negative char.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
    return -1;
}

// Checks every digit itself, so a sign, a blank or a field cut short gives nothing. For "1A" the
// value goes 1, then 1 * 16 + 10 = 26. More than 8 digits would overflow the result.
std::optional<uint32_t> hexField(std::string_view text, size_t at, size_t digits) {
    if (text.size() < at + digits) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = hexValue(text[at + i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + uint32_t(digit);
    }
    return value;
}

// The record's head and, for a data record, its bytes; nothing when they do not parse.
std::optional<LabelRecord> parseRecord(std::string_view text) {
    const auto count = hexField(text, 0, 2);
    const auto address = hexField(text, 2, 4);
    const auto type = hexField(text, 6, 2);
    if (!count || !address || !type) return std::nullopt;
    LabelRecord record{uint8_t(*type), uint16_t(*address), {}, std::string(text)};
    // Other record types keep just their text; their byte count is not compared with what follows.
    if (record.type != kRecordData) return record;
    // With a count of 2 the pairs are read at characters 8 and 10. Characters after the last
    // counted pair, such as the line end, are ignored.
    for (uint32_t i = 0; i < *count; ++i) {
        const auto byte = hexField(text, kHeadLength + 2 * i, 2);
        if (!byte) return std::nullopt;
        record.data.push_back(char(*byte));
    }
    return record;
}

// The records of the file's text: what follows each '#' up to the next. Empty when the first
// word does not begin with '#'.
std::vector<std::string_view> splitRecords(std::string_view text, bool& labelFile) {
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    labelFile = first != std::string_view::npos && text[first] == '#';
    std::vector<std::string_view> records;
    if (!labelFile) return records;
    for (size_t at = first; at != std::string_view::npos;) {
        // For "#A#B" the first pass finds the next mark at 2 and takes one character, "A"; the
        // second finds none and takes the rest, "B".
        const size_t next = text.find('#', at + 1);
        records.push_back(
            text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
    }
    return records;
}

// Appends a data record to the last block when it continues it, else opens the next block.
void addData(WoodWardBlocks& blocks, const LabelRecord& record) {
    if (!blocks.empty()) {
        // The keys are the block numbers, which grow with each new block, so the map's last entry
        // is the newest one.
        CCalibrationImageWoodWardBlockData& last = std::prev(blocks.end())->second;
        // A block at 0x0100 holding 16 bytes ends at 0x0110 and takes a record addressed 0x0110. A
        // gap, a step back or a match with an older block opens a new one.
        if (last.end == record.address) {
            last.bytes += record.data;
            last.byteCount = uint32_t(last.bytes.size());
            last.end = last.start + last.byteCount;
            return;
        }
    }
    CCalibrationImageWoodWardBlockData block;
    // The size before insertion is the next free number, which makes the first block 0.
    block.number = uint32_t(blocks.size());
    block.start = record.address;
    block.bytes = record.data;
    block.byteCount = uint32_t(block.bytes.size());
    block.end = block.start + block.byteCount;
    blocks.emplace(block.number, std::move(block));
}

}  // namespace

CCalibrationImageWoodWard::~CCalibrationImageWoodWard() = default;

bool CCalibrationImageWoodWard::SetSettings(CCalibrationSettings* settings) {
    // Null is stored too; ReadFile then finds no name and returns kWoodWardNoFileName.
    settings_ = settings;
    return settings_ != nullptr;
}

int32_t CCalibrationImageWoodWard::ReadFile(uint32_t fileIndex, std::string& text) const {
    const std::u16string name =
        settings_ ? settings_->GetCalibrationFileName(fileIndex) : std::u16string();
    if (name.empty()) return kWoodWardNoFileName;
    std::ifstream file(win::toNativePath(name), std::ios::binary);
    if (!file) return kWoodWardFileNotOpened;
    std::ostringstream whole;
    // An empty file puts nothing in the stream, so the text is empty and the loaders report it as
    // no label file.
    whole << file.rdbuf();
    text = whole.str();
    return 0;
}

int32_t CCalibrationImageWoodWard::LoadCalibration(uint16_t containerNumber, uint32_t fileIndex) {
    std::string text;
    if (int32_t code = ReadFile(fileIndex, text)) return code;
    bool labelFile = false;
    const std::vector<std::string_view> records = splitRecords(text, labelFile);
    if (!labelFile) return kWoodWardNotLabelFile;
    // Cleared only once the file is known to be a label file, so an earlier failure keeps the
    // blocks of the previous load. A later failure leaves what was read so far, so the result code
    // has to be checked before the blocks are used.
    calibrationBlocks_.clear();

    bool headerFound = false;
    for (std::string_view raw : records) {
        const std::optional<LabelRecord> record = parseRecord(raw);
        // The same unreadable record gives a different code before and after the wanted header.
        if (!record) return headerFound ? kWoodWardBadRecord : kWoodWardNoContainerHeader;
        if (!headerFound) {
            if (record->type != kRecordContainerHeader) continue;
            unsigned number = 0, value = 0, kind1 = 0, kind2 = 0, kind4 = 0;
            // The skipped head does not count in the result. Number, value and the first checksum
            // are required; the other two stay 0 when the header is shorter.
            const int values = std::sscanf(record->text.c_str(), "%*8c%4x%8x%4x%4x%4x", &number,
                                           &value, &kind1, &kind2, &kind4);
            if (values < 3) return kWoodWardNoContainerHeader;
            // Passing over another container's header leaves headerFound false, so its data
            // records are passed over as well.
            if (uint16_t(number) != containerNumber) continue;
            headerFound = true;
            containerNumber_ = uint16_t(number);
            containerValue_ = value;
            checksumKind1_ = uint16_t(kind1);
            checksumKind2_ = uint16_t(kind2);
            checksumKind4_ = uint16_t(kind4);
            continue;
        }
        // Ends the wanted container, so the containers behind it are not read.
        if (record->type == kRecordEndOfSection) break;
        if (record->type == kRecordData) addData(calibrationBlocks_, *record);
    }
    return headerFound ? 0 : kWoodWardNoContainerHeader;
}

int32_t CCalibrationImageWoodWard::LoadLabels(uint32_t fileIndex) {
    std::string text;
    // Cleared before the file is read, so a file that does not open leaves no blocks. The two
    // checksums change only when a label header is read.
    containerBlocks_.clear();
    labelDataBlocks_.clear();
    if (ReadFile(fileIndex, text) != 0) return 0;
    bool labelFile = false;
    const std::vector<std::string_view> records = splitRecords(text, labelFile);
    if (!labelFile) return kWoodWardNotLabelFile;

    bool headerFound = false;
    bool inLabelData = false;
    for (std::string_view raw : records) {
        const std::optional<LabelRecord> record = parseRecord(raw);
        if (!record) continue;
        if (!headerFound) {
            if (record->type != kRecordLabelHeader) continue;
            unsigned unused[5] = {}, containers = 0, data = 0;
            // All seven fields must convert, otherwise the search for a header goes on; only the
            // last two are kept.
            if (std::sscanf(record->text.c_str(), "%*8c%4x%4x%4x%8x%8x%4x%4x", &unused[0],
                            &unused[1], &unused[2], &unused[3], &unused[4], &containers,
                            &data) != 7)
                continue;
            headerFound = true;
            labelContainerChecksum_ = containers;
            labelDataChecksum_ = data;
            continue;
        }
        // The first such record after the header switches the target for good; later ones change
        // nothing.
        if (record->type == kRecordEndOfSection) inLabelData = true;
        if (record->type == kRecordData)
            addData(inLabelData ? labelDataBlocks_ : containerBlocks_, *record);
    }
    return 0;
}

// The kinds are not consecutive, so 3 gives 0. A 0 can also mean that the header did not carry
// that checksum.
uint16_t CCalibrationImageWoodWard::GetChecksum(uint16_t kind) const {
    switch (kind) {
        case 1:
            return checksumKind1_;
        case 2:
            return checksumKind2_;
        case 4:
            return checksumKind4_;
        default:
            return 0;
    }
}

uint32_t CCalibrationImageWoodWard::GetLabelChecksum(uint16_t kind) const {
    switch (kind) {
        case 1:
            return labelContainerChecksum_;
        case 2:
            return labelDataChecksum_;
        default:
            return 0;
    }
}

}  // namespace download
