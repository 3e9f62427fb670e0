// Settings of a device library, read from its INI file beside the library: section "Trace"
// for the trace module and section "CONMAN" for the connection manager (the manager's
// COMPAT_MODE is written under "ConMan", the same section for the case-blind INI reader).
#pragma once

#include <cstdint>

namespace win {
class IniFile;
}

namespace layers {

class TraceWriter;

struct TraceSettings {
    uint16_t level = 0;      // TraceLevel: the writer's mask and the exports' trace switch
    uint32_t sizeKb = 512;   // TraceSize
    uint16_t mode = 2;       // TraceMode (2: no trace file)
    uint16_t timestamp = 1;  // Timestamp

    static TraceSettings read(const win::IniFile& ini);
    void applyTo(TraceWriter& writer) const;
};

struct ManagerSettings {
    uint32_t mutexTimeoutMs = 1000;          // GDB_MUTEX_TIMEOUT
    uint32_t responseTimeoutMs = 1000;       // GDB_RESPONSE_TIMEOUT
    uint32_t closedPendingTimeoutMs = 3000;  // LDB_CLOSED_PENDING_TIMEOUT
    uint32_t watcherTimeoutMs = 100;         // WATCHER_TIMEOUT
    bool compatMode = false;                 // COMPAT_MODE: close at once

    static ManagerSettings read(const win::IniFile& ini);
};

}  // namespace layers
