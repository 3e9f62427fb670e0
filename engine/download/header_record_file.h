// The header records at the head of a heavy-duty calibration file and the block table their
// T = '9' records carry. They follow the line "[Data Records]" in a sectioned file, and start
// at the first line of a file that begins with ':'. The first is the count record (M and T
// "FF" in either case, then the number of records after it); each record is one line of at most
// kHeaderRecordMaxLine characters, read whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace download {

struct HeaderRecordFile {
    // The count record, then every record that is no block-table record, in file order.
    std::vector<std::string> records;
    // The block-table records' bytes, turned into the table's order (block_table.h).
    std::vector<uint8_t> table;
    // The modules' start addresses, in table order.
    std::vector<uint32_t> moduleStarts;
};

// How the reader leaves the block-table bytes: turned into the table's order and checked (the
// heavy-duty families), or exactly as the file holds them, unchecked and possibly empty (the
// Varnel families, whose tables are written low byte first already).
enum class HeaderRecordTable { Convert, AsStored };
// Where the count record stands: after the "[Data Records]" line unless the file begins with
// ':', or always on the file's first line.
enum class HeaderRecordStart { DataRecordsSection, FirstLine };

// Reads the header records of `path` for `ecmType` into `file`; 0, 27 (no file, or no
// "[Data Records]" line), 28 (a missing or malformed count record, the file ending before the
// records it counts, a line over kHeaderRecordMaxLine characters, a table over 256 bytes, none
// at all, or one whose lists or chunk size do not hold together) or 16 (no memory), with `file`
// empty on failure. `progress` is given the share of the counted records read, in whole
// percent, whenever it grows.
// With HeaderRecordTable::AsStored the table is neither turned nor checked; with
// HeaderRecordStart::FirstLine a file whose first line is no count record is 28.
int32_t ReadHeaderRecordFile(const std::filesystem::path& path, uint16_t ecmType,
                             HeaderRecordFile& file, const std::function<void(int32_t)>& progress,
                             HeaderRecordTable tableForm = HeaderRecordTable::Convert,
                             HeaderRecordStart start = HeaderRecordStart::DataRecordsSection);

}  // namespace download
