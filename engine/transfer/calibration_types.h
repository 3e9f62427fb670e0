// The calibration types (DownloadType) the factory, the block layouts and the block transfer
// tell apart.
#pragma once

#include <cstdint>

namespace transfer {

inline constexpr int32_t kTypeTervin = 2;
inline constexpr int32_t kTypeSollam = 3;
inline constexpr int32_t kTypePavrik = 4;
inline constexpr int32_t kTypeWend20 = 5;
inline constexpr int32_t kTypeWend38 = 7;
inline constexpr int32_t kTypeWend45 = 8;

}  // namespace transfer
