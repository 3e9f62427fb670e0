// The library's three trace files: the RP1210 call trace "kestrum", the interface-API trace
// "s_korb" (errors, connect and reader steps) and the debug-text trace "s_korb_deb" (the
// interface's own texts). Until the settings are read the level masks are 3, 1 and 1.
#pragma once

#include <cstdint>

#include "layers/trace_writer.h"
#include "settings.h"

namespace kestrum {

// Level bits as the call sites use them.
enum TraceLevel : uint32_t {
    kLevelError = 0x01,
    kLevelWarning = 0x02,
    kLevelDetail = 0x10,
    kLevelCall = 0x20,
    kLevelAdmin = 0x40,
    kLevelSuccess = 0x80,
    kLevelWait = 0x100,
};

struct Traces {
    Traces();
    // Takes the folder, file mode, time-stamp mode, size limit and level masks of the settings.
    void configure(const Settings& settings);

    layers::TraceWriter rp1210;
    layers::TraceWriter korb;
    layers::TraceWriter debug;
};

}  // namespace kestrum
