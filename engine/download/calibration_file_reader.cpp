// ReadCalibrationFile; see calibration_file_reader.h.
#include "calibration_file_reader.h"

#include <cstdio>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "calibration_result_code.h"
#include "com/stream.h"
#include "util/stream_reader.h"
#include "util/text_checksum.h"
#include "util/text_record.h"

namespace download {
namespace {

constexpr uint32_t kCalFileReadChunk = 4096;

// The types 0, 1 and 4 are those of the Intel HEX format; 0xFF is used here for a record that
// carries the checksum of the whole file. Records of other types place no data but still count in
// a running checksum.
enum CalRecordType : uint16_t {
    kCalRecordData = 0,
    kCalRecordEnd = 1,
    kCalRecordExtendedLinear = 4,
    kCalRecordFileChecksum = 0xFF,
};

class CalFileChecksum {
  public:
    // Carries on from the value so far, so the lines must be added in file order.
    void add(const std::string& line) {
        value_ = util::TextChecksum16(value_, line.c_str(), 0, kCalibrationFileChecksumParameter);
    }
    uint16_t value() const { return value_; }

  private:
    uint16_t value_ = 0;
};

// Leaves value untouched when the digits cannot be read.
bool parseCalHexDigits(const std::string& text, size_t at, size_t digits, uint32_t* value) {
    const std::optional<uint32_t> field = util::HexField(text, at, digits);
    if (field) *value = *field;
    return field.has_value();
}

// The records of the file (whitespace-separated words), with the stored checksum and the
// checksum so far for a sectioned file.
struct CalFileRecords {
    std::vector<std::string> records;
    // Decided by the first character of the file: a colon means plain Intel HEX, anything else a
    // sectioned file that opens with its checksum.
    bool intelHex = false;
    // Taken from the first line of a sectioned file or from a checksum record. An Intel HEX file
    // with neither keeps 0 here and 0 in checksum, so the final comparison holds.
    uint16_t stored = 0;
    CalFileChecksum checksum;
};

// A line may hold several records, or none if it is blank.
void appendCalWords(const std::string& line, std::vector<std::string>& records) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) records.push_back(std::move(word));
}

// Loads the whole file before any record is interpreted, which gives the progress its total. For a
// sectioned file it also reads the stored checksum and sums the lines up to and including the one
// that opens the data records.
int32_t loadCalRecords(const std::filesystem::path& path, CalFileRecords& file) {
    com::Ptr<IStream> stream;
    if (FAILED(com::createFileStream(path, STGM_READ, stream)) || !stream)
        return kCalFileUnreadable;
    util::CStreamReader reader(stream.get(), kCalFileReadChunk);
    std::string line;
    if (reader.ReadLine(line) != S_OK) return kCalFileInvalid;
    file.intelHex = !line.empty() && line[0] == ':';
    if (!file.intelHex) {
        util::TrimSpaces(line);
        uint32_t stored = 0;
        // One to four hex digits are accepted, as the stored value has 16 bits.
        if (line.empty() || line.size() > 4 || !parseCalHexDigits(line, 0, line.size(), &stored))
            return kCalFileInvalid;
        file.stored = uint16_t(stored);
        bool found = false;
        while (!found && reader.ReadLine(line) == S_OK) {
            // The line is summed as read, before trimming; only the copy used to recognise the
            // section is trimmed.
            file.checksum.add(line);
            std::string trimmed = line;
            util::TrimSpaces(trimmed);
            found = trimmed == kDataRecordsLine;
        }
        if (!found) return kCalFileMissingOrInvalid;
    } else {
        appendCalWords(line, file.records);
    }
    while (reader.ReadLine(line) == S_OK) appendCalWords(line, file.records);
    return kCalibrationOk;
}

