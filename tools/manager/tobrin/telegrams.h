// The command telegrams of the configuration channel, their time-outs and the result codes of
// the channel's steps, each named once.
//
// A telegram is a fixed head and argument bytes (little-endian), sent in one write on channel
// 0: FF 50 nn 00 (WLAN module and setup), FF 55 nn 00 (battery buffering, firmware version),
// F0 nn (self tests; two head bytes) and FF 11 (the release, sent without waiting for an
// answer). Answer byte 0 = 5: refused; byte 2 of an FF 50 / FF 55 answer: the status.
#pragma once

#include <array>
#include <cstdint>

namespace tobrin {

using Head = std::array<uint8_t, 4>;

constexpr Head wlanHead(uint8_t sub) {
    return {0xFF, 0x50, sub, 0x00};
}
constexpr Head batteryHead(uint8_t sub) {
    return {0xFF, 0x55, sub, 0x00};
}
constexpr Head selfTestHead(uint8_t sub) {
    return {0xF0, sub, 0x00, 0x00};
}

inline constexpr size_t kLongHead = 4;
inline constexpr size_t kSelfTestHeadLength = 2;
inline constexpr Head kReleaseHead{0xFF, 0x11, 0x00, 0x00};
inline constexpr size_t kReleaseHeadLength = 2;

enum WlanCommand : uint8_t {
    kModuleOn = 0x01,
    kModuleOff = 0x02,
    kEnterModuleMode = 0x03,
    kModuleText = 0x04,
    kLeaveModuleMode = 0x05,
    kWlanState = 0x06,
    kSetRecord = 0x07,
    kGetRecord = 0x08,
    kActivate = 0x09,
    kSetConnectionMode = 0x0A,
    kGetConnectionMode = 0x0B,
    kMacAddress = 0x0C,
    kModulePresent = 0x0D,
};

enum BatteryCommand : uint8_t {
    kSetBuffering = 0x01,
    kGetBuffering = 0x02,
    kFirmwareVersion = 0x03,
    kBatteryPresent = 0x04,
};

// Module-mode letters.
inline constexpr uint8_t kConsoleMode = 'y';
inline constexpr uint8_t kConsoleModeToo = 'z';
inline constexpr uint8_t kBootLoaderMode = 'w';

// Answer byte 0 of a refused command.
inline constexpr uint8_t kRefusedAnswer = 5;
// A status byte is an error when one of these bits is set.
inline constexpr uint8_t kStatusErrorBits = 0x0F;

// Results of the channel's steps (the session's last result).
enum StepResult : uint32_t {
    kStepDone = 0,
    kStepInFlight = 1,
    kStepTimedOut = 4,
    kStepRefused = 5,
    kStepChannelFailed = 17,  // WriteData failed, or the channel's second event
    kStepBufferFull = 18,     // also: a command that did not fit its buffer
    kStepWaitFailed = 33,
};

// Time-outs and pauses, milliseconds.
inline constexpr uint32_t kRequestTimeoutMs = 20000;
inline constexpr uint32_t kPromptTimeoutMs = 20000;
inline constexpr uint32_t kPromptPollMs = 10;
inline constexpr uint32_t kReleasePauseMs = 150;

}  // namespace tobrin
