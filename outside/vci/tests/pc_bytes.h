// What the PC's side of the link sends first in the emulator tests: the sync sequence and the
// version command.
#pragma once

#include <cstdint>
#include <vector>

namespace vci::tests {

inline const std::vector<uint8_t> kSync{0xF0, 0xF1, 0xF2, 0xF3};
inline const std::vector<uint8_t> kVersionCommand{0x00, 0xFF, 0x01, 0x00, 0x02, 0x00, 0x0A, 0x00};

}  // namespace vci::tests