// Joins data records into numbered blocks and decides where a new block begins. There is at least
// one block from the start, so blocks_.back() is valid; a file without data leaves block 1 empty.
class CalBlockWriter {
  public:
    CalBlockWriter(const CalibrationFileLayout& layout, std::vector<CalibrationBlock>& blocks)
        : layout_(layout), blocks_(blocks) {
        blocks_.push_back(CalibrationBlock{1, 0, {}});
    }

    // The first data gives an empty block its start. After that a record below the start of the
    // current block is refused, and a cut closes the block and opens the next one at the record's
    // address.
    int32_t append(uint32_t address, const std::vector<uint8_t>& bytes) {
        CalibrationBlock* block = &blocks_.back();
        if (!block->data.empty()) {
            if (address < block->start) return kCalFileNotAscending;
            if (const Cut cut = cutBefore(*block, address, bytes.size()); cut != Cut::None) {
                // Moves on only when the table end was reached. A block cut because it was full is
                // continued under the same end.
                if (cut == Cut::TableEnd) ++tableBlock_;
                finish();
                blocks_.push_back(CalibrationBlock{uint16_t(block->number + 1), address, {}});
                // push_back may move the blocks in memory, so the old pointer must not be used
                // after it.
                block = &blocks_.back();
            }
        } else {
            block->start = address;
        }
        block->data.insert(block->data.end(), bytes.begin(), bytes.end());
        return kCalibrationOk;
    }

    // Gives back the spare capacity left by growing the block record by record; called for each
    // closed block and once for the last.
    void finish() { blocks_.back().data.shrink_to_fit(); }

  private:
    enum class Cut { None, TableEnd, Other };

    // A block filled exactly to the capacity does not overflow.
    static bool overflows(const CalibrationBlock& block, size_t length) {
        return block.data.size() + length > kCalibrationBlockCapacity;
    }

    Cut cutBefore(const CalibrationBlock& block, uint32_t address, size_t length) const {
        // Within the table a block takes everything up to its table block's end; a block that
        // continues a full one still ends there.
        if (layout_.cutAtTableEnds && tableBlock_ < layout_.tableEnds.size()) {
            // The ends are exclusive and the record's first address is compared: with an end of
            // 0x8000, a record at 0x7FF0 stays in the block and one at 0x8000 starts the next.
            if (address >= layout_.tableEnds[tableBlock_]) return Cut::TableEnd;
            return layout_.continueFullTableBlocks && overflows(block, length) ? Cut::Other
                                                                               : Cut::None;
        }
        // Outside the table a block holds contiguous data only, so a record that does not begin
        // where the block ends starts a new one.
        return address != block.end() || overflows(block, length) || reachedBoundary(block)
                   ? Cut::Other
                   : Cut::None;
    }

    // Measures against the first listed boundary above the block's start, which relies on an
    // ascending list. With boundaries 0x4000 and 0x8000, a block from 0x3000 is cut once it
    // reaches 0x4000, and one from 0x4000 runs towards 0x8000.
    bool reachedBoundary(const CalibrationBlock& block) const {
        if (!layout_.splitAtBoundaries) return false;
        for (uint32_t boundary : layout_.boundaries)
            if (boundary > block.start) return block.end() >= boundary;
        return false;
    }

    const CalibrationFileLayout& layout_;
    std::vector<CalibrationBlock>& blocks_;
    size_t tableBlock_ = 0;  // the table block the current block belongs to
};

