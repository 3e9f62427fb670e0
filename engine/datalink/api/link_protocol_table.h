// The link-protocol operations: one row per link protocol (0-8), which a device's creation and
// close call to open the device's link, bind its local and remote addresses and create (or
// share) its protocol processes. The J1939, J1708 and USB rows come with the link machinery; an
// empty slot takes its default: openDeviceLink connects the link straight into the device
// record (latConnect), which then serves as the device link; the binds answer 0 with value
// none; createProcesses answers 0 and none. Slots 8 and 9 (a shared per-protocol object) are
// empty in every row.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/ops_table.h"
#include "link/generic_device.h"

namespace datalink {

struct Device;

// The connection parameters a device is opened with (those of latConnect).
struct LinkConnectArgs {
    int32_t port = 0;
    uint16_t irq = 0;
    int32_t dlaType = 0;
    uint16_t dlaChannel = 0;
    int32_t pcBaud = 0;
    int32_t dlaBaud = 0;
};

struct LinkProtocolOps {
    // Writes the attachment's LAT_HANDLE into device->linkHandle.
    wnxStatus (*openDeviceLink)(void** deviceLink, Device* device, int32_t linkProtocol,
                                const LinkConnectArgs& connect,
                                wnxDeviceOptions* options) = nullptr;
    void (*closeDeviceLink)(void* deviceLink) = nullptr;
    wnxStatus (*bindLocalAddress)(void** value, void* deviceLink, uint8_t* localAddress,
                                  wnxDeviceOptions* options) = nullptr;
    void (*unbindLocalAddress)(void* value) = nullptr;
    wnxStatus (*bindRemoteAddress)(void** value, void* deviceLink, uint8_t* remoteAddress,
                                   wnxDeviceOptions* options) = nullptr;
    void (*unbindRemoteAddress)(void* value) = nullptr;
    wnxStatus (*createProcesses)(DeviceProcesses** processes, void* deviceLink, void* localBinding,
                                 void* remoteBinding, const char* password) = nullptr;
    void (*destroyProcesses)(DeviceProcesses* processes) = nullptr;
    wnxStatus (*attachShared)(void** shared, void* deviceLink) = nullptr;
    void (*releaseShared)(void* shared) = nullptr;
};

inline constexpr int32_t kLinkProtocolCount = 9;
using LinkProtocolTable = OpsTable<LinkProtocolOps, kLinkProtocolCount>;

LinkProtocolTable& linkProtocolTable();

}  // namespace datalink
