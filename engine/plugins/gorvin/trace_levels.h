// The level bits of Gorvin's trace lines.
#pragma once

#include <cstdint>

namespace gorvin {

inline constexpr uint32_t kLevelInterface = 3;   // "Init (Interface)" and the entry points
inline constexpr uint32_t kLevelRun = 12;        // Run, Pop and Push lines of the functions
inline constexpr uint32_t kLevelAdapterError = 15;
inline constexpr uint32_t kLevelCreate = 16;     // object creation
inline constexpr uint32_t kLevelCall = 32;       // "==> " / "<== " around library calls

}  // namespace gorvin
