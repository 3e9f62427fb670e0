// The exports of the device-layer interface: trace lines, checks, dispatch to the connection.
#include "layers/device_layer.h"

#include "win/ini_file.h"
#include "win/install_root.h"

namespace layers {

namespace {

// Turns the exported calls into calls on the connection manager and on the connection behind a
// handle, with a trace line before and after most of them. Opening reduces a serial number or name
// to a 32-bit address and leaves the rest to the manager. The other handle calls first fetch a
// shared reference to the connection, which keeps it alive until the call returns, even if another
// thread closes the handle. Reads and writes also check for a broken link on the way. The values
// below are trace level bits; testing them first spares the formatting when a level is off.
enum : uint32_t {
    kTraceWrite = 0x04,
    kTraceRead = 0x08,
    kTraceControl = 0x10,
    kTraceOpenClose = 0x20,
    kTraceWriteDump = 0x1000,
    kTraceReadDump = 0x2000,
};

}  // namespace

// A missing transport is replaced by AbsentTransport, so transport_ can be used without null
// checks. The trace settings are applied before the manager starts, so they already govern the
// lines written during the start. If the start fails the layer still exists, but opens return 0
// and no handle leads to a connection.
DeviceLayer::DeviceLayer(const LayerProfile& profile, std::shared_ptr<Transport> transport,
                         const std::filesystem::path& directory)
    : profile_(profile),
      transport_(transport ? std::move(transport) : std::make_shared<AbsentTransport>()),
      trace_(std::make_shared<TraceWriter>(profile.traceBaseName,
                                           win::fromNativePath(directory))) {
    const win::IniFile ini = win::IniFile::atNativePath(directory / profile.iniFileName);
    TraceSettings::read(ini).applyTo(*trace_);
    manager_ = ConnectionManager::create(profile_, transport_, trace_);
    manager_->start(ini);
}

// The explicit stop is needed because the watcher thread co-owns the manager: releasing manager_
// alone would neither destroy it nor end the thread.
DeviceLayer::~DeviceLayer() {
    manager_->stop();
}

// Only the low 16 bits of the type count, in the trace as in the key: 0x10005 opens as type 5. The
// serial number itself serves as the address. The result is 0 if the open failed.
int32_t DeviceLayer::openKavoHw(int32_t type, int32_t serial) {
    const uint32_t t = uint32_t(type) & 0xFFFF;
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "-> OpenKAVOhw(0x%x,%08d)\n", t, serial);
    const int32_t handle = openKey(type, uint32_t(serial));
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "<- OpenKAVOhw(0x%x,%08d) ret=0x%x\n", t, serial,
                            uint32_t(handle));
    return handle;
}

// The layer kind decides how the name becomes an address: as a host for narwel, as a COM port for
// the others. The substitute text for a null name is only for the trace, where %s needs a valid
// string; the key functions get the original pointer.
int32_t DeviceLayer::openKavoHw(int32_t type, const char* name) {
    const uint32_t t = uint32_t(type) & 0xFFFF;
    const char* shown = name ? name : "(null)";
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "-> OpenKAVOhw(0x%x,%s)\n", t, shown);
    const uint32_t address =
        profile_.kind == LayerKind::narwel ? hostAddressKey(name) : comPortKey(name);
    const int32_t handle = openKey(type, address);
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "<- OpenKAVOhw(0x%x,%s) ret=0x%x\n", t, shown,
                            uint32_t(handle));
    return handle;
}

int32_t DeviceLayer::openKey(int32_t type, uint32_t address) {
    return manager_->openConnection(uint16_t(type), address);
}

// Returns 1 whatever happens, even for an unknown handle. The connection may live on afterwards,
// parked by the manager for a reopening.
int32_t DeviceLayer::closeKavo(int32_t handle) {
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "-> CloseKAVO(0x%x)\n", uint32_t(handle));
    manager_->closeConnection(handle);
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "<- CloseKAVO(0x%x)\n", uint32_t(handle));
    return 1;
}

