// The calibration result codes: what the calibrators, the settings check and the communicator
// return and what the trace records. One table holds each code's fixed text; the user never
// sees these texts (the localised resource strings are shown instead).
#pragma once

#include <cstdint>
#include <string_view>

namespace download {

// The codes the calibrator base produces itself (the settings check's are in
// download/calibration_settings.h, the communicator's in communicator.h).
enum CalibrationResultCode : int32_t {
    kCalibrationOk = 0,
    kVehicleMoving = 12,
    kEcmNotConfirmed = 13,
    kEcmNotAnswering = 14,
    kCalFileInvalid = 15,
    kCalFileOutOfMemory = 16,
    kCalFileNotAscending = 17,
    kCalFileBadExtendedAddress = 18,
    kCalFileBadRecordChecksum = 19,
    kCalFileNotIntelHex = 20,
    kCalFileBadCrc = 21,
    kCalFileUnreadable = 22,
    kEcmStateRefused = 23,
    kModuleDataShort = 25,
    kModuleHeaderShort = 26,
    kCalFileMissingOrInvalid = 27,
    kHeaderRecordsInvalid = 28,
    kCalibrationIncompatible = 29,
};

inline constexpr int32_t kLastCalibrationResultCode = 68;

// The fixed text of a code from 0 to 68; empty for any other and for the codes without one.
std::string_view CalibrationResultText(int32_t code);

}  // namespace download
