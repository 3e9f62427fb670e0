// Firmware steps that several exports run under the API lock: KavoLoad's own steps, which
// KavoOpen and KavoOpenEx also run when opening finds an interface that went through a
// suspend (mode 10), and the concept step of KavoSetEcuComm, which selects the concept of
// the parameter block in a dynamic firmware package and loads the firmware it needs (mode 4).
// Results are API numbers, as the exports return them.
#pragma once

#include <cstdint>

namespace kavolib {

// The load mode KavoOpen asks for after a resume: a full load with the resume option.
inline constexpr int32_t kResumeLoadMode = 10;
// The load mode of a newly selected concept's firmware.
inline constexpr int32_t kConceptLoadMode = 4;

// The software configuration disables firmware loading.
bool firmwareLoadingDisabled();

// KavoLoad (handle, mode) with the lock held: the prologue without forwarding, the device
// lookup, then the network update or the local loader.
int16_t loadFirmwareLocked(int32_t handle, int32_t mode);

// Step 1 of KavoSetEcuComm on a local, initialised context whose device is real and whose
// firmware set announces dynamic concepts: the context's package must have been prepared by
// the device lookup (else 36, stored); the concept numbered by the first parameter byte is
// selected (a failure is stored and returned); a selection that needs other firmware loads
// it. 0 when DoSetEcuComm may follow; nothing is done without a parameter byte.
int16_t ecuConceptStepLocked(int32_t handle, int32_t length, const uint8_t* parameters);

}  // namespace kavolib
