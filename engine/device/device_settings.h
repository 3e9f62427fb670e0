// DeviceSettings: what a device configuration sets on a device, kept by the device between
// opens. A configuration overwrites only what it names: the rest keeps the value a previous
// configuration left, or the starting value below.
//
// The option record is the library's wnxDeviceOptions; `options` points at `record` when the
// adapter needs one and is null otherwise. The name buffers keep the texts the record points at
// alive while the device is open.
#pragma once

#include <array>
#include <cstdint>

#include "datalink/wnx.h"
#include "device/mfp_request.h"

namespace brastle {

struct DeviceSettings {
    DeviceSettings() = default;
    // `options` points into the object itself.
    DeviceSettings(const DeviceSettings&) = delete;
    DeviceSettings& operator=(const DeviceSettings&) = delete;

    int32_t port = 1;
    uint16_t irq = 4;
    uint16_t pcPortAddr = 0;
    uint32_t pcMemAddr = 0;
    int32_t dlaType = 0;
    int32_t linkProtocol = 0;
    uint16_t dlaChannel = 0;
    int32_t pcBaud = 5;
    int32_t dlaBaud = 5;
    uint8_t localAddress = 0xF9;
    uint8_t remoteAddress = 0;
    wnxDeviceOptions record{};
    wnxDeviceOptions* options = nullptr;

    // Single-instruction option word (a set bit turns an optimisation off) and the set flags.
    uint32_t desiredOptionWord = 4;
    uint32_t setFlags = 12;
    // Address-claim probe before opening.
    uint32_t probeEnabled = 0;
    int32_t probeDelayMs = 1250;
    uint8_t autoReconnect = 0;
    tagMfpInstProtocolEnum defaultInstructionProtocol = BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL;

    // The RP1210 library name, the network name (one byte more than its 20 characters, so a
    // full-length name stays terminated), the simulator script and the USB device name.
    std::array<char, 130> rp1210Name{};
    std::array<char, 21> netName{};
    std::array<char, 256> scriptName{};
    std::array<char, 256> usbName{};

    // Points the option pointer at the record, cleared.
    void attachRecord() {
        record = wnxDeviceOptions{};
        options = &record;
    }
};

// Option-word bits (set: off) and set-flag bits (set: on).
inline constexpr uint32_t kOptionSplit2AvoidTransp = 0x4;
inline constexpr uint32_t kSetRunAsync = 1;
inline constexpr uint32_t kSetRunContinuous = 2;
inline constexpr uint32_t kSetAbortOnFail = 4;
inline constexpr uint32_t kSetYield = 8;

}  // namespace brastle
