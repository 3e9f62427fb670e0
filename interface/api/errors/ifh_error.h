// Internal error numbers of the interface API and their conversion to the API number that
// every export returns. The system layer, interpreter and operations work with internal
// numbers; the conversion happens once, where an export returns (toApi).
//
// Internal number n is the error "IFH_" followed by n - 1 in four digits; its text comes
// from errorText (error_texts.h). Only the numbers this library raises by name are listed.
#pragma once

#include <cstdint>

namespace kavolib {

using IfhError = uint16_t;

namespace ifh {
inline constexpr IfhError kNone = 0;
inline constexpr IfhError kInternal = 1;            // IFH_0000
inline constexpr IfhError kBufferOverflow = 13;     // IFH_0012
inline constexpr IfhError kCommandNotImplemented = 14;
inline constexpr IfhError kInitialization = 19;     // IFH_0018: not initialised, no context
inline constexpr IfhError kDeviceAccess = 20;
inline constexpr IfhError kIllegalVersion = 29;     // IFH_0028
inline constexpr IfhError kAccessDenied = 30;       // IFH_0029
inline constexpr IfhError kConfiguration = 36;      // IFH_0035
inline constexpr IfhError kLoad = 37;               // IFH_0036
inline constexpr IfhError kIllegalParameters = 42;  // IFH_0041
inline constexpr IfhError kCardInstallation = 43;
inline constexpr IfhError kComTrace = 44;
inline constexpr IfhError kFlash = 45;
inline constexpr IfhError kHardwareInitialization = 46;  // IFH_0045
inline constexpr IfhError kDeviceDetection = 50;    // IFH_0049
inline constexpr IfhError kResume = 61;             // IFH_0060
inline constexpr IfhError kBadEcuParameters = 63;
}  // namespace ifh

// The API number of an internal number: 0 stays 0, anything else + 9.
constexpr int16_t toApi(IfhError internal) {
    return internal == 0 ? int16_t(0) : int16_t(internal + 9);
}

}  // namespace kavolib
