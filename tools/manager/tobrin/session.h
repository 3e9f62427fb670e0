// The library's process-wide state: the one configuration session (created by OpenInterface,
// destroyed by CloseInterface), the serial text of the interface opened last and the parts of
// the interface information record read last. The serial text and the cached parts outlive the
// session; the next open and the next GetDeviceInfo overwrite them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "config_channel.h"

#define TOBRIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace tobrin {

struct ProcessState {
    std::unique_ptr<CConfigChannel> session;
    char serialText[16] = {};
    std::array<uint8_t, 16> firmwareVersion{};  // 9 bytes filled
    uint16_t bufferTimeS = 0;
    uint8_t bufferingEnabled = 0;
    uint16_t wlanState = 0;
};

ProcessState& processState();
// The open session, or null.
inline CConfigChannel* session() {
    return processState().session.get();
}

// The status byte of the last answer of an FF 50 / FF 55 command, and whether it is an error.
inline uint8_t answerStatus(const CConfigChannel& c) {
    return c.reply()[2];
}
inline bool statusIsError(uint8_t status) {
    return (status & kStatusErrorBits) != 0;
}

// The result of a status export without a session or an answer.
inline constexpr int32_t kNoSessionStatus = 5;

}  // namespace tobrin
