// The bytes a calibration text in Intel-hex records puts into a module (a heavy-duty calibration
// file, heavy_duty_files.h, or the data section of a level 3.8 file, wend38_files.h): its data
// records (type 00) at their addresses behind the extended linear address records (type 04);
// every other record and every line that is no record is passed over.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ecmsim {

// The pieces in file order, a run of contiguous data records as one; throws std::runtime_error
// naming the first record that does not read (a wrong length or record checksum).
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> hexRecordData(const std::string& text);

}  // namespace ecmsim
