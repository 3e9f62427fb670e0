// ReadHeaderRecordFile; see header_record_file.h.
#include "header_record_file.h"

#include <fstream>
#include <new>

#include "block_table.h"
#include "calibration_file_reader.h"
#include "calibration_result_code.h"
#include "header_record_line.h"
#include "util/text_record.h"

namespace download {
namespace {

// Loads the header records of a calibration file in one forward pass: it finds the count record,
// then takes exactly as many lines as that record announces. Block-table records are decoded into
// one byte table, while the other records are kept as text. In the converting form the finished
// table is then parsed for the module start addresses. A failing result code leaves the caller
// with an empty result.
constexpr size_t kBlockTableCapacity = 256;
constexpr char kTableRecordType = '9';

// The next line without its line end; false at the end of the file.
bool nextLine(std::ifstream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // The file is opened in binary mode, so a carriage return before the line feed would otherwise
    // stay on the record.
    util::StripLineEnds(line);
    return true;
}

// Adds a block-table record's bytes: LL - 2 of them, when the line holds them all.
int32_t addTableBytes(const std::string& line, std::vector<uint8_t>& table) {
    const std::optional<uint32_t> length = util::HexField(line, 1, 2);
    // The test for 2 keeps the unsigned subtraction below from wrapping. An unreadable record adds
    // nothing and is no error; an LL of hexadecimal 12 asks for 16 bytes.
    if (!length || *length < 2) return kCalibrationOk;
    const auto bytes = ReadHeaderRecordBytes(line, kTableRecordDataColumn, *length - 2);
    if (!bytes) return kCalibrationOk;
    if (table.size() + bytes->size() > kBlockTableCapacity) return kHeaderRecordsInvalid;
    table.insert(table.end(), bytes->begin(), bytes->end());
    return kCalibrationOk;
}

int32_t readRecords(std::ifstream& in, uint16_t ecmType, HeaderRecordFile& file,
                    const std::function<void(int32_t)>& progress, HeaderRecordTable tableForm,
                    HeaderRecordStart start) {
    std::string line;
    // Peeking leaves the ':' in the stream, so the count record is still read whole.
    if (start == HeaderRecordStart::DataRecordsSection && in.peek() != ':') {
        bool found = false;
        while (!found && nextLine(in, line)) {
            util::TrimSpaces(line);
            found = line == kDataRecordsLine;
        }
        if (!found) return kCalFileMissingOrInvalid;
    }
    if (!nextLine(in, line) || line.size() > kHeaderRecordMaxLine) return kHeaderRecordsInvalid;
    const std::optional<uint16_t> count = ReadHeaderRecordCount(line);
    if (!count) return kHeaderRecordsInvalid;
    file.records.push_back(line);
    int32_t reported = 0;
    // The 32-bit counter can pass a count of 65535 and so end the loop. A count of 0 skips the
    // loop, so the division below never sees zero.
    for (uint32_t taken = 1; taken <= *count; ++taken) {
        if (!nextLine(in, line) || line.size() > kHeaderRecordMaxLine) return kHeaderRecordsInvalid;
        if (HeaderRecordType(line) == kTableRecordType) {
            if (const int32_t code = addTableBytes(line, file.table)) return code;
        } else {
            file.records.push_back(line);
        }
        // With 300 records the first two give 0 and report nothing; the third gives 1.
        const int32_t percentage = int32_t(taken * 100 / *count);
        if (percentage > reported) {
            reported = percentage;
            if (progress) progress(percentage);
        }
    }
    if (tableForm == HeaderRecordTable::AsStored) return kCalibrationOk;
    if (file.table.empty()) return kHeaderRecordsInvalid;
    const std::optional<BlockTable> table = BlockTableFromFileOrder(file.table, ecmType);
    // A table without a chunk size could never write its modules.
    if (!table || (table->chunkSize == 0 && !table->starts.empty())) return kHeaderRecordsInvalid;
    file.moduleStarts = table->starts;
    return kCalibrationOk;
}

}  // namespace

int32_t ReadHeaderRecordFile(const std::filesystem::path& path, uint16_t ecmType,
                             HeaderRecordFile& file, const std::function<void(int32_t)>& progress,
                             HeaderRecordTable tableForm, HeaderRecordStart start) {
    file = {};
    int32_t result = kCalFileMissingOrInvalid;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        try {
            result = readRecords(in, ecmType, file, progress, tableForm, start);
        } catch (const std::bad_alloc&) {
            result = kCalFileOutOfMemory;
        }
    }
    // Drops the records gathered before a failure, so the caller never gets part of a file.
    if (result != kCalibrationOk) file = {};
    return result;
}

}  // namespace download
