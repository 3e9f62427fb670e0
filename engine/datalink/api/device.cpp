/*
 * Opens, queries and closes devices, and keeps them in a handle table. An open fills the options,
 * builds a device step by step through the link protocol's row of operations, and only then gives
 * it a handle. Building records how far it got, so a failure at any step and a normal close share
 * the same teardown, run in reverse order. The exported calls do their work under the API channel,
 * and creation also takes its own channel. A device's request count, kept under the device's lock,
 * decides whether a close may go ahead.
 */
#include "api/device.h"

#include <new>

#include "api/api_call.h"
#include "api/link_protocol_table.h"
#include "api/link_table.h"
#include "api/set.h"
#include "datalink/wnx_status.h"
#include "kernel/handle_table.h"

namespace datalink {
namespace {

constexpr uint32_t kSingleInstructionOptions = 4;

// How far a device's creation got, to undo it in reverse.
enum class Built { nothing, link, shared, localAddress, remoteAddress, processes, singleSet };

// Undoes the creation steps down from `built`, then frees the device (not its lock).
void unbuild(Device* device, Built built) {
    // A protocol may have no row, or a row that leaves steps out, so each step below tests both
    // before calling. Creation skips the same missing steps, which keeps the two sides matched.
    const LinkProtocolOps* row = linkProtocolTable().row(size_t(device->linkProtocol));
    if (built >= Built::singleSet && device->singleSet) {
        setAbort(device->singleSet);
        setDelete(device->singleSet);
    }
    if (built >= Built::processes && row && row->destroyProcesses)
        row->destroyProcesses(device->processes);
    if (built >= Built::remoteAddress && row && row->unbindRemoteAddress)
        row->unbindRemoteAddress(device->remoteBinding);
    if (built >= Built::localAddress && row && row->unbindLocalAddress)
        row->unbindLocalAddress(device->localBinding);
    if (built >= Built::shared && row && row->releaseShared)
        row->releaseShared(device->sharedObject);
    if (built >= Built::link) {
        // Opening and closing choose between the row and the plain attachment separately. A row
        // that supplies openDeviceLink therefore needs closeDeviceLink too, or its link would be
        // closed here by latDisconnect alone.
        if (row && row->closeDeviceLink)
            row->closeDeviceLink(device->deviceLink);
        else
            latDisconnect(device->linkHandle);
    }
    delete device;
}

}  // namespace

HandleTable& deviceTable() {
    // Built on first use and shared by every call. It holds at most 16 devices, and its entries
    // are guarded by the handle channel given here.
    static HandleTable table(kDeviceTableSize, kChannelDeviceHandles);
    return table;
}

Device* devLookup(WNX_DEVICE handle) {
    return hdlLookupAs<Device>(deviceTable(), handle);
}

void devCountRequest(Device* device, int delta) {
    if (!device) return;
    // The count is changed under the device's lock because wnxCloseDevice reads it under the same
    // lock. Requests pass +1 when created and -1 when destroyed.
    ChannelLock lock(kChannelObject, device->lock);
    device->outstanding = uint16_t(device->outstanding + delta);
}

wnxStatus devChangeSingleInstOpt(Device* device, uint32_t options) {
    return setChangeOptions(device->singleSet, options);
}

GenericDevice* devGetGenericDevice(const Device* device) {
    return device && device->processes ? device->processes->genericDevice : nullptr;
}

GenericDevice* devGetProcessTable(const Device* device) {
    return devGetGenericDevice(device);
}

namespace {

// Device creation under channel 17: link, shared object, address bindings, processes, the
// single-instruction set and the lock. A failure leaves nothing behind.
wnxStatus devCreate(Device** out, int32_t linkProtocol, const LinkConnectArgs& connect,
                    const char* password, wnxDeviceOptions& options) {
    ChannelLock creation(kChannelDeviceCreation);
    if (!creation.taken()) return wnx::kThreadDied;
    auto* device = new (std::nothrow) Device;
    if (!device) return wnx::kNoMemory;
    device->linkProtocol = linkProtocol;
    // Only the pointer is kept. The caller's buffer has to outlive the device, since
    // wnxGetDeviceInfo hands the same pointer back.
    device->password = password;
    const LinkProtocolOps* row = linkProtocolTable().row(size_t(linkProtocol));

    wnxStatus r = 0;
    if (row && row->openDeviceLink) {
        r = row->openDeviceLink(&device->deviceLink, device, linkProtocol, connect, &options);
    } else {
        // Without an opener in the row, the device stands in as its own device link, so the later
        // steps that take deviceLink still receive a non-null object.
        device->deviceLink = device;
        r = latConnect(&device->linkHandle, connect.port, connect.irq, connect.dlaType,
                       connect.dlaChannel, linkProtocol, connect.dlaBaud, connect.pcBaud, &options,
                       nullptr);
        if (r) device->linkHandle = 0;
    }
    // Nothing has been attached yet, so the device is simply deleted. From here on failures go
    // through `fail`, which also has a link to close.
    if (r) {
        delete device;
        return r;
    }
    Built built = Built::link;
    // `built` is captured by reference, so the value at the time of failure counts. If
    // bindRemoteAddress fails, `built` is still localAddress: the local binding, the shared object
    // and the link are undone, while the processes and the set are not touched.
    auto fail = [&](wnxStatus status) {
        unbuild(device, built);
        return status;
    };
    if (row && row->attachShared)
        if ((r = row->attachShared(&device->sharedObject, device->deviceLink))) return fail(r);
    // Each mark moves forward even when the row has no such step, because the teardown tests the
    // row again. It moves only after the step succeeds, so a failed step is not undone.
    built = Built::shared;
    if (row && row->bindLocalAddress)
        if ((r = row->bindLocalAddress(&device->localBinding, device->deviceLink,
                                       &device->localAddress, &options)))
            return fail(r);
    built = Built::localAddress;
    if (row && row->bindRemoteAddress)
        if ((r = row->bindRemoteAddress(&device->remoteBinding, device->deviceLink,
                                        &device->remoteAddress, &options)))
            return fail(r);
    built = Built::remoteAddress;
    if (row && row->createProcesses)
        if ((r = row->createProcesses(&device->processes, device->deviceLink, device->localBinding,
                                      device->remoteBinding, password)))
            return fail(r);
    built = Built::processes;
    if (setCreate(&device->singleSet) != 0) {
        device->singleSet = nullptr;
        return fail(wnx::kNoMemory);
    }
    built = Built::singleSet;
    // The lock comes last and has no mark of its own. When it cannot be made, everything before it
    // is undone and there is no lock to destroy.
    if (int16_t lock = osCreateLock(&device->lock))
        return fail(lock == kLockLibraryFailed ? wnx::kThreadDied : wnx::kNoMemory);
    device->outstanding = 0;
    *out = device;
    return 0;
}

// Device destruction: the caller has checked that no request names it.
void devDestroy(Device* device) {
    // The lock pointer is saved first because unbuild frees the device that holds it. Parts that
    // sets keep for this device are removed while the device and its link objects still exist.
    LockObject* lock = device->lock;
    setsRemoveDeviceParts(device);
    unbuild(device, Built::singleSet);
    osDestroyLock(lock);
}

}  // namespace
}  // namespace datalink

