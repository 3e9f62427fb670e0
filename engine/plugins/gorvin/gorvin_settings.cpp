/*
 * Fills in the settings the frame needs to start the plug-in.
 */
#include "gorvin_settings.h"

namespace gorvin {

frame::PluginSettings gorvinSettings() {
    frame::PluginSettings s;
    s.names = frame::PluginNames{"GORVIN", "CPluginInterface"};
    s.maxHostVersion = kMaxHostVersion;
    // Line order matters, because the header addresses keys by position: PortNo is the third key
    // below "#TVL", hence kPortNo{1, 2}. A key inserted in the middle shifts all later positions
    // of its section.
    s.configTemplate = {
        "#Configuration",
        "TracePath           = s, .",
        "#TVL",
        "TVLDataFilePath     = s, .",
        "Language            = e, 9",
        "PortNo              = i, 255",
        "PortIrqNo           = i, 0",
        "DLAType             = i, 11",
        "RP1210AProtocol     = s, J1939",
        "RP1210ADllName      = s, Kestrum",
        "RP1210ADeviceId     = i, 0",
        "TVLProtocolType     = i, 0",
        "Simulation          = i, 0",
        "Trace               = i, 0",
        "TraceLevel          = i, 0xFFFFFFFF",
    };
    s.tracePath = kTracePath;
    s.trace = kTrace;
    s.traceLevel = kTraceLevel;
    return s;
}

}  // namespace gorvin
