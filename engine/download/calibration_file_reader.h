// The generic calibration-file reader of the classic calibrators: an Intel-hex file, or a
// sectioned file whose records follow its "[Data Records]" line, read into blocks of contiguous
// data.
//
// Intel-hex file: the first character is ':'. A type 0xFF record carries the file checksum
// (its address, byte-swapped); the checksum runs from that record on, the record itself counted
// without ':', length and address and without its record checksum. A file without one compares
// 0 with 0.
// Sectioned file: the first line holds the file checksum in hexadecimal; the lines after it up
// to and including "[Data Records]" and every record are counted.
// The checksum is TextChecksum16 with parameter 0xC001 over the characters above 31.
//
// A new block starts at a gap, when a block would pass kCalibrationBlockCapacity bytes, and,
// when the layout asks for it, once a block has reached the next of its boundaries. A layout
// cut by a block table instead starts a new block where a record reaches the end of the table's
// block, and only there; when the layout asks for it, a block that would pass
// kCalibrationBlockCapacity also continues in a new block at its end, which belongs to the same
// table block. A record below the start of the block it would go to is refused. Lines of any
// length are read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace download {

// The line a sectioned file's records follow.
inline constexpr char kDataRecordsLine[] = "[Data Records]";
inline constexpr uint32_t kCalibrationBlockCapacity = 0x128000;
inline constexpr uint16_t kCalibrationFileChecksumParameter = 0xC001;

struct CalibrationBlock {
    uint16_t number = 0;  // from 1
    uint32_t start = 0;
    std::vector<uint8_t> data;
    uint32_t end() const { return start + uint32_t(data.size()); }
};

struct CalibrationFileLayout {
    // Block start addresses, ascending; used only when splitAtBoundaries is set.
    std::vector<uint32_t> boundaries;
    bool splitAtBoundaries = false;
    // Cut by a block table: the blocks of table block n (from 1) end at tableEnds[n - 1], and
    // the other cuts are off up to the table's last block; past it the usual cuts apply.
    bool cutAtTableEnds = false;
    std::vector<uint32_t> tableEnds;
    // With cutAtTableEnds: a table block larger than a block buffer goes on in further blocks.
    bool continueFullTableBlocks = false;
    // A record line that is not Intel hex or fails its record checksum ends the reading
    // without a code of its own once a file check runs over the lines read: the check then
    // decides (21 when it fails). Before one, such a line is refused as without this option.
    bool endAtMalformedRecord = false;
};

// Reads the file into `blocks` (replaced); 0 or the failure's calibration result code (15-22,
// 27), with `blocks` empty on failure. `progress` is given 0 first, then 2 to 99 as the records
// are read, whenever the whole percentage grows.
int32_t ReadCalibrationFile(const std::filesystem::path& path, const CalibrationFileLayout& layout,
                            std::vector<CalibrationBlock>& blocks,
                            const std::function<void(int32_t)>& progress);

}  // namespace download
