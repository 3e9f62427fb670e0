// The numbers of the manager's strings in the language library's string table, as the frame of
// the program uses them (the pages keep their own beside their code).
#pragma once

#include <cstdint>

namespace olmstave::str {

inline constexpr int32_t kWarning = 1;
inline constexpr int32_t kError = 2;
inline constexpr int32_t kOk = 3;
inline constexpr int32_t kCancel = 4;
inline constexpr int32_t kOnlyVciOverwritten = 6;
inline constexpr int32_t kErrorWritingRecord = 7;
inline constexpr int32_t kErrorReadingRecord = 8;
inline constexpr int32_t kKeyNotValid = 20;
inline constexpr int32_t kNoVersionInformation = 25;
inline constexpr int32_t kOnlyOneVci = 29;
inline constexpr int32_t kErrorAddingInterface = 30;
inline constexpr int32_t kNoWlanVciConfiguration = 31;
inline constexpr int32_t kNoVciFound = 32;
inline constexpr int32_t kLayerIncomplete = 85;
inline constexpr int32_t kLayerMissing = 86;
inline constexpr int32_t kSwitchingTimeRange = 100;
inline constexpr int32_t kVciAndTesterOverwritten = 102;
inline constexpr int32_t kSettingVciData = 108;
inline constexpr int32_t kPleaseWait = 109;
inline constexpr int32_t kUpdatingVciSoftware = 171;
inline constexpr int32_t kUpdatingWlanModule = 172;
inline constexpr int32_t kCannotAccessVci = 174;
inline constexpr int32_t kVciInUse = 175;
inline constexpr int32_t kWlanModuleUnreachable = 178;
inline constexpr int32_t kNoValidWlanConfiguration = 179;

}  // namespace olmstave::str
