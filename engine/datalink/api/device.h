// Library devices: what a caller opens on an adapter and a link protocol (wnxOpenDevice) and
// names in the data-link address of every request. A device owns one link attachment, the link
// protocol's objects on it (device link, address bindings, protocol processes) and its own set,
// the single-instruction set, which carries the requests queued with set handle 0.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/handle_table.h"
#include "kernel/os_lock.h"
#include "link/generic_device.h"

namespace datalink {

struct Set;

inline constexpr uint16_t kDeviceTableSize = 16;
// The local address a J1939 device asks for when the caller's options name none.
inline constexpr uint8_t kDefaultJ1939Address = 249;

struct Device {
    LAT_HANDLE linkHandle = 0;  // first: the link protocol's openDeviceLink writes it
    int32_t linkProtocol = 0;
    Set* singleSet = nullptr;
    uint8_t localAddress = 0;  // written by the link protocol's address bindings
    uint8_t remoteAddress = 0;
    void* deviceLink = nullptr;  // the row's device link, or the device itself
    void* localBinding = nullptr;
    void* remoteBinding = nullptr;
    DeviceProcesses* processes = nullptr;
    void* sharedObject = nullptr;    // always none: no protocol has one
    const char* password = nullptr;  // the caller's 6 bytes
    LockObject* lock = nullptr;
    uint16_t outstanding = 0;  // library requests naming it; guarded by `lock`
};

HandleTable& deviceTable();
Device* devLookup(WNX_DEVICE handle);

// Library requests that name the device come and go.
void devCountRequest(Device* device, int delta);

// Hands an options word to the single-instruction set and its protocol parts.
wnxStatus devChangeSingleInstOpt(Device* device, uint32_t options);

// The device's GenericDevice, through the object its createProcesses returned; none without.
GenericDevice* devGetGenericDevice(const Device* device);
// The same GenericDevice, for callers that reach the device's ten process entries.
GenericDevice* devGetProcessTable(const Device* device);

// The per-protocol steps of wnxOpenDevice: pcPortAddr and pcMemAddr into the options, then the
// addresses by link protocol. 0, or 16 (USB name too long) or 5 (USB device number).
wnxStatus devApplyProtocolOptions(wnxDeviceOptions& options, int32_t linkProtocol,
                                  uint16_t pcPortAddr, uint32_t pcMemAddr, uint16_t piggyback,
                                  uint8_t localAddress, uint8_t remoteAddress);

}  // namespace datalink
