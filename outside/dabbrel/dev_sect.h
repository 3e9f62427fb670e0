// Shared between the unit records and the unit file code: the ten numeric keys of an
// application, in file order, with the value a missing key reads as.
#pragma once

#include <cstdint>

#include "dabbrel/dabbrel.h"

namespace dabbrel {

struct DevKey {
    const char* key;
    int32_t TDevSect::*field;
    int32_t defaultValue;
};

inline constexpr int32_t kDeadlockTimeoutOff = 0xFFFF;

inline constexpr DevKey kDevKeys[] = {
    {"IfhTrace", &TDevSect::ifhTrace, 0},
    {"ComTrace", &TDevSect::comTrace, 0},
    {"NoTraceItems", &TDevSect::noTraceItems, 0},
    {"Simulation", &TDevSect::simulation, 0},
    {"UbattHandling", &TDevSect::ubattHandling, 0},
    {"IgnitionHandling", &TDevSect::ignitionHandling, 0},
    {"InterfaceDeadlockTimeout", &TDevSect::interfaceDeadlockTimeout, kDeadlockTimeoutOff},
    {"KL30KL15Gaffel", &TDevSect::kl30Kl15Gaffel, 0},
    {"TestForResume", &TDevSect::testForResume, 0},
    {"ExpertMode", &TDevSect::expertMode, 0},
};

// Named, no negative key, a deadlock time-out that fits 16 bits, names distinct in the chain.
bool devChainValid(const TDevSect* first);

}  // namespace dabbrel
