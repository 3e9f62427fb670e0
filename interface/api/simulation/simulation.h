// What the status readers call of the simulated interface: the power state of a simulated
// device, read from the interface file's POWERSUPPLY and IGNITION blocks. An item missing
// from the file leaves its out unchanged; without a readable file nothing changes.
#pragma once

#include <cstdint>

namespace kavolib::sim {

void getPowerState(int16_t* ubattCurrent, int16_t* ubattHistory, int16_t* ignitionCurrent,
                   int16_t* ignitionHistory);

}  // namespace kavolib::sim