// An unknown handle or a missing event set gives 0 without reaching a connection; otherwise the
// connection's own result is passed on.
int32_t DeviceLayer::startCommunication(int32_t handle, const CommEventSet* events) {
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "-> StartCommunication(0x%x)\n", uint32_t(handle));
    int32_t result = 0;
    if (auto c = manager_->connectionOf(handle); c && events)
        result = c->startCommunication(*events);
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "<- StartCommunication(0x%x) ret=%d\n",
                            uint32_t(handle), result);
    return result;
}

int32_t DeviceLayer::stopCommunication(int32_t handle) {
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "-> StopCommunication(0x%x)\n", uint32_t(handle));
    int32_t result = 0;
    if (auto c = manager_->connectionOf(handle)) result = c->stopCommunication();
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "<- StopCommunication(0x%x) ret=%d\n",
                            uint32_t(handle), result);
    return result;
}

int32_t DeviceLayer::startCommunicationEx(int32_t handle, int32_t channel, win::Handle dataEvent,
                                          win::Handle secondEvent) {
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "-> StartCommunicationEx(0x%x,%d)\n", uint32_t(handle),
                            channel);
    int32_t result = 0;
    if (auto c = manager_->connectionOf(handle))
        result = c->startChannel(channel & 0xFFFF, dataEvent, secondEvent);
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "<- StartCommunicationEx(0x%x,%d) ret=%d\n",
                            uint32_t(handle), channel, result);
    return result;
}

int32_t DeviceLayer::stopCommunicationEx(int32_t handle, int32_t channel) {
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "-> StopCommunicationEx(0x%x,%d)\n", uint32_t(handle),
                            channel);
    int32_t result = 0;
    if (auto c = manager_->connectionOf(handle)) result = c->stopChannel(channel);
    if (trace_->enabled(kTraceOpenClose))
        trace_->tracePrintf(kTraceOpenClose, "<- StopCommunicationEx(0x%x,%d) ret=%d\n",
                            uint32_t(handle), channel, result);
    return result;
}

// Finds the connection for a read or write and reports a broken link, but only for profiles that
// want such calls to fail; dropOnBrokenLink has no effect without that setting. After a drop the
// returned pointer is still set, because it is a reference of its own, so callers must look at
// broken and not just at the pointer.
std::shared_ptr<Connection> DeviceLayer::ioConnection(int32_t handle, bool& broken) {
    broken = false;
    std::shared_ptr<Connection> c = manager_->connectionOf(handle);
    if (c && profile_.ioFailsOnBrokenLink && c->linkBroken()) {
        broken = true;
        if (profile_.dropOnBrokenLink) manager_->dropConnection(handle);
    }
    return c;
}

// The result stays -1 for an unknown handle, a broken link, a negative size, or a null buffer with
// a size above 0. A null buffer with size 0 is passed on to the connection.
int32_t DeviceLayer::readData(int32_t handle, int32_t channel, uint8_t* buffer, int32_t size) {
    if (trace_->enabled(kTraceRead))
        trace_->tracePrintf(kTraceRead, "-> ReadData(0x%x)\n", uint32_t(handle));
    int32_t result = -1;
    bool broken = false;
    if (auto c = ioConnection(handle, broken); c && !broken && size >= 0 && (buffer || size == 0))
        result = c->read(channel, buffer, size);
    // Dumps only what was really read: a positive result means the connection was called, and the
    // count comes from it and not from the requested size.
    if (result > 0 && trace_->enabled(kTraceReadDump))
        trace_->printHexByteStringExt(kTraceReadDump, "<+ ReadData", 11, buffer, result);
    if (trace_->enabled(kTraceRead))
        trace_->tracePrintf(kTraceRead, "<- ReadData(0x%x) ret=%d\n", uint32_t(handle), result);
    return result;
}

