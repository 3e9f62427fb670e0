// What the heavy-duty download does differently by ECM type, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace download::hdd {

// The parameter that holds the module's last error code.
inline constexpr uint16_t kEcmErrorParameter = 15;
// The module's state byte.
inline constexpr uint16_t kEcmStateParameter = 19;
// The module header written before each module (4 bytes).
inline constexpr uint16_t kModuleHeaderParameter = 16;
// The record after the count record, which the record processing never looks at.
inline constexpr size_t kUnprocessedRecord = 1;
// Block-table records and the count record, which the record processing passes over.
inline bool passedOverRecordType(char type) {
    return type == '9' || type == 'F' || type == 'f';
}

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
