// The files that go with a Wend 4.5 module (wend45.h), for the engines' integration tests:
//   - its configuration file (format 4.5): the five operations under the tool interfaces the
//     transfer engine names them by (ECM_Application, ECM_Base, ECM_Multi_Level_Security), the
//     run-location parameter "_Run_Location" (an enumeration: BOOT 0, APPLICATION 1) that
//     setRunLocation takes as its input, the status byte every operation answers
//     ("_Operation_Status"), "_Product_ID", the part and serial numbers by the
//     module's parameter identifiers, and "_Block_Data_Structure": messageSize and numBlocks
//     (read as hexadecimal text, as the transfer engine takes them), then the address, length
//     and content-length arrays of 4-byte elements, found in a calibration image through its
//     index-table entry;
//   - a calibration file (level 4.5) of blocks: the blocks, the block data structure that lists
//     them and the index table that finds it, written by the calibration image component itself
//     behind a compatibility header of the module's product and part number.
// Numbers in the image are written in the image's byte order (most significant first by
// default, as the compatibility header says).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ecmsim/wend45.h"

namespace ecmsim {

// The parameter identifiers of the configuration file's own items.
inline constexpr uint32_t kRunLocationParameter = 0x01000200;
inline constexpr uint32_t kBlockDataStructureParameter = 0x01000201;
inline constexpr uint32_t kOperationStatusParameter = 0x01000210;
// Where the calibration file keeps its index table and the block data structure (index-table
// entry kBlockStructureItn).
inline constexpr uint32_t kIndexTableAt = 0x00F00000;
inline constexpr uint32_t kBlockDataStructureAt = 0x00F00100;
inline constexpr uint32_t kBlockStructureItn = 1;

struct Wend45Block {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

struct Wend45Calibration {
    std::vector<Wend45Block> blocks;
    uint16_t messageSize = 0x640;  // bytes a block message carries
    std::string calibrationVersion = "01.02.03.04";
    // The boot loader versions the calibration runs with.
    std::string startBootLoaderVersion = "01.00.00.00";
    std::string endBootLoaderVersion = "03.00.00.00";
    bool msbFirst = true;
};

// A parameter element of the configuration file (for `moreParameters`): an unsigned integer
// of `length` bytes, or a text of at most `length` characters, readable by its identifier.
std::string wend45IntegerParameter(const std::string& name, uint32_t id, uint32_t length);
std::string wend45TextParameter(const std::string& name, uint32_t id, size_t length);

// The configuration file's text, its checksum stamped; `moreParameters` (parameter elements)
// goes in after the module's own.
std::string wend45ConfigurationText(const Wend45Identity& identity, size_t blockCount,
                                    const std::string& moreParameters = "");

// Writes the calibration file to `path` (a path of this machine, UTF-8); throws
// std::runtime_error with the failing step.
void writeWend45CalibrationFile(const std::string& path, const Wend45Identity& identity,
                                const Wend45Calibration& calibration);

}  // namespace ecmsim