// An unknown handle gives 0 but a broken link gives -1, so a caller can tell the two apart. In all
// other cases the connection's result is returned unchanged.
int32_t DeviceLayer::writeData(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                               int32_t length, int32_t flags) {
    if (trace_->enabled(kTraceWrite))
        trace_->tracePrintf(kTraceWrite, "-> WriteData(0x%x,%d,%d,%d,0x%x)\n", uint32_t(handle),
                            channel, total, length, uint32_t(flags) & 0xFF);
    int32_t result = 0;
    bool broken = false;
    // Broken is tested before the pointer, since ioConnection() returns a connection in that case
    // too and the write would otherwise go out on it.
    if (auto c = ioConnection(handle, broken); broken) {
        result = -1;
    } else if (c) {
        if (trace_->enabled(kTraceWriteDump))
            trace_->printHexByteStringExt(kTraceWriteDump, "+> WriteData", 12, data,
                                          data ? length : 0);
        result = c->write(channel, total, data, length, uint32_t(flags));
    }
    if (trace_->enabled(kTraceWrite))
        trace_->tracePrintf(kTraceWrite, "<- WriteData(0x%x) ret=%d\n", uint32_t(handle), result);
    return result;
}

// A missing record is traced with zeros and gives 0, the same result as an unknown handle. The
// trace shows only the low 32 bits of the parameter.
int32_t DeviceLayer::controlCommand(int32_t handle, const ControlCommandRecord* record) {
    if (trace_->enabled(kTraceControl))
        trace_->tracePrintf(kTraceControl, "-> ControlCommand(0x%x,%d,0x%x)\n", uint32_t(handle),
                            record ? int32_t(record->code & 0xFF) : 0,
                            record ? uint32_t(record->parameter) : 0);
    int32_t result = 0;
    if (auto c = manager_->connectionOf(handle); c && record) result = dispatchControl(*c, *record);
    if (trace_->enabled(kTraceControl))
        trace_->tracePrintf(kTraceControl, "<- ControlCommand(0x%x) ret=%d\n", uint32_t(handle),
                            result);
    return result;
}

// Only the low byte of the code selects the command, so 0x0102 acts like 0x02. The two profile
// groups answer unknown codes differently: 1 without USB controls, 0 with them. Codes such as
// KAVO_SYNC, handled in one group only, fall under that default in the other.
int32_t DeviceLayer::dispatchControl(Connection& c, const ControlCommandRecord& record) {
    const uint8_t code = uint8_t(record.code & 0xFF);
    if (!profile_.usbControls) {
        switch (code) {
            case KAVO_SYNC:
                return c.synchronise();
            case ENTER_SYSMODE:
                return c.enterSystemMode();
            default:
                return 1;
        }
    }
    switch (code) {
        case PIPE_RESET: {
            // The parameter is the address of the channel number; a missing one resets nothing.
            const auto* channel = reinterpret_cast<const int32_t*>(record.parameter);
            return channel ? c.resetPipe(*channel) : 0;
        }
        case ENTER_SYSMODE:
            return c.enterSystemMode();
        case POWER_DOWN:
            return c.powerDown();
        case POWER_UP:
            return c.powerUp();
        default:
            return 0;
    }
}

// Touches no device: without USB controls it just returns 1, with them it writes a trace line and
// returns 0. suspendDevice() follows the same pattern.
int32_t DeviceLayer::wakeupDevice() {
    if (!profile_.usbControls) return 1;
    trace_->writeLine(kTraceOpenClose, "-> WakeupDevice\n");
    return 0;
}

int32_t DeviceLayer::suspendDevice() {
    if (!profile_.usbControls) return 1;
    trace_->writeLine(kTraceOpenClose, "-> SuspendDevice\n");
    return 0;
}

void DeviceLayer::getNumTravet(int32_t* count) {
    if (count) *count = transport_->countInterfaces();
}

// Both pointers are required; if either is null the result is 0 and the transport is not asked.
int32_t DeviceLayer::getUsbKavos(uint8_t* buffer, int32_t* count) {
    if (!buffer || !count) return 0;
    return transport_->listInterfaces(buffer, count);
}

}  // namespace layers
