// The Bluetooth serial-number probe: asks the interface on a COM port, through the Bluetooth
// device layer, for its identity in system mode. The layer's calls come in a table, so the
// probe runs over the loaded layer (GetKavoSerNoBySysMode2K) or over a test's layer.
#pragma once

#include <cstdint>

namespace hollen {

// The start record the probe passes: a 16-bit channel count (1) in a 32-bit slot, then four
// auto-reset and four manual-reset event handles.
struct ProbeEventSet {
    uint32_t count;
    uint32_t dataEvents[4];
    uint32_t secondEvents[4];
};

// The control record: the command code (8 bits in a 32-bit slot) and a parameter.
struct ProbeControlRecord {
    uint32_t code;
    uintptr_t parameter;
};

struct BluetoothLayerCalls {
    int32_t (*init)() = nullptr;
    int32_t (*openKavoHw)(int32_t type, const char* port) = nullptr;
    int32_t (*closeKavo)(int32_t handle) = nullptr;
    int32_t (*startCommunication)(int32_t handle, const ProbeEventSet* events) = nullptr;
    int32_t (*stopCommunication)(int32_t handle) = nullptr;
    int32_t (*readData)(int32_t handle, int32_t channel, uint8_t* buffer, int32_t size) = nullptr;
    int32_t (*writeData)(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                         int32_t length, int32_t flags) = nullptr;
    int32_t (*controlCommand)(int32_t handle, const ProbeControlRecord* record) = nullptr;
};

inline constexpr uint32_t kProbeTimeoutMs = 5000;

// Result codes as GetKavoSerNoBySysMode2K gives them (1 to 8; the caller makes -1).
int32_t probeSerialNumber(const BluetoothLayerCalls& layer, const char* comPort, char* text,
                          uint32_t* serialNumber);

}  // namespace hollen
