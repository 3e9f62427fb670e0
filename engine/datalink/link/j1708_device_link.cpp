/*
 * Builds and takes down the transmitters, receivers and protocol processes of a J1708 device,
 * reached through a table of operations. Opening stores the link handle in the device record, and
 * the address bindings and createProcesses read it from there, so it must come first.
 * createProcesses needs both bindings; it joins or makes a shared link, builds the device's own
 * processes on top and enters them all in a GenericDevice. Teardown deletes the processes before
 * the transceivers they listen to, and the bindings have to outlast the processes.
 */
#include "link/j1708_device_link.h"

#include <list>
#include <new>

#include "api/device.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/j1587/process_1587.h"
#include "protocols/j1587/process_1587_tp.h"
#include "protocols/j1708_process.h"

namespace datalink {
namespace {

constexpr int kJ1708Entries[] = {0, 1, 2, 6};
constexpr int kJ1587Entry = 5;
constexpr int kTransportEntry = 4;
constexpr uint8_t kHighestPriority = 8;

// Keeps the priority as given in the options; createProcesses replaces values out of range.
struct J1587WrapperTx {
    LAT_HANDLE link = 0;
    uint8_t localMid = 0;
    int32_t uses = 1;
    uint8_t priority = 0;
    J1587MMTransmitter* transmitter = nullptr;
};

struct J1587WrapperRx {
    LAT_HANDLE link = 0;
    uint8_t remoteMid = 0;
    int32_t uses = 1;
    J1587MMReceiver* receiver = nullptr;
};

// The uses field counts the attached devices. The last one to leave frees the link with its
// process, transmitter and receiver.
struct J1708SharedLink {
    LAT_HANDLE link = 0;
    uint8_t priority = 0;
    int32_t uses = 1;
    J1708Transmitter* transmitter = nullptr;
    J1708Receiver* receiver = nullptr;
    Process1708* process = nullptr;
};

// The tx and rx pointers are borrowed from the bindings and freed by the unbind operations. The
// shared pointer stands for one counted use; the remaining objects belong to this device.
struct J1708DeviceLink : DeviceProcesses {
    J1587WrapperTx* tx = nullptr;
    J1587WrapperRx* rx = nullptr;
    J1708SharedLink* shared = nullptr;
    Process1587* j1587 = nullptr;
    J1587TPReceiver* tpReceiver = nullptr;
    J1587TPTransmitter* tpTransmitter = nullptr;
    Process1587Tp* transport = nullptr;
};

std::list<J1708SharedLink*>& sharedLinks() {
    static std::list<J1708SharedLink*> links;
    return links;
}

void destroyShared(J1708SharedLink* shared) {
    // The process first: it leaves the transceivers' listener lists.
    delete shared->process;
    delete shared->transmitter;
    delete shared->receiver;
    sharedLinks().remove(shared);
    delete shared;
}

// Null is accepted because destroyProcesses also runs when attachShared has failed.
void releaseShared(J1708SharedLink* shared) {
    if (shared && --shared->uses == 0) destroyShared(shared);
}

// The shared link of this physical link and priority, with one use more; a new one when none.
J1708SharedLink* attachShared(LAT_HANDLE link, uint8_t priority) {
    // Only the low 16 bits of the handles are compared: 0x10003 and 0x20003 with equal priority
    // get the same shared link.
    for (J1708SharedLink* shared : sharedLinks())
        if ((shared->link & 0xFFFF) == (link & 0xFFFF) && shared->priority == priority) {
            ++shared->uses;
            return shared;
        }
    auto* shared = new (std::nothrow) J1708SharedLink;
    if (!shared) return nullptr;
    shared->link = link;
    shared->priority = priority;
    shared->receiver =
        new (std::nothrow) J1708Receiver(link, kJ1708Messages, kJ1708LargestMessage, 0);
    shared->transmitter = new (std::nothrow) J1708Transmitter(link);
    // Allocation and set-up fail separately: an object can exist and still report itself invalid,
    // so both are tested.
    bool ok = shared->receiver && shared->transmitter && shared->receiver->isValid() &&
              shared->transmitter->isValid();
    if (ok) {
        // The default priority is a setting of the transmitter, so devices with different
        // priorities cannot share one.
        shared->transmitter->setDefaultPriority(priority);
        shared->process = new (std::nothrow) Process1708(shared->transmitter, shared->receiver);
        ok = shared->process && shared->process->getStatus();
    }
    // push_back allocates and may throw; catching it sends that failure through the same cleanup
    // as the others.
    try {
        if (ok) sharedLinks().push_back(shared);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        // Parts not yet made are null, which delete ignores. The process goes first, as in
        // destroyShared.
        delete shared->process;
        delete shared->transmitter;
        delete shared->receiver;
        delete shared;
        return nullptr;
    }
    return shared;
}

wnxStatus openDeviceLink(void** deviceLink, Device* device, int32_t linkProtocol,
                         const LinkConnectArgs& connect, wnxDeviceOptions* options) {
    const wnxStatus r = latConnect(&device->linkHandle, connect.port, connect.irq, connect.dlaType,
                                   connect.dlaChannel, linkProtocol, connect.dlaBaud,
                                   connect.pcBaud, options, nullptr);
    if (r != 0) {
        device->linkHandle = 0;
        return r;
    }
    *deviceLink = device;
    return 0;
}

void closeDeviceLink(void* deviceLink) {
    // The device link is the Device pointer that openDeviceLink handed out, hence the cast.
    latDisconnect(static_cast<Device*>(deviceLink)->linkHandle);
}

// The value stays null until the binding is complete, and unbindLocalAddress accepts null. A
// transmitter that was allocated but is invalid is also answered with kNoMemory.
wnxStatus bindLocalAddress(void** value, void* deviceLink, uint8_t* localAddress,
                           wnxDeviceOptions* options) {
    *value = nullptr;
    const LAT_HANDLE link = static_cast<Device*>(deviceLink)->linkHandle;
    *localAddress = options->j1708.localMid;
    auto* tx = new (std::nothrow) J1587WrapperTx;
    if (!tx) return wnx::kNoMemory;
    tx->link = link;
    tx->localMid = options->j1708.localMid;
    tx->priority = options->j1708.priority;
    tx->transmitter = new (std::nothrow) J1587MMTransmitter(link);
    if (!tx->transmitter || !tx->transmitter->isValid()) {
        delete tx->transmitter;
        delete tx;
        return wnx::kNoMemory;
    }
    *value = tx;
    return 0;
}

void unbindLocalAddress(void* value) {
    auto* tx = static_cast<J1587WrapperTx*>(value);
    if (!tx || --tx->uses > 0) return;
    delete tx->transmitter;
    delete tx;
}

// Works like bindLocalAddress, except that the receiver takes the remote MID when it is built,
// while the local MID is only kept in its wrapper for the transport objects.
wnxStatus bindRemoteAddress(void** value, void* deviceLink, uint8_t* remoteAddress,
                            wnxDeviceOptions* options) {
    *value = nullptr;
    const LAT_HANDLE link = static_cast<Device*>(deviceLink)->linkHandle;
    *remoteAddress = options->j1708.remoteMid;
    auto* rx = new (std::nothrow) J1587WrapperRx;
    if (!rx) return wnx::kNoMemory;
    rx->link = link;
    rx->remoteMid = options->j1708.remoteMid;
    rx->receiver = new (std::nothrow) J1587MMReceiver(link, rx->remoteMid);
    if (!rx->receiver || !rx->receiver->isValid()) {
        delete rx->receiver;
        delete rx;
        return wnx::kNoMemory;
    }
    *value = rx;
    return 0;
}

void unbindRemoteAddress(void* value) {
    auto* rx = static_cast<J1587WrapperRx*>(value);
    if (!rx || --rx->uses > 0) return;
    delete rx->receiver;
    delete rx;
}

// Also cleans up a half-built link: members start as null, and both delete and releaseShared
// accept that. It leaves the bindings alone, which must still exist because the J1587 process was
// built on their transmitter and receiver.
void destroyProcesses(DeviceProcesses* processes) {
    auto* link = static_cast<J1708DeviceLink*>(processes);
    if (!link) return;
    // Frees only the table of entries; the processes it points to are deleted below or with the
    // shared link.
    delete link->genericDevice;
    // The processes first: they leave their transceivers' listener lists.
    delete link->transport;
    // Before the receiver, which was passed to this transmitter when it was built.
    delete link->tpTransmitter;
    delete link->tpReceiver;
    // Must precede the release below, which may free the shared transmitter and receiver this
    // process was built on.
    delete link->j1587;
    releaseShared(link->shared);
    delete link;
}

wnxStatus createProcesses(DeviceProcesses** out, void* deviceLink, void* localBinding,
                          void* remoteBinding, const char*) {
    *out = nullptr;
    auto* tx = static_cast<J1587WrapperTx*>(localBinding);
    auto* rx = static_cast<J1587WrapperRx*>(remoteBinding);
    if (!tx || !rx) return wnx::kNoMemory;
    uint8_t priority = tx->priority;
    // Settled before the shared link is looked up, so devices asking for 0 and 9 on one physical
    // link both use the default and share.
    if (priority == 0 || priority > kHighestPriority) priority = kJ1708DefaultPriority;
    const LAT_HANDLE linkHandle = static_cast<Device*>(deviceLink)->linkHandle;

    auto* link = new (std::nothrow) J1708DeviceLink;
    if (!link) return wnx::kNoMemory;
    link->tx = tx;
    link->rx = rx;
    link->shared = attachShared(linkHandle, priority);
    // Takes back whatever exists so far, including the use counted on the shared link.
    auto fail = [&] {
        destroyProcesses(link);
        return wnx::kNoMemory;
    };
    if (!link->shared) return fail();
    link->j1587 = new (std::nothrow) Process1587(link->shared->transmitter, link->shared->receiver,
                                                 tx->transmitter, rx->receiver);
    if (!link->j1587 || !link->j1587->getStatus()) return fail();
    link->tpReceiver = new (std::nothrow) J1587TPReceiver(linkHandle, tx->localMid, rx->remoteMid);
    if (!link->tpReceiver || !link->tpReceiver->isValid()) return fail();
    link->tpTransmitter = new (std::nothrow)
        J1587TPTransmitter(linkHandle, link->tpReceiver, tx->localMid, rx->remoteMid);
    if (!link->tpTransmitter || !link->tpTransmitter->isValid()) return fail();
    link->transport = new (std::nothrow) Process1587Tp(link->tpTransmitter, link->tpReceiver);
    if (!link->transport || !link->transport->getStatus()) return fail();
    // Made last, so that its entries are only ever given processes that passed their status check.
    link->genericDevice = new (std::nothrow) GenericDevice(500, 255, 0, 0, 0, 3, 1);
    if (!link->genericDevice) return fail();
    // One shared process fills four entries. The table is new and empty, so setProcess cannot
    // refuse and its result is not needed.
    for (int entry : kJ1708Entries) link->genericDevice->setProcess(link->shared->process, entry);
    link->genericDevice->setProcess(link->j1587, kJ1587Entry);
    link->genericDevice->setProcess(link->transport, kTransportEntry);
    *out = link;
    return 0;
}

}  // namespace

size_t j1708SharedLinkCount() {
    return sharedLinks().size();
}

const LinkProtocolOps* j1708LinkProtocolRow() {
    // Filled once, on the first call; the returned pointer stays valid until the program's statics
    // are destroyed.
    static const LinkProtocolOps row = [] {
        LinkProtocolOps ops;
        ops.openDeviceLink = openDeviceLink;
        ops.closeDeviceLink = closeDeviceLink;
        ops.bindLocalAddress = bindLocalAddress;
        ops.unbindLocalAddress = unbindLocalAddress;
        ops.bindRemoteAddress = bindRemoteAddress;
        ops.unbindRemoteAddress = unbindRemoteAddress;
        ops.createProcesses = createProcesses;
        ops.destroyProcesses = destroyProcesses;
        return ops;
    }();
    return &row;
}

// The first call constructs the list. Statics are destroyed in reverse order of construction, so
// an early call lets the list outlive statics constructed after it.
void buildJ1708SharedLinks() {
    sharedLinks();
}

}  // namespace datalink
