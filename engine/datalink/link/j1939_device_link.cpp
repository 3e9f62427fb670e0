/*
 * Runs a device over a J1939 link. Opening connects with this code's own claim callback in place
 * of the caller's, binding stores where the device keeps its address bytes, and creation builds a
 * Process or joins the one another listed link already uses. Claim events update the local address
 * byte, steer the Process through its owning link and go on to the caller. The order is open,
 * bind, create, destroy, close: creation reads the bound remote byte, and close frees the link.
 */
#include "link/j1939_device_link.h"

#include <list>
#include <new>

#include "api/device.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "link/j1939_stack.h"
#include "protocols/j1939_process.h"

namespace datalink {
namespace {

constexpr uint8_t kNoAddress = 254;
constexpr int kJ1939ProcessEntry = 3;
constexpr int kJ1939SecondEntry = 7;

// One object serves as both the device-link handle and the DeviceProcesses result, so
// destroyJ1939Processes leaves it allocated and closeJ1939DeviceLink frees it.
struct J1939DeviceLink : DeviceProcesses {
    LAT_HANDLE linkHandle = 0;
    Process* process = nullptr;  // the one this device created
    J1939Transmitter* transmitter = nullptr;
    J1939Receiver* receiver = nullptr;
    uint8_t* localAddress = nullptr;
    uint8_t* remoteAddress = nullptr;
    wnxAddressClaimCallback savedCallback = nullptr;
    void* savedUserData = nullptr;
    int16_t ownsProcesses = 0;
    // Set at the end of a successful creation; until then claim events leave the local address
    // byte alone.
    int16_t open = 0;
    bool listed = false;
    uint32_t claimer = 0;
};

std::list<J1939DeviceLink*>& deviceLinks() {
    static std::list<J1939DeviceLink*> links;
    return links;
}

Process* processOf(const J1939DeviceLink* link) {
    GenericDevice* device = link->genericDevice;
    return device ? static_cast<Process*>(device->getProcess(kJ1939ProcessEntry)) : nullptr;
}

// With code 0 and address 33 the local byte becomes 33; a failure makes it 254; while the address
// is changing it keeps its old value.
void onAddressEvent(int32_t code, uint8_t address, void* userData) {
    auto* link = static_cast<J1939DeviceLink*>(userData);
    if (link->open && code != wnx::kAddressChanging && link->localAddress)
        *link->localAddress = code == 0 ? address : kNoAddress;
    // Links that share a Process get the same event; the owner flag keeps it from being held,
    // released or aborted once per device.
    if (link->ownsProcesses)
        if (Process* process = processOf(link)) {
            if (code == 0)
                process->releaseAfterAddressClaim();
            else if (code == wnx::kAddressChanging)
                process->holdForAddressClaim();
            else
                process->abortAll(code);
        }
    if (link->savedCallback) link->savedCallback(code, address, link->savedUserData);
}

wnxStatus openJ1939DeviceLink(void** deviceLink, Device* device, int32_t linkProtocol,
                              const LinkConnectArgs& connect, wnxDeviceOptions* options) {
    // The shared device's handle stands in the caller's options for the connect alone, so every
    // exit after the replacement must put the old value back.
    const uint32_t savedLink = options->piggybackLink;
    if (options->piggyback) {
        Device* shared = devLookup(options->piggyback);
        if (!shared) return wnx::kUnknownDevice;
        options->piggybackLink = shared->linkHandle;
    }
    auto* link = new (std::nothrow) J1939DeviceLink;
    if (!link) {
        options->piggybackLink = savedLink;
        return wnx::kNoMemory;
    }
    // The port keeps its own copy of the options; the caller's record gets its own fields back.
    const uint32_t savedFlags = options->j1939Flags;
    link->savedCallback = options->claimCallback;
    link->savedUserData = options->claimUserData;
    options->claimCallback = onAddressEvent;
    options->claimUserData = link;
    // With these flags the port's transmit clients stamp the claimed source address and its
    // receive clients rewrite their filters, so an address change does not require a new Process.
    options->j1939Flags |= kJ1939StampSource | kJ1939FollowAddress;
    wnxStatus r = latConnect(&link->linkHandle, connect.port, connect.irq, connect.dlaType,
                             connect.dlaChannel, linkProtocol, connect.dlaBaud, connect.pcBaud,
                             options, nullptr);
    options->claimCallback = link->savedCallback;
    options->claimUserData = link->savedUserData;
    options->j1939Flags = savedFlags;
    options->piggybackLink = savedLink;
    // createJ1939Processes compares this number to decide whether two links hold the same claimed
    // address.
    if (r == 0) r = latGetAddress(link->linkHandle, nullptr, nullptr, nullptr, &link->claimer);
    if (r != 0) {
        if (link->linkHandle) latDisconnect(link->linkHandle);
        delete link;
        return r;
    }
    device->linkHandle = link->linkHandle;
    *deviceLink = link;
    return 0;
}

void closeJ1939DeviceLink(void* deviceLink) {
    auto* link = static_cast<J1939DeviceLink*>(deviceLink);
    // Disconnect first: the port still holds the link as its claim user data, and an event after
    // the delete would use freed memory.
    latDisconnect(link->linkHandle);
    delete link;
}

wnxStatus bindJ1939LocalAddress(void** value, void* deviceLink, uint8_t* localAddress,
                                wnxDeviceOptions* options) {
    auto* link = static_cast<J1939DeviceLink*>(deviceLink);
    *value = nullptr;
    link->localAddress = localAddress;
    uint8_t local = kNoAddress;
    if (wnxStatus r = latGetAddress(link->linkHandle, &local, nullptr, nullptr, nullptr)) return r;
    *localAddress = local;
    options->localAddress = local;
    return 0;
}

wnxStatus bindJ1939RemoteAddress(void** value, void* deviceLink, uint8_t* remoteAddress,
                                 wnxDeviceOptions* options) {
    auto* link = static_cast<J1939DeviceLink*>(deviceLink);
    *value = nullptr;
    link->remoteAddress = remoteAddress;
    *remoteAddress = options->remoteAddress;
    return 0;
}

void destroyJ1939Processes(DeviceProcesses* processes) {
    auto* link = static_cast<J1939DeviceLink*>(processes);
    if (!link) return;
    const int16_t owned = link->ownsProcesses;
    link->ownsProcesses = 0;
    link->open = 0;
    // The link leaves the list before the search below, or it would find itself as its own heir.
    if (link->listed) deviceLinks().remove(link);
    link->listed = false;
    // A process other devices still use stays; one of them takes over the address events.
    Process* process = processOf(link);
    J1939DeviceLink* heir = nullptr;
    // The last match wins. If A created the Process and B and C joined in that order, closing A
    // hands the events to C, closing C hands them to B, and closing B deletes the Process.
    for (J1939DeviceLink* other : deviceLinks())
        if (process && processOf(other) == process) heir = other;
    if (heir) {
        if (owned) heir->ownsProcesses = 1;
    } else {
        delete process;  // it takes its transmitter and receiver
        link->transmitter = nullptr;
        link->receiver = nullptr;
    }
    delete link->transmitter;
    delete link->receiver;
    link->transmitter = nullptr;
    link->receiver = nullptr;
    link->process = nullptr;
    delete link->genericDevice;
    link->genericDevice = nullptr;
}

wnxStatus createJ1939Processes(DeviceProcesses** out, void* deviceLink, void*, void*, const char*) {
    auto* link = static_cast<J1939DeviceLink*>(deviceLink);
    *out = nullptr;
    uint8_t local = kNoAddress, remote = kNoAddress;
    uint16_t adapterOwned = 0;
    if (wnxStatus r = latGetAddress(link->linkHandle, &local, &remote, &adapterOwned, nullptr))
        return r;
    // The byte bound by the device wins; the port's remote address is the fallback when nothing
    // was bound.
    const uint8_t remoteByte = link->remoteAddress ? *link->remoteAddress : remote;
    Process* shared = nullptr;
    for (J1939DeviceLink* other : deviceLinks()) {
        // Handles that differ above the low 16 bits still count as one link: 0x10005 and 0x20005
        // match.
        const bool sameLink = (other->linkHandle & 0xFFFF) == (link->linkHandle & 0xFFFF);
        const bool sameRemote = other->remoteAddress && *other->remoteAddress == remoteByte;
        if (sameLink && sameRemote && (adapterOwned || other->claimer == link->claimer)) {
            shared = processOf(other);
            if (shared) break;
        }
    }
    try {
        // Added after the search, so the link cannot match itself. From here on failures leave
        // through fail, which takes it off the list before closeJ1939DeviceLink frees it.
        deviceLinks().push_back(link);
    } catch (...) {
        return wnx::kNoMemory;
    }
    link->listed = true;
    auto fail = [&](wnxStatus status) {
        destroyJ1939Processes(link);
        return status;
    };
    if (!shared) {
        link->receiver = new (std::nothrow) J1939Receiver(link->linkHandle, local, remoteByte);
        link->transmitter =
            new (std::nothrow) J1939Transmitter(link->linkHandle, local, remoteByte);
        if (!link->receiver || !link->transmitter || link->receiver->status() ||
            link->transmitter->status())
            return fail(wnx::kNoMemory);
    }
    link->genericDevice = new (std::nothrow) GenericDevice(500, 8, 7, 1679, 1, 3, 1);
    if (!link->genericDevice) return fail(wnx::kNoMemory);
    Process* process = shared;
    if (!process) {
        process = new (std::nothrow) Process(link->genericDevice, link->transmitter,
                                             link->receiver);
        if (!process) return fail(wnx::kNoMemory);
        // The process owns them now.
        link->transmitter = nullptr;
        link->receiver = nullptr;
        link->process = process;
        // Set before the status check so that a failure finds the Process through processOf and
        // deletes it.
        link->genericDevice->setProcess(process, kJ1939ProcessEntry);
        // Zero means failure here, the reverse of a wnxStatus.
        if (!process->getStatus()) return fail(wnx::kNoMemory);
    }
    link->genericDevice->setProcess(process, kJ1939ProcessEntry);
    link->genericDevice->setProcess(process, kJ1939SecondEntry);
    link->ownsProcesses = shared ? 0 : 1;
    link->open = 1;
    *out = link;
    return 0;
}

}  // namespace

const LinkProtocolOps* j1939LinkProtocolRow() {
    static const LinkProtocolOps row = [] {
        LinkProtocolOps ops;
        ops.openDeviceLink = openJ1939DeviceLink;
        ops.closeDeviceLink = closeJ1939DeviceLink;
        ops.bindLocalAddress = bindJ1939LocalAddress;
        ops.unbindLocalAddress = [](void*) {};
        ops.bindRemoteAddress = bindJ1939RemoteAddress;
        ops.unbindRemoteAddress = [](void*) {};
        ops.createProcesses = createJ1939Processes;
        ops.destroyProcesses = destroyJ1939Processes;
        return ops;
    }();
    return &row;
}

// Calling the accessor constructs its static list now. Statics are destroyed in reverse order of
// construction, so one completed later is destroyed while the list still exists.
void buildJ1939DeviceLinks() {
    deviceLinks();
}

}  // namespace datalink
