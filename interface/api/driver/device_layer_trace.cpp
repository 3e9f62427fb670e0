// Channel 1 of a device-layer family: the interface's trace data for the communication trace.
// Activation takes the unit's trace use (so the connection stays while the trace reads) and
// reports the board's time-stamp shift, divisor and largest fetch; the data are read only
// after the channel's data event, so a fetch never waits.
#include "driver/board_types.h"
#include "driver/device_layer_impl.h"
#include "driver/unit_uses.h"
#include "win/sync.h"

namespace kavolib::driver {

int32_t DeviceLayerFamily::activateTrace(TraceSetup& setup) {
    setup = TraceSetup{};
    KavoContext* context = currentContext();
    UnitDriverSlot* unit = context ? unitDriverSlot(*context) : nullptr;
    if (!unit) return -1;
    if (unit->boardType == kBoardUnknown) deviceKind(*context);
    const BoardParameters* row = boardParameters(unit->boardType);
    if (!row || !row->traceCapable) return -1;
    const int32_t type = impl_->profile.driverType;
    ContextDriverState& ds = driverState(*context);
    uint8_t& active = ds.traceActive[static_cast<size_t>(type)];
    uint8_t& holdsUse = ds.traceUse[static_cast<size_t>(type)];
    bool tookUse = false;
    if (!holdsUse) {
        if (accessDevice(*this, type, kUseTrace) != 0) return -2;
        holdsUse = 1;
        tookUse = true;
    }
    active = 1;
    setup.shift = row->traceShift;
    setup.divisor = row->traceDivisor;
    setup.itemCount = static_cast<int32_t>(row->traceItems);
    auto undo = [&](int32_t result) {
        active = 0;
        if (tookUse) holdsUse = 0, releaseDevice(*this, type, kUseTrace);
        return result;
    };
    if (unit->connection == 0) return undo(-3);
    if (impl_->profile.traceControl && impl_->control(unit->connection, kControlTraceOn) == 0) return undo(-4);
    return 0;
}

// The use stays taken until the communication trace is released.
void DeviceLayerFamily::deactivateTrace() {
    KavoContext* context = currentContext();
    if (!context) return;
    driverState(*context).traceActive[static_cast<size_t>(impl_->profile.driverType)] = 0;
    UnitDriverSlot* unit = unitDriverSlot(*context);
    if (impl_->profile.traceControl && unit && unit->connection) impl_->control(unit->connection, kControlTraceOff);
}

int32_t DeviceLayerFamily::flushTrace() {
    if (!impl_->profile.flushNeedsActiveTrace) return 0;
    KavoContext* context = currentContext();
    if (!context) return -1;
    return driverState(*context).traceActive[static_cast<size_t>(impl_->profile.driverType)] ? 0 : -1;
}

// 0 with the bytes read (or none waiting), -3 without a connection or when the wait fails,
// -4 when the layer reports the channel broken.
int32_t DeviceLayerFamily::getTraceData(uint8_t* buffer, int32_t length, int32_t* count) {
    if (count) *count = 0;
    KavoContext* context = currentContext();
    if (!context) return -3;
    int32_t handle = impl_->contextHandle(*context);
    if (handle == 0) return -3;
    const UnitEvents& events = impl_->eventsOf(*context);
    win::Handle channel[2] = {events.data(kTraceChannel), events.second(kTraceChannel)};
    if (!channel[0] || !channel[1]) return -3;
    uint32_t waited = win::waitForMultipleObjects(2, channel, false, 0);
    if (waited == win::WAIT_TIMEOUT) return 0;
    if (waited == win::WAIT_OBJECT_0 + 1) return -4;
    if (waited != win::WAIT_OBJECT_0) return -3;
    int32_t n = impl_->layer.read && buffer && length > 0 ? impl_->layer.read(handle, kTraceChannel, buffer, length) : 0;
    // A read the layer refuses means the link went: reported as broken, never as a count.
    if (n < 0) return -4;
    // A full buffer may have left bytes behind the one signal; the Bluetooth and TCP layers
    // read without waiting, so the next fetch is told to look again (the USB read would wait).
    if (n == length && !events.usbLayout) win::setEvent(channel[0]);
    if (count) *count = n;
    return 0;
}

}  // namespace kavolib::driver
