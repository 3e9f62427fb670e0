// Where a Sollam module keeps what the engine and the calibration factory both read: the
// pointer below which its identifier lies, the RAM buffer's address and size, the parameter
// area's address and the address the module executes from.
#pragma once

#include <cstdint>

namespace transfer {

inline constexpr int32_t kSollamIdentifierPointer = 0x7BFE;
inline constexpr int32_t kSollamIdentifierBelowPointer = 9;
inline constexpr int32_t kSollamRamAddressEntry = 0x4052;
inline constexpr int32_t kSollamRamSizeEntry = 0x4054;
inline constexpr int32_t kSollamParameterAreaEntry = 0xC05C;
inline constexpr int32_t kSollamExecutionEntry = 0x406C;

}  // namespace transfer
