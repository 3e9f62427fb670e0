// The controls and strings of the Common Settings page (dialog 132).
#pragma once

#include <cstdint>

namespace olmstave::common_settings {

// A page looks its controls up by these numbers alone, so no two controls of the dialog may share
// one.
inline constexpr int32_t kDialog = 132;
inline constexpr int32_t kLanguageBox = 1041;
inline constexpr int32_t kWlanEnabled = 1042;
inline constexpr int32_t kBufferingEnabled = 1043;
inline constexpr int32_t kBufferTime = 1044;
inline constexpr int32_t kStartSelfTest = 1053;
inline constexpr int32_t kProgress = 1058;
inline constexpr int32_t kQualityIndicator = 1086;
inline constexpr int32_t kRefreshCommand = 1200;

// String numbers are a series of their own, so a value here may equal a control number above
// without a clash.
inline constexpr int32_t kStringBufferTimeRange = 26;
inline constexpr int32_t kStringSelfTestNotStarted = 11;
inline constexpr int32_t kStringUnplugUsb = 87;
inline constexpr int32_t kStringNotOverUsb = 88;
inline constexpr int32_t kStringTimeout = 89;
inline constexpr int32_t kStringNotAvailable = 92;
inline constexpr int32_t kStringLanguageNextStart = 104;

inline constexpr uint16_t kMinBufferTime = 20;
inline constexpr uint16_t kMaxBufferTime = 60;
// In milliseconds: at 200 ms the 50 s limit of the self test's first phase spans 250 ticks.
inline constexpr uint32_t kProgressTimerMs = 200;
inline constexpr uint32_t kEndTimerMs = 100;

}  // namespace olmstave::common_settings
