// The ECU telegram (commands 0x04 and 0x05): after the command bytes a preface, then the request
// for the ECU.
#pragma once

#include <cstddef>

namespace vci {

inline constexpr size_t kPrefaceSize = 3;

}  // namespace vci
