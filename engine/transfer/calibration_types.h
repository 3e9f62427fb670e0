// The calibration types (DownloadType) the block layouts and the block transfer tell apart.
#pragma once

#include <cstdint>

namespace transfer {

inline constexpr int32_t kTypeTervin = 2;
inline constexpr int32_t kTypePavrik = 4;
inline constexpr int32_t kTypeWend38 = 7;

}  // namespace transfer
