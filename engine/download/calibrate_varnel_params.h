// The Varnel module's parameters, commands and fixed values, in one place.
#pragma once

#include <cstdint>

namespace download::varnel {

// Parameters of the ECM parameter table.
inline constexpr uint16_t kSoftwareIdentifier = 1;
inline constexpr uint16_t kWindowBuffer = 3;       // the RAM buffer the window uses
inline constexpr uint16_t kWindowDestination = 4;  // where in program memory it goes
inline constexpr uint16_t kWindowWords = 5;        // its size in 16-bit words
inline constexpr uint16_t kBufferBase = 6;
inline constexpr uint16_t kBufferSize = 7;
inline constexpr uint16_t kCalibrationRange = 9;
inline constexpr uint16_t kRestartLocation = 25;
inline constexpr uint16_t kDownloadMarker = 26;
inline constexpr uint16_t kStatusByte = 27;
inline constexpr uint16_t kBlankWord = 30;
inline constexpr uint16_t kBlankRange = 31;

// The status byte's busy bit.
inline constexpr uint8_t kStatusBusy = 0x80;
// Parameter 31 below this allows the probe (and the boot check).
inline constexpr uint8_t kBlankRangeLimit = 5;

// A blank module holds 3 k in the word at kProbeStart + kProbeStep k.
inline constexpr uint32_t kProbeStart = 0x8000;
inline constexpr uint32_t kProbeStep = 0x200;
inline constexpr uint32_t kProbeWords = 8;

inline constexpr uint16_t kMarkerInProgress = 0xC34B;
inline constexpr uint16_t kMarkerFinished = 0xFFFF;

inline constexpr uint32_t kProgramStart = 0x8000;
inline constexpr uint32_t kLongMemoryEnd = 0xBFFF;
inline constexpr uint32_t kShortMemoryEnd = 0x9FFF;

// Commands.
inline constexpr uint16_t kCommandRunShortProgram = 64;
inline constexpr uint16_t kCommandOpenWindow = 65;
inline constexpr uint16_t kCommandRestart = 66;
inline constexpr uint16_t kCommandStopProgram = 67;
inline constexpr uint16_t kCommandResume = 80;
inline constexpr uint16_t kCommandCommitWindow = 81;
inline constexpr uint16_t kCommandCheckIdentity = 102;
inline constexpr uint16_t kCommandRunProgram = 105;

// A 16-bit value as the module keeps it: low byte first.
inline uint16_t wordOf(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

}  // namespace download::varnel
