// The statuses of the system-mode link and the names the load log prints for them, and the
// names of the card state byte. One table each, used by the link, the engine and the loader.
#pragma once

#include <cstdint>
#include <string>

namespace kavolib::firmware {

using SysModeStatus = uint16_t;

namespace sysmode {
inline constexpr SysModeStatus kReady = 0;  // answer type 0: command done
inline constexpr SysModeStatus kBusy = 1;
inline constexpr SysModeStatus kOk = 2;
inline constexpr SysModeStatus kCommError = 0x8004;
inline constexpr SysModeStatus kTimeout = 0x8008;
inline constexpr SysModeStatus kNak = 0x8010;
inline constexpr SysModeStatus kRamError = 0xA000;
inline constexpr SysModeStatus kTdError = 0x8020;
inline constexpr SysModeStatus kRdError = 0x8040;
inline constexpr SysModeStatus kNoUbat = 0x8060;
inline constexpr SysModeStatus kNoLoop = 0x8080;
inline constexpr SysModeStatus kLengthError = 0x8100;
inline constexpr SysModeStatus kLinkCommError = 0xC004;
inline constexpr SysModeStatus kLinkTimeout = 0xC008;
inline constexpr SysModeStatus kOverrun = 0xC100;
inline constexpr SysModeStatus kDeviceError = 0xE000;
inline constexpr SysModeStatus kNotInitialised = 0xFFFF;
}  // namespace sysmode

// The status of an answer type (byte 0 of an answer).
SysModeStatus statusOfAnswerType(uint8_t type);
// "UDRIXREADY", ..., "Unbekannter Fehlercode" for a value outside the table.
const char* statusName(SysModeStatus status);
// "BootSequence", ..., or "undefined (0x%hx)".
std::string cardStateName(uint8_t state);

}  // namespace kavolib::firmware
