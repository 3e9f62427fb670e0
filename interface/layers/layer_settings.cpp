// Reading a device library's INI sections.
#include "layers/layer_settings.h"

#include "layers/trace_writer.h"
#include "win/ini_file.h"

namespace layers {

// The defaults of a fresh TraceSettings serve as the fallbacks. The 16-bit values keep just their
// low half; TraceMode 32769 becomes 0x8001, which keeps the file open and also writes to the debug
// output.
TraceSettings TraceSettings::read(const win::IniFile& ini) {
    TraceSettings s;
    s.level = uint16_t(ini.getInt("Trace", "TraceLevel", s.level));
    s.sizeKb = uint32_t(ini.getInt("Trace", "TraceSize", int32_t(s.sizeKb)));
    s.mode = uint16_t(ini.getInt("Trace", "TraceMode", s.mode));
    s.timestamp = uint16_t(ini.getInt("Trace", "Timestamp", s.timestamp));
    return s;
}

void TraceSettings::applyTo(TraceWriter& writer) const {
    writer.setLevel(level);
    writer.setSizeLimitKb(sizeKb);
    writer.setMode(mode);
    writer.setTimestampMode(timestamp);
}

ManagerSettings ManagerSettings::read(const win::IniFile& ini) {
    ManagerSettings s;
    // The fallback passes through a signed integer and back without changing its bits, so an entry
    // of -1 ends up as 0xFFFFFFFF ms.
    auto ms = [&](const char* key, uint32_t fallback) {
        return uint32_t(ini.getInt("CONMAN", key, int32_t(fallback)));
    };
    s.mutexTimeoutMs = ms("GDB_MUTEX_TIMEOUT", s.mutexTimeoutMs);
    s.responseTimeoutMs = ms("GDB_RESPONSE_TIMEOUT", s.responseTimeoutMs);
    s.closedPendingTimeoutMs = ms("LDB_CLOSED_PENDING_TIMEOUT", s.closedPendingTimeoutMs);
    s.watcherTimeoutMs = ms("WATCHER_TIMEOUT", s.watcherTimeoutMs);
    // Any value other than 0 turns the mode on.
    s.compatMode = ini.getInt("ConMan", "COMPAT_MODE", 0) != 0;
    return s;
}

}  // namespace layers
