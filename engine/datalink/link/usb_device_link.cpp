/*
 * Supplies the USB row of link operations: opening and closing the link, binding its local
 * address, and making or removing the process that serves it. One UsbDeviceLink passes through all
 * of them as an untyped pointer. Binding before process creation supplies the address used to find
 * a process to share and to set up the receiver and transmitter; without it the address is 0.
 * Links enter one common list when their processes are created, and both creation and destruction
 * search it to settle who shares a process.
 */
#include "link/usb_device_link.h"

#include <list>
#include <new>

#include "api/device.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/usb_process.h"

namespace datalink {
namespace {

constexpr int kUsbProcessEntry = 3;

// One object is both the device link and its DeviceProcesses. destroyUsbProcesses only empties it
// and closeUsbDeviceLink frees it, so the processes must go first, or the list would keep a
// dangling pointer.
struct UsbDeviceLink : DeviceProcesses {
    LAT_HANDLE linkHandle = 0;
    uint8_t* localAddress = nullptr;
    bool listed = false;
};

std::list<UsbDeviceLink*>& usbDeviceLinks() {
    static std::list<UsbDeviceLink*> links;
    return links;
}

USBProcess* processOf(const UsbDeviceLink* link) {
    GenericDevice* device = link->genericDevice;
    return device ? static_cast<USBProcess*>(device->getProcess(kUsbProcessEntry)) : nullptr;
}

wnxStatus openUsbDeviceLink(void** deviceLink, Device* device, int32_t linkProtocol,
                            const LinkConnectArgs& connect, wnxDeviceOptions* options) {
    auto* link = new (std::nothrow) UsbDeviceLink;
    if (!link) return wnx::kNoMemory;
    wnxStatus r = latConnect(&link->linkHandle, connect.port, connect.irq, connect.dlaType,
                             connect.dlaChannel, linkProtocol, connect.dlaBaud, connect.pcBaud,
                             options, nullptr);
    // No output is asked for, only the status: a link that cannot report its address fails the
    // open.
    if (r == 0) r = latGetAddress(link->linkHandle, nullptr, nullptr, nullptr, nullptr);
    if (r != 0) {
        // The handle is set when latConnect worked and only the address query failed, so the
        // connection is undone here.
        if (link->linkHandle) latDisconnect(link->linkHandle);
        delete link;
        return r;
    }
    device->linkHandle = link->linkHandle;
    *deviceLink = link;
    return 0;
}

void closeUsbDeviceLink(void* deviceLink) {
    auto* link = static_cast<UsbDeviceLink*>(deviceLink);
    latDisconnect(link->linkHandle);
    delete link;
}

wnxStatus bindUsbLocalAddress(void** value, void* deviceLink, uint8_t* localAddress,
                              wnxDeviceOptions* options) {
    auto* link = static_cast<UsbDeviceLink*>(deviceLink);
    *value = nullptr;
    // The pointer itself is kept. Process creation for this link and for later ones reads through
    // it, so the byte must outlive the link's place in the list.
    link->localAddress = localAddress;
    uint8_t local = 0;
    const wnxStatus r = latGetAddress(link->linkHandle, &local, nullptr, nullptr, nullptr);
    if (r != 0) return r;
    *localAddress = local;
    options->usbLocalAddress = local;
    return 0;
}

void destroyUsbProcesses(DeviceProcesses* processes) {
    auto* link = static_cast<UsbDeviceLink*>(processes);
    if (!link) return;
    // Off the list before the search below, so that the link does not count itself as another
    // user. With two links on one process, the first to go leaves it and the second deletes it.
    if (link->listed) usbDeviceLinks().remove(link);
    link->listed = false;
    // A process other devices still use stays with them.
    USBProcess* process = processOf(link);
    bool used = false;
    for (UsbDeviceLink* other : usbDeviceLinks())
        if (process && processOf(other) == process) used = true;
    if (!used) delete process;  // it takes its transmitter and receiver
    delete link->genericDevice;
    link->genericDevice = nullptr;
}

wnxStatus createUsbProcesses(DeviceProcesses** out, void* deviceLink, void*, void*, const char*) {
    auto* link = static_cast<UsbDeviceLink*>(deviceLink);
    *out = nullptr;
    const uint8_t local = link->localAddress ? *link->localAddress : 0;
    USBProcess* shared = nullptr;
    // Only the low 16 bits of the handles are compared: 0x00010002 and 0x00020002 match if the
    // local addresses do too. A matching link without a process leaves shared null and the search
    // goes on.
    for (UsbDeviceLink* other : usbDeviceLinks())
        if ((other->linkHandle & 0xFFFF) == (link->linkHandle & 0xFFFF) && other->localAddress &&
            *other->localAddress == local && (shared = processOf(other)))
            break;
    try {
        // Added after the search, so the link cannot find itself there.
        usbDeviceLinks().push_back(link);
    } catch (...) {
        return wnx::kNoMemory;
    }
    link->listed = true;
    auto fail = [&](wnxStatus status) {
        destroyUsbProcesses(link);
        return status;
    };
    USBProcess* process = shared;
    if (!process) {
        auto* receiver = new (std::nothrow) UsbReceiver(link->linkHandle, local);
        auto* transmitter = new (std::nothrow) UsbTransmitter(link->linkHandle, local);
        if (receiver && transmitter && receiver->status() == 0 && transmitter->status() == 0)
            process = new (std::nothrow) USBProcess(transmitter, receiver);
        // Reached when any of the three allocations failed or a part reported an error. No process
        // has taken the parts, so they are freed here; deleting null does nothing.
        if (!process) {
            delete receiver;
            delete transmitter;
            return fail(wnx::kNoMemory);
        }
    }
    link->genericDevice = new (std::nothrow) GenericDevice(20, 1024, 0, 1005, 0, 0, 0);
    if (!link->genericDevice) {
        // The process is not yet attached to a generic device, so destroyUsbProcesses could not
        // find it. A new one is freed here, a shared one stays with its users.
        if (!shared) delete process;
        return fail(wnx::kNoMemory);
    }
    link->genericDevice->setProcess(process, kUsbProcessEntry);
    // From here the process is attached, so fail also deletes it unless another link uses it.
    if (!process->getStatus()) return fail(wnx::kNoMemory);
    *out = link;
    return 0;
}

}  // namespace

const LinkProtocolOps* usbLinkProtocolRow() {
    static const LinkProtocolOps row = [] {
        LinkProtocolOps ops;
        ops.openDeviceLink = openUsbDeviceLink;
        ops.closeDeviceLink = closeUsbDeviceLink;
        ops.bindLocalAddress = bindUsbLocalAddress;
        ops.unbindLocalAddress = [](void*) {};
        // This row binds no remote address: it reports success with a null value.
        ops.bindRemoteAddress = [](void** value, void*, uint8_t*, wnxDeviceOptions*) {
            *value = nullptr;
            return wnxStatus(0);
        };
        ops.unbindRemoteAddress = [](void*) {};
        ops.createProcesses = createUsbProcesses;
        ops.destroyProcesses = destroyUsbProcesses;
        return ops;
    }();
    return &row;
}

void buildUsbDeviceLinks() {
    usbDeviceLinks();
}

}  // namespace datalink
