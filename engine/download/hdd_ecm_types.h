// What the heavy-duty download does differently by ECM type, in one place.
#pragma once

#include <cstdint>

namespace download::hdd {

// The parameter that holds the module's last error code.
inline constexpr uint16_t kEcmErrorParameter = 15;

// Types that are sent the identity command even without a program, and whose erase is the
// download mode's command.
inline bool ownEraseEcmType(uint16_t ecmType) {
    return ecmType == 5 || ecmType == 6 || ecmType == 61;
}

// The gas-engine types: a pause before the identity command, no address change in download
// mode.
inline bool gasEngineEcmType(uint16_t ecmType) {
    return ecmType >= 62 && ecmType <= 64;
}

// Types whose modules take a second before each module.
inline bool pacedModulesEcmType(uint16_t ecmType) {
    return ecmType == 5 || ecmType == 6 || ecmType == 20 || ecmType == 22 || ecmType == 61;
}

}  // namespace download::hdd
