// What the error exports read of the firmware loader: the detail code and text of its last
// failure, reported by KavoGetErrorEx and KavoGetErrorText for the load, card installation,
// flash and device detection errors.
#pragma once

#include <cstdint>

namespace kavolib::firmware {

int16_t lastDetailCode();
// A 32-bit token for the detail text (the text itself stays with the loader); 0 none.
int32_t lastDetailText();

}  // namespace kavolib::firmware