using namespace datalink;

namespace {

// The local address the device ended up with, as its link left it in the options.
uint8_t localAddressOf(int32_t linkProtocol, const wnxDeviceOptions& options) {
    // The link and binding steps were given the options by pointer and may have changed the
    // address, so it is read back after creation. Other protocols report 0, which replaces
    // whatever the caller passed in.
    switch (linkProtocol) {
        case WNX_J1939_11:
            return options.localAddress;
        case WNX_J1708:
            return options.j1708.localMid;
        case WNX_USB_11:
            return options.usbLocalAddress;
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

WNX_EXPORT wnxStatus wnxOpenDevice(WNX_DEVICE* device, int32_t port, uint16_t irq,
                                   uint16_t pcPortAddr, uint32_t pcMemAddr, int32_t dlaType,
                                   int32_t linkProtocol, uint16_t dlaChannel, int32_t pcBaud,
                                   int32_t dlaBaud, const char* password, uint16_t piggyback,
                                   uint8_t* localAddress, uint8_t remoteAddress,
                                   wnxDeviceOptions* options) {
    // Checked before the channel is taken, as the address is read below to fill the options and
    // written again once the device exists.
    if (!localAddress) return wnx::kNullLocalAddress;
    return underApiChannel([&]() -> wnxStatus {
        wnxDeviceOptions defaults{};
        if (options) {
            // The caller's own structure is updated, so its adapter type and link protocol cannot
            // disagree with the arguments.
            options->dlaType = dlaType;
            options->linkProtocol = linkProtocol;
        } else {
            // The result is not needed: for a protocol or adapter out of range the defaults stay
            // zeroed, and the range checks below refuse the call.
            wnxSetDefaultDeviceOptions(linkProtocol, dlaType, &defaults);
            options = &defaults;
        }
        if (wnxStatus r = devApplyProtocolOptions(*options, linkProtocol, pcPortAddr, pcMemAddr,
                                                  piggyback, *localAddress, remoteAddress))
            return r;
        if (!password) return wnx::kNullData;
        if (!device) return wnx::kNullDevice;
        // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and is
        // refused like any value past the last protocol.
        if (uint32_t(linkProtocol) > uint32_t(WNX_USB_11)) return wnx::kInvalidLinkProtocol;
        if (uint32_t(dlaType) > uint32_t(WNX_PEAK)) return wnx::kInvalidLinkProtocol;
        // Asked before creation so that a full table is refused without connecting to the adapter.
        // Adding the handle can still fail, and the finished device is then destroyed.
        if (hdlIsFull(deviceTable())) return wnx::kTooManyDevices;

        Device* made = nullptr;
        LinkConnectArgs connect{port, irq, dlaType, dlaChannel, pcBaud, dlaBaud};
        if (wnxStatus r = devCreate(&made, linkProtocol, connect, password, *options)) return r;
        *localAddress = localAddressOf(linkProtocol, *options);
        WNX_DEVICE handle = hdlAdd(deviceTable(), made);
        if (handle == 0) {
            devDestroy(made);
            return wnx::kHandleTableFull;
        }
        *device = handle;
        // The device is already in the table here, so a failure has to take the handle out as well
        // as destroy the device.
        if (wnxStatus r = devChangeSingleInstOpt(made, kSingleInstructionOptions)) {
            hdlRemove(deviceTable(), handle);
            devDestroy(made);
            return r;
        }
        return 0;
    });
}

WNX_EXPORT wnxStatus wnxCloseDevice(WNX_DEVICE handle) {
    return underApiChannel([&]() -> wnxStatus {
        Device* device = devLookup(handle);
        if (!device) return wnx::kUnknownDevice;
        // The device's own set is aborted and cleared first, so that requests queued there do not
        // by themselves keep the device open. A close then refused as in use has already done
        // this.
        setAbort(device->singleSet);
        setClear(device->singleSet);
        {
            // The inner scope releases the lock before devDestroy, which destroys that very lock.
            ChannelLock lock(kChannelObject, device->lock);
            if (!lock.taken()) return wnx::kThreadDied;
            if (device->outstanding != 0) return wnx::kDeviceInUse;
        }
        devDestroy(device);
        hdlRemove(deviceTable(), handle);
        return 0;
    });
}

WNX_EXPORT wnxStatus wnxGetDeviceInfo(WNX_DEVICE handle, wnxDeviceInfoRecord* info) {
    if (!info) return wnx::kNullData;
    return underApiChannel([&]() -> wnxStatus {
        Device* device = devLookup(handle);
        if (!device) return wnx::kUnknownDevice;
        wnxStatus r = latGetInfo(device->linkHandle, info);
        // The link layer knows nothing of the password, so it is added from the device, and only
        // when the query succeeded.
        if (r == 0) info->password = device->password;
        return r;
    });
}

WNX_EXPORT wnxStatus wnxGetDLAInfo(int32_t port, uint16_t irq, uint16_t, uint32_t, int32_t dlaType,
                                   int32_t linkProtocol, uint16_t dlaChannel, int32_t pcBaud,
                                   int32_t dlaBaud, wnxDeviceOptions* options, wnxDlaInfo* info) {
    if (!info) return wnx::kNullData;
    return underApiChannel([&]() -> wnxStatus {
        // Uses a temporary attachment that never becomes a device or takes a handle. It is
        // disconnected only if the connect succeeded, and the connect's result is what the caller
        // gets.
        LAT_HANDLE link = 0;
        wnxStatus r = latConnect(&link, port, irq, dlaType, dlaChannel, linkProtocol, dlaBaud,
                                 pcBaud, options, info);
        if (r == 0) latDisconnect(link);
        return r;
    });
}

WNX_EXPORT wnxStatus wnxChangeSingleInstOpt(WNX_DEVICE handle, uint32_t options) {
    return underApiChannel([&]() -> wnxStatus {
        Device* device = devLookup(handle);
        if (!device) return wnx::kUnknownDevice;
        return devChangeSingleInstOpt(device, options);
    });
}

}  // extern "C"
