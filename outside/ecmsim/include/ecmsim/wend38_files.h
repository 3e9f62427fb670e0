// The files that go with a Wend 3.8 module (wend38.h), for the engines' integration tests and
// the workshop's vehicle:
//   - its configuration file (format 3.8): the fifteen header records of the module's product,
//     then the data records: "Index_Table" (an address record: its name-table field is the
//     index table's address in the calibration), "Block_Data_Structure" (the packed block
//     record, index-table entry kWend38BlockRecordItn) and the records a caller adds;
//   - a calibration file (level 3.8) of blocks: the blocks, the packed block record that lists
//     them (message size, count, then start, length and data-length lists of 4-byte elements,
//     most significant byte first) and the index table that finds it and every other entry
//     the caller places, written by the calibration image component itself behind the ASCII
//     header records of the module's product and part number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ecmsim/wend45.h"
#include "ecmsim/wend45_files.h"

namespace ecmsim {

// Where the calibration file keeps its index table and the packed block record.
inline constexpr uint32_t kWend38IndexTableAt = 0x00F00000;
inline constexpr uint32_t kWend38BlockRecordAt = 0x00F00100;
inline constexpr uint32_t kWend38BlockRecordItn = 1;

// A place of the calibration the index table finds (entries from 2 on, in order).
struct Wend38Entry {
    uint32_t address = 0;
    uint32_t size = 0;
};

struct Wend38Calibration {
    std::vector<Wend45Block> blocks;
    uint16_t messageSize = 0x40;  // bytes a block message carries
    std::vector<Wend38Entry> entries;
    std::string calibrationVersion = "01.02.03.04";
};

// The packed block record's size for `blockCount` blocks.
uint32_t wend38BlockRecordSize(size_t blockCount);

// A data record of the configuration file: a `letter` item ('N' an integer, 'B' bytes) of
// `size` bytes at index-table entry `itn`.
std::string wend38Record(const std::string& name, char letter, uint32_t itn, uint32_t size,
                         const std::string& comment);

// The configuration file's text, its checksum line first; `moreRecords` go after the module's
// own.
std::string wend38ConfigurationText(const Wend45Identity& identity, size_t blockCount,
                                    const std::vector<std::string>& moreRecords = {});

// Writes the calibration file to `path` (a path of this machine, UTF-8); throws
// std::runtime_error with the failing step.
void writeWend38CalibrationFile(const std::string& path, const Wend45Identity& identity,
                                const Wend38Calibration& calibration);

}  // namespace ecmsim
