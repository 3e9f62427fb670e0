// The 77 export names of the interface API with the byte count of their arguments, which
// forms the decorated name of the original ("_" name "@" bytes). Binders (the RP1210A
// library, tests) take the names from here; kavolib/kavolib.h declares the functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavolib {

// Keeps one compile-time table of export names with their argument sizes, and derives the
// decorated form from an entry on demand. Because the table is an inline constant in a header, the
// files that include it share a single copy, and a binder can loop over it without any setup call.
// The element count is computed from the table and checked while compiling, so names and count
// cannot drift apart unnoticed.
struct ExportName {
    std::string_view name;
    // Four bytes per declared parameter, pointers included, whatever the pointer size of the host:
    // KavoInit takes a handle and two or more pointers' worth of arguments, three in total, giving
    // 12.
    uint32_t argumentBytes;
};

// The names view string literals, so they stay valid for the whole run and may be kept without
// copying.
inline constexpr ExportName kExportNames[] = {
    {"KavoAdmInit", 0},
    {"KavoAdmEnd", 0},
    {"KavoAdmIsCompatible", 4},
    {"KavoAdmActivate", 0},
    {"KavoAdmDeactivate", 0},
    {"KavoCheckAdmStatus", 8},
    {"KavoAdmReadConfigFile", 0},
    {"KavoAdmGetApiConfig", 4},
    {"KavoAdmGetUnits", 8},
    {"KavoAdmGetUnitConfig", 8},
    {"KavoAdmGetDevices", 8},
    {"KavoAdmGetDeviceConfig", 8},
    {"GetSoftwareInfos", 4},
    {"KavoInit", 12},
    {"KavoEnd", 4},
    {"KavoSetConfigLong", 12},
    {"KavoGetConfigLong", 12},
    {"KavoSetConfigString", 12},
    {"KavoGetConfigString", 16},
    {"KavoGetSoftwareVersion", 8},
    {"KavoGetSoftwareVersionString", 8},
    {"KavoGetStatus", 8},
    {"KavoGetStatusEnhanced", 16},
    {"KavoGetResult", 12},
    {"KavoGetResultBuffer", 12},
    {"KavoGetPowerState", 20},
    {"KavoGetError", 4},
    {"KavoGetErrorEx", 8},
    {"KavoGetErrorText", 8},
    {"KavoGetTextForErrorNumber", 12},
    {"KavoGetTextForEnhancedState", 16},
    {"KavoBreak", 4},
    {"KavoOpen", 4},
    {"KavoOpenEx", 8},
    {"KavoClose", 4},
    {"KavoReset", 4},
    {"KavoGetHandlerType", 4},
    {"KavoGetInterfaceVersion", 4},
    {"KavoGetInterfaceState", 4},
    {"KavoGetExtendedVersion", 8},
    {"KavoGetHWNumber", 20},
    {"KavoLoad", 8},
    {"KavoCheckLoad", 8},
    {"KavoSetEcuComm", 16},
    {"KavoGetEcuComm", 16},
    {"KavoCancelEcuComm", 4},
    {"KavoSetTelParameter", 12},
    {"KavoGetEcuIdData", 4},
    {"KavoRequestEcuIdData", 4},
    {"KavoSendEcuTel", 12},
    {"KavoSendEcuTelFrequent", 12},
    {"KavoRequestEcuTelFrequent", 4},
    {"KavoStopEcuTelFrequent", 4},
    {"KavoSendAndRecvInterfaceTel", 12},
    {"KavoSendInterfaceTel", 12},
    {"KavoWaitForInterfaceTel", 8},
    {"KavoRepeatLastInterfaceTel", 4},
    {"KavoSilenceInterface", 4},
    {"KavoDownload", 12},
    {"KavoControl", 12},
    {"KavoLoopTest", 4},
    {"KavoGetBatteryVoltage", 4},
    {"KavoGetIgnitionVoltage", 4},
    {"KavoSetProgVoltage", 12},
    {"KavoSwitchRelais", 12},
    {"KavoSetPort", 12},
    {"KavoGetPort", 12},
    {"KavoReadDigitalInputs", 12},
    {"KavoSetDigitalOutputs", 16},
    {"KavoReadAnalogInputs", 12},
    {"KavoComTrcActivate", 8},
    {"KavoComTrcDeactivate", 8},
    {"KavoComTrcSynchronize", 8},
    {"KavoComTrcGetItem", 16},
    {"KavoComTrcGetTrace", 20},
    {"KavoComTrcGetDbgInfo32", 12},
    {"KavoComTrcGetLastError32", 8},
};

inline constexpr std::size_t kExportCount = sizeof(kExportNames) / sizeof(kExportNames[0]);
// Adding or removing an entry stops the build here until the number is changed too.
static_assert(kExportCount == 77);

// "_KavoInit@12" for {"KavoInit", 12}.
inline std::string decoratedName(const ExportName& e) {
    // The view is turned into a std::string first because a string literal and a string_view
    // cannot be joined with +.
    return "_" + std::string(e.name) + "@" + std::to_string(e.argumentBytes);
}

}  // namespace kavolib
