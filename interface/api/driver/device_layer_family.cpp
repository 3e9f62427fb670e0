// A device-layer family: binding of its layer, the unit's connection (one event set per unit,
// so a second context on the same unit shares the connection's events), open and close with
// the receive thread and the internal communication trace thread, and the commands.
#include "driver/device_layer_family.h"

#include "base/clock.h"
#include "driver/board_types.h"
#include "driver/device_layer_impl.h"
#include "driver/driver_layer.h"
#include "driver/unit_uses.h"
#include "hollen/dev_info.h"
#include "trace/admin_trace.h"
#include "trace/interface_trace.h"
#include "win/sync.h"

namespace kavolib::driver {
bool DeviceLayerFamily::Impl::anyOpen() const {
    for (const Record& r : records)
        if (r.context) return true;
    return false;
}

int32_t DeviceLayerFamily::Impl::openLayer(const KavoContext& context) const {
    const TDevInfo* device = context.deviceInfo;
    int32_t type = device ? device->type : 0;
    if (profile.openBySerial) {
        int32_t serial = device ? static_cast<int32_t>(device->u.usb.serialNumber) : 0;
        return layer.openHw ? layer.openHwBySerial(type, serial) : layer.openBySerial(serial);
    }
    // The port name (Bluetooth) and the host (TCP) are the first word of the entry's area.
    const char* text = device && device->u.net.target ? device->u.net.target : "";
    return layer.openHwByText(type, text);
}

int32_t DeviceLayerFamily::Impl::start(int32_t handle, const UnitEvents& events) const {
    return events.usbLayout ? layer.startUsb(handle, &events.usb) : layer.startLink(handle, &events.link);
}

int32_t DeviceLayerFamily::Impl::control(int32_t handle, uint32_t code) const {
    if (!layer.control) return 0;
    layers::ControlCommandRecord record{code, 1};
    return layer.control(handle, &record);
}

int32_t& DeviceLayerFamily::Impl::contextHandle(KavoContext& context) const {
    switch (profile.driverType) {
        case kTypeBluetooth: return context.blueConnection;
        case kTypeUsb: return context.usbConnection;
        default: return context.tcpConnection;
    }
}

void DeviceLayerFamily::Impl::publishEvents(KavoContext& context, const UnitEvents* events) const {
    if (profile.driverType == kTypeUsb) {
        if (context.usbEvents) *context.usbEvents = events ? events->usb : layers::UsbCommEventSet{};
        return;
    }
    auto& copy = profile.driverType == kTypeBluetooth ? context.blueEvents : context.tcpEvents;
    if (copy) *copy = events ? events->link : layers::LinkCommEventSet{};
}

void DeviceLayerFamily::Impl::freeRecord(Record& r) {
    for (win::Handle* event : {&r.request, &r.done, &r.exit})
        if (*event) win::closeHandle(*event), *event = 0;
    r.context = nullptr;
    r.events = nullptr;
}

DeviceLayerFamily::DeviceLayerFamily(const FamilyProfile& profile, std::vector<std::string> libraries)
    : impl_(std::make_unique<Impl>(profile, std::move(libraries))) {
    impl_->loaderSource = std::make_unique<firmware::FamilyLoaderLinkSource>(*this);
}

DeviceLayerFamily::~DeviceLayerFamily() {
    if (firmware::loaderLinkSource(impl_->profile.driverType) == impl_->loaderSource.get())
        firmware::setLoaderLinkSource(impl_->profile.driverType, nullptr);
    for (Record& r : impl_->records) {
        if (!r.context) continue;
        r.internalTrace.end(*r.context);
        impl_->endThread(r);
        impl_->freeRecord(r);
    }
    for (UnitEvents& events : impl_->unitEvents) events.close();
    // The layer's own threads must stop before the process's statics go.
    impl_->layer.unbind();
}

const FamilyProfile& DeviceLayerFamily::profile() const { return impl_->profile; }
const LayerLibrary& DeviceLayerFamily::layer() const { return impl_->layer; }

std::pair<win::Handle, win::Handle> DeviceLayerFamily::channelEvents(const KavoContext& context,
                                                                    int32_t channel) const {
    const UnitDriverSlot* unit = unitDriverSlot(context);
    if (!unit || unit->connection == 0) return {0, 0};
    const UnitEvents& events = impl_->eventsOf(context);
    return {events.data(channel), events.second(channel)};
}

void DeviceLayerFamily::baseInit() {
    admtrace::Scope trace("driver", impl_->profile.traceName, false);
    for (int32_t unit = 0; unit < kUnitSlots; ++unit) {
        UnitDriverSlot& slot = unitDriverSlotAt(unit);
        slot.boardType = kBoardUnknown;
        slot.openCount = 0;
        slot.windowBase = 0;
        slot.connection = 0;
        slot.counters[static_cast<size_t>(impl_->profile.driverType)] = {};
    }
    for (Record& r : impl_->records)
        if (!r.context) r.set(kIdle);
    impl_->layer.bind(impl_->libraries);
    // The firmware loader takes this family's unit through its firmware-load use.
    firmware::setLoaderLinkSource(impl_->profile.driverType, impl_->loaderSource.get());
}

// The layer is freed at the API's end: a loaded layer keeps its own threads, which must not
// run on into the process's exit. A context still open keeps it.
void DeviceLayerFamily::baseEnd() {
    admtrace::Scope trace("driver", impl_->profile.traceName, false);
    if (!impl_->anyOpen()) impl_->layer.unbind();
}

// The connection is made on a local event set and kept only when the layer started it, so a
// failed start leaves the unit unconnected and the next access tries again.
int32_t DeviceLayerFamily::connect(KavoContext& context) {
    const FamilyProfile& profile = impl_->profile;
    LayerLibrary& layer = impl_->layer;
    if (!layer.openHw && !(profile.openBySerial && layer.open)) return 10;
    int32_t handle = impl_->openLayer(context);
    if (handle == 0) return 13;
    uint16_t countWord = static_cast<uint16_t>(profile.pairs);
    if (profile.usbLayout && context.deviceInfo) countWord = static_cast<uint16_t>(context.deviceInfo->u.usb.channels);
    UnitEvents local;
    if (!local.create(profile.usbLayout, countWord) || !impl_->start(handle, local)) {
        if (layer.close) layer.close(handle);
        local.close();
        return 1;
    }
    UnitDriverSlot* unit = unitDriverSlot(context);
    unit->connection = handle;
    impl_->contextHandle(context) = handle;
    UnitEvents& kept = impl_->eventsOf(context);
    kept.close();
    kept = local;
    impl_->publishEvents(context, &kept);
    // The TCP layer sends trace data only while the trace is wanted.
    if (profile.traceControl) impl_->control(handle, kControlTraceOff);
    return 0;
}

int32_t DeviceLayerFamily::disconnect(KavoContext& context) {
    UnitDriverSlot* unit = unitDriverSlot(context);
    if (!unit || unit->connection == 0) return 0;
    int32_t handle = unit->connection;
    if (impl_->layer.stop) impl_->layer.stop(handle);
    if (impl_->layer.close) impl_->layer.close(handle);
    impl_->contextHandle(context) = 0;
    impl_->publishEvents(context, nullptr);
    impl_->eventsOf(context).close();
    return 0;
}

int32_t DeviceLayerFamily::openDevice() {
    KavoContext* context = currentContext();
    if (!context) return -1;
    const int32_t type = impl_->profile.driverType;
    ContextDriverState& ds = driverState(*context);
    if (ds.deviceOpen) return 0;
    context->bufferB.length = 0;
    if (deviceKind(*context) == kBoardUnknown) {
        ds.statusWord = kWordUnknownDriver;
        return -1;
    }
    if (accessDevice(*this, type, kUseOpen) != 0) {
        ds.statusWord = 1;
        return -1;
    }
    UnitDriverSlot* unit = unitDriverSlot(*context);
    Record& r = impl_->recordOf(*context);
    r.context = context;
    r.handle = unit->connection;
    r.receiveTimeout = receiveTimeoutOf(*context);
    r.events = &impl_->eventsOf(*context);
    r.timedOut = r.restart = r.lateAnswer = false;
    r.request = win::createEvent(false, false);
    r.done = win::createEvent(false, false);
    r.exit = win::createEvent(false, false);
    const bool internalTrace = InternalTrace::wanted(*context);
    auto undo = [&] {
        r.internalTrace.end(*context);
        impl_->freeRecord(r);
        ds.deviceOpen = 0;
        releaseDevice(*this, type, kUseOpen);
        ds.statusWord = 1;
        return -1;
    };
    if (!r.request || !r.done || !r.exit) return undo();
    if (internalTrace && !r.internalTrace.prepare(*context)) return undo();
    Impl* impl = impl_.get();
    Record* record = &r;
    r.thread = win::Thread([impl, record](const win::StopToken&) { return impl->receiveLoop(*record); });
    if (!r.thread.valid()) return undo();
    if (internalTrace && !r.internalTrace.start(*context)) {
        impl_->endThread(r);
        return undo();
    }
    ++unit->openCount;
    ds.statusWord = 0;
    ds.deviceOpen = 1;
    impl_->command(*context, r, kCommandReset);
    if (ds.statusWord == 0) return 0;
    ds.deviceOpen = 0;
    impl_->endThread(r);
    --unit->openCount;
    return undo();
}

int32_t DeviceLayerFamily::closeDevice() {
    KavoContext* context = currentContext();
    if (!context) return 0;
    ContextDriverState& ds = driverState(*context);
    if (!ds.deviceOpen) return 0;
    Record& r = impl_->recordOf(*context);
    r.internalTrace.end(*context);
    impl_->endThread(r);
    impl_->freeRecord(r);
    if (UnitDriverSlot* unit = unitDriverSlot(*context); unit && unit->openCount) --unit->openCount;
    releaseDevice(*this, impl_->profile.driverType, kUseOpen);
    ds.deviceOpen = 0;
    return 0;
}

// Write and ResetDriver: a command for the receive thread (which sends the context's
// telegram buffer itself), or -1 with status word 512 when the device is not open.
int32_t DeviceLayerFamily::write(const uint8_t* data, uint16_t length) {
    KavoContext* context = currentContext();
    if (context && driverState(*context).deviceOpen) itrace::interfaceIn(data, length);
    return handOver(kCommandWrite);
}
int32_t DeviceLayerFamily::resetDriver() { return handOver(kCommandReset); }

int32_t DeviceLayerFamily::handOver(uint8_t code) {
    KavoContext* context = currentContext();
    if (!context) return -1;
    ContextDriverState& ds = driverState(*context);
    if (!ds.deviceOpen) {
        ds.statusWord = kWordNotOpen;
        return -1;
    }
    impl_->command(*context, impl_->recordOf(*context), code);
    return 0;
}

const uint8_t* DeviceLayerFamily::getDriverStatus() {
    KavoContext* context = currentContext();
    if (!context) return nullptr;
    ContextDriverState& ds = driverState(*context);
    if (!ds.deviceOpen) {
        ds.stateBytes = kIdle;
        ds.statusWord = kWordNotOpen;
        return nullptr;
    }
    impl_->fetch(*context, impl_->recordOf(*context));
    return ds.stateBytes.data();
}

int32_t DeviceLayerFamily::receiveBuffer(int32_t waitFlag) {
    KavoContext* context = currentContext();
    const uint8_t* state = getDriverStatus();
    if (!context || !state || state[0] == kStateError) return 3;
    ContextDriverState& ds = driverState(*context);
    if (state[0] == kStateIdle && waitFlag == 0) {
        ds.statusWord = kWordNothingToReceive;
        return 3;
    }
    if (state[0] == kStateAnswer) {
        itrace::interfaceOut(context->bufferB.data(), context->bufferB.length);
        impl_->recordOf(*context).set(kIdle);
        return 1;
    }
    ds.statusWord = 0;
    return 2;
}

// The layers' threads read the clock until the family frees its layer at exit, so the clock
// is made before the families and outlives them.
DeviceLayerFamily& bluetoothFamily() {
    (void)base::clock();
    static DeviceLayerFamily family(bluetoothProfile());
    return family;
}

DeviceLayerFamily& usbFamily() {
    (void)base::clock();
    static DeviceLayerFamily family(usbProfile());
    return family;
}

DeviceLayerFamily& etherFamily() {
    (void)base::clock();
    static DeviceLayerFamily family(tcpProfile());
    return family;
}

}  // namespace kavolib::driver
