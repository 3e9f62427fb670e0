// The header records of a heavy-duty calibration file, built field by field, and a whole
// calibration file in the Intel-hex form whose count record carries the file checksum: the
// simulated heavy-duty module's file writer (ecmsim/heavy_duty_files.h), by the names the
// download tests use.
#pragma once

#include <cstdint>
#include <string>

#include "calibration_file_reader.h"
#include "ecmsim/heavy_duty_files.h"

namespace download::test {

static_assert(ecmsim::kHeavyDutyFileChecksumParameter == kCalibrationFileChecksumParameter);

using ecmsim::closedModules;
using ecmsim::closedRecord;
using ecmsim::compareRecord;
using ecmsim::copyRecord;
using ecmsim::CopyRecord;
using ecmsim::countRecord;
using ecmsim::fileBlockTable;
using ecmsim::hexBytes;
using ecmsim::tableRecord;
using ecmsim::tableRecords;
using HddCalibration = ecmsim::HeavyDutyCalibration;

inline std::string lowFirst(uint16_t value) {
    return ecmsim::lowFirstHex(value);
}
inline std::string hddCalibrationText(const HddCalibration& calibration) {
    return ecmsim::heavyDutyCalibrationText(calibration);
}

}  // namespace download::test
