// The localised resource strings the calibrator base shows, by number, in one place: the
// status texts of its steps, the captions and messages of its dialogs, the report's caption.
#pragma once

#include <cstdint>

namespace download {

inline constexpr uint32_t kTextLoadingCalibration = 103;
inline constexpr uint32_t kTextWritingModules = 104;
inline constexpr uint32_t kTextProgramming = 108;
inline constexpr uint32_t kTextCheckingEcm = 107;
inline constexpr uint32_t kTextReadingCalibrationFile = 109;
inline constexpr uint32_t kTextConnecting = 110;
inline constexpr uint32_t kTextSettingsRefused = 111;
inline constexpr uint32_t kTextCalibrated = 112;
inline constexpr uint32_t kTextCalibrationFailed = 113;
inline constexpr uint32_t kTextNotConnected = 114;
inline constexpr uint32_t kTextRestoreReportCaption = 121;
inline constexpr uint32_t kTextAuditTrailFailed = 122;
inline constexpr uint32_t kTextCalibrationCaption = 123;
inline constexpr uint32_t kTextWaitingForEcm = 129;
inline constexpr uint32_t kTextAuditTrail = 130;
inline constexpr uint32_t kTextCalibrationEnded = 131;
inline constexpr uint32_t kTextKeySwitchCaption = 146;
inline constexpr uint32_t kTextCheckingEcmType = 154;
inline constexpr uint32_t kTextReadingHeaderRecords = 155;
inline constexpr uint32_t kTextProcessingHeaderRecords = 156;
inline constexpr uint32_t kTextKeySwitchOff = 554;
inline constexpr uint32_t kTextKeySwitchOn = 555;

}  // namespace download