// Goes through the records once, checking each, summing it where a file checksum applies and
// passing its data to the writer. The file checksum is compared only at the end, so blocks may
// already be filled when an error is returned.
int32_t readCalRecords(CalFileRecords& file, const CalibrationFileLayout& layout,
                       std::vector<CalibrationBlock>& blocks,
                       const std::function<void(int32_t)>& progress) {
    CalBlockWriter writer(layout, blocks);
    // A sectioned file is summed from its start; an Intel HEX file only from its checksum record
    // on.
    bool checksumRunning = !file.intelHex;
    uint32_t upperAddress = 0;
    // Spreads 97 points over the records on top of the initial 2, so reading ends at about 99.
    const double step = file.records.empty() ? 0.0 : 97.0 / double(file.records.size());
    double percentage = 2.0;
    int32_t reported = 0;
    for (const std::string& record : file.records) {
        percentage += step;
        if (int32_t(percentage) > reported) {
            reported = int32_t(percentage);
            if (progress) progress(reported);
        }
        // A malformed line may end the reading only where a file check covers the lines read:
        // before one (a damaged checksum record included) nothing would be compared with
        // nothing and a cut file would read as whole.
        const bool mayEndHere = layout.endAtMalformedRecord && checksumRunning;
        // Field positions in a record: the colon at 0, two digits of length at 1, four of address
        // at 3, two of type at 7, and the data from 9.
        uint32_t length = 0, address = 0, type = 0;
        if (record.empty() || record[0] != ':' || !parseCalHexDigits(record, 1, 2, &length) ||
            !parseCalHexDigits(record, 3, 4, &address) || !parseCalHexDigits(record, 7, 2, &type)) {
            if (mayEndHere) break;
            return kCalFileNotIntelHex;
        }
        std::string copy = record;
        if (!util::HexRecordChecksum(copy, util::kHexChecksumVerify)) {
            if (mayEndHere) break;
            return kCalFileBadRecordChecksum;
        }
        if (type == kCalRecordFileChecksum && file.intelHex) {
            // The checksum sits in the address field with its bytes swapped: an address field of
            // 0x3412 gives 0x1234.
            file.stored = uint16_t((address & 0xFF) << 8 | address >> 8);
            checksumRunning = true;
            // Leaves out the first seven characters, which include the stored checksum itself, and
            // the last two, the record's own checksum.
            if (record.size() > 9) file.checksum.add(record.substr(7, record.size() - 9));
            continue;
        }
        // Comes before the type is looked at, so the end record is part of the sum as well.
        if (checksumRunning) file.checksum.add(record);
        if (type == kCalRecordData) {
            std::vector<uint8_t> bytes(length);
            for (uint32_t i = 0; i < length; ++i) {
                uint32_t byte = 0;
                // A length field that promises more bytes than the record has digits ends up here.
                if (!parseCalHexDigits(record, 9 + 2 * i, 2, &byte)) return kCalFileNotIntelHex;
                bytes[i] = uint8_t(byte);
            }
            // An upper part of 0x0001 makes upperAddress 0x10000, so a record address of 0x2000
            // becomes 0x12000. The upper part stays in force until the next record of that type.
            if (int32_t code = writer.append(upperAddress + address, bytes)) return code;
        } else if (type == kCalRecordEnd) {
            break;
        } else if (type == kCalRecordExtendedLinear) {
            uint32_t upper = 0;
            if (!parseCalHexDigits(record, 9, 4, &upper)) return kCalFileBadExtendedAddress;
            upperAddress = upper << 16;
        }
    }
    writer.finish();
    return file.checksum.value() == file.stored ? kCalibrationOk : kCalFileBadCrc;
}

}  // namespace

// Runs the loading and the interpretation, and gives the caller either the complete blocks or
// none. progress may be empty. Running out of memory becomes a result code; other exceptions pass
// through to the caller.
int32_t ReadCalibrationFile(const std::filesystem::path& path, const CalibrationFileLayout& layout,
                            std::vector<CalibrationBlock>& blocks,
                            const std::function<void(int32_t)>& progress) {
    blocks.clear();
    if (progress) progress(0);
    int32_t result = kCalibrationOk;
    try {
        CalFileRecords file;
        result = loadCalRecords(path, file);
        if (result == kCalibrationOk) result = readCalRecords(file, layout, blocks, progress);
    } catch (const std::bad_alloc&) {
        result = kCalFileOutOfMemory;
    }
    // Swapping with a temporary frees the memory as well, which clear() would not, and hides
    // blocks that were only partly read.
    if (result != kCalibrationOk) std::vector<CalibrationBlock>().swap(blocks);
    return result;
}

}  // namespace download
