// The time-outs and bounds of the system-mode link and the loader, named once.
#pragma once

#include <cstdint>

namespace kavolib::firmware::timing {

// Base time-outs of a command answer, by transport.
inline constexpr uint32_t kCardBaseMs = 1000;
inline constexpr uint32_t kUsbBluetoothBaseMs = 5000;
inline constexpr uint32_t kTcpBaseMs = 10000;
// Added to the base time-out of a block write.
inline constexpr uint32_t kWriteBlockExtraMs = 810;
// Program flash waits this long whatever the base.
inline constexpr uint32_t kProgramFlashMs = 30000;
// Length-dependent time-outs add 120 ms per KiB and stop at 60000 ms.
inline constexpr uint32_t kPerKibMs = 120;
inline constexpr uint32_t kLongestMs = 60000;
// Pauses after commands and around leaving system mode.
inline constexpr uint32_t kAfterCallMs = 20;
inline constexpr uint32_t kAfterResetMs = 2600;
inline constexpr uint32_t kBeforeLeaveMs = 20;

// The interface answering busy: the loader's status poll after entering system mode and the
// engine's application-list request are asked again while the answer is busy, at most this
// many times in all; an interface still busy then counts as failed (loader 37, engine 8).
inline constexpr uint32_t kMaxBusyAnswers = 200;

// base + length x 120 / 1024, at most 60000 ms.
constexpr uint32_t lengthTimeout(uint32_t base, uint32_t length) {
    const uint64_t t = uint64_t(base) + uint64_t(length) * kPerKibMs / 1024;
    return t > kLongestMs ? kLongestMs : uint32_t(t);
}

}  // namespace kavolib::firmware::timing
