// The in-process port: settings, local addresses, devices, adapter information, listening
// and pinging over the data-link library's flat calls.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "commlib/adapter_texts.h"
#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/event.h"
#include "commlib/module.h"
#include "commlib/module_imp.h"
#include "commlib/platform.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/port_tables.h"
#include "commlib/system.h"
#include "commlib/wnx_seam.h"
#include "quelt/quelt.h"

namespace {

// These two types are told apart in getDevice, where each puts different setting texts into the
// open options. The first also decides how getDLAVersionInfo answers.
constexpr TVLDlaType kRp1210a = TVLDlaType(11);
constexpr TVLDlaType kUsb = TVLDlaType(12);

// Holds the port's named mutex for a scope; an owner that ended holding it left it to us.
class tvlMutexHold {
  public:
    explicit tvlMutexHold(const tvlMutex& mutex) : mutex_(mutex), held_(mutex.Lock()) {}
    ~tvlMutexHold() {
        // Lock's answer is kept so that the scope gives back only what it got; an Unlock without a
        // matching Lock would release a hold that is not this scope's.
        if (held_) mutex_.Unlock();
    }
    // A copy would unlock the same mutex a second time when it went out of scope.
    tvlMutexHold(const tvlMutexHold&) = delete;
    tvlMutexHold& operator=(const tvlMutexHold&) = delete;

  private:
    // A reference, so the mutex must outlive the hold. The port's own member does, as the holds
    // are locals of its methods.
    const tvlMutex& mutex_;
    short held_;
};

std::string text(const tvlString& s) {
    return s.at(0);
}

// A value made afresh as the text (a typed value would keep its type and length).
void setText(tvlValue& value, const std::string& text) {
    value.reset();
    value.setValue(text.c_str(), static_cast<uint16_t>(text.size()));
}

// One field of asked settings, marked as given.
template <class Field, class Value>
void give(tvlAdapterInfo& s, Field tvlAdapterInfo::*field, Value value, uint16_t flag) {
    // The caller decides whether a value counts as given; this marks it whatever it is. Channel 0
    // is thus a given channel, while 0xFFFF is held back by setDLA and leaves its flag clear.
    s.*field = static_cast<Field>(value);
    s.flags |= flag;
}

// A text of asked settings, given when it is not empty.
void giveText(tvlAdapterInfo& s, tvlString tvlAdapterInfo::*field, const char* text,
              uint16_t flag) {
    if (text == nullptr || *text == '\0') return;
    (s.*field).assign(text, 0xFFFF);
    s.flags |= flag;
}

// The settings the named forms (RP1210A, USB) ask before their texts: the protocol and the
// device, each when given.
tvlAdapterInfo namedSettings(TVLProtType protocol, uint8_t device) {
    // TVL_PROT_NONE and device 0 mean not given: their flags stay clear when applySettings hands
    // the settings to tvlFillAdapterDefaults.
    tvlAdapterInfo s;
    if (protocol != TVL_PROT_NONE)
        give(s, &tvlAdapterInfo::protocol, protocol, tvlAdapterInfo::kProtocol);
    if (device != 0) give(s, &tvlAdapterInfo::deviceId, device, tvlAdapterInfo::kDeviceId);
    return s;
}

// The module's password as it stands (untyped for no module). A module takes its own lock
// before its port's, so this is read before the port's locks are taken.
tvlValue portDevicePasswordOf(tvlModule* module) {
    tvlModuleImp* imp = module != nullptr ? module->obj() : nullptr;
    tvlLocalModule* local = imp != nullptr ? imp->localModule() : nullptr;
    return local != nullptr ? local->passwordValue() : tvlValue();
}

// Zeroes a device's password and copies the module's into it, as far as the buffer reaches
// short of its terminator. The buffer keeps its place: the data-link library holds it.
void refreshPortDevicePassword(tvlPortDevice& device, const tvlValue& password) {
    if (device.password.empty()) return;
    // Zeroing first keeps the tail of a longer old password from surviving behind a shorter new
    // one.
    std::fill(device.password.begin(), device.password.end(), '\0');
    // The last byte stays zero as the terminator. A device opened for no module has nine bytes, so
    // a module that takes it over later can place at most eight password bytes there.
    password.getValue(reinterpret_cast<unsigned char*>(device.password.data()),
                      uint16_t(device.password.size() - 1));
}

}  // namespace

// The mutex takes its name from the port number, so port objects with the same number contend for
// the same named mutex. The constructor only sets defaults; init decides whether the port is
// usable.
tvlLocalPort::tvlLocalPort(tvlPort* facade, uint8_t port, uint8_t irq)
    : tvlPortImp(facade),
      facade_(facade),
      port_(port),
      irq_(irq),
      mutex_(tvlPortName(port).c_str()) {
    settings_.protocol = TVL_PROT_J1708;
    settings_.pcBaudRate = 9600;
    settings_.adapterBaudRate = 9600;
    settings_.flags =
        tvlAdapterInfo::kProtocol | tvlAdapterInfo::kPcBaudRate | tvlAdapterInfo::kAdapterBaudRate;
    // The three fields above are set and flagged before this call, in the order applySettings also
    // follows: given fields first, defaults after.
    tvlFillAdapterDefaults(settings_, TVL_DLA_TESK);
    // One address for each protocol number from 0 to 8. The methods that index this array check
    // against the same bounds, so a new protocol number means changing them together.
    for (int32_t p = 0; p < 9; ++p) localAddresses_[p] = tvlDefaultLocalAddress(TVLProtType(p));
}

// Handles belong to the port, not to the callers of getDevice, so those still open are closed
// here. After close() the list is already empty.
tvlLocalPort::~tvlLocalPort() {
    for (auto& device : devices_)
        if (device->handle != 0) commlib::wnxSeam().closeDevice(device->handle);
}

// Sets the status that verify reports and that getDevice and both setDLA forms check. An invalid
// port stops at TVL_INV_PORT. Port 254 returns at once with no adapter type, without waiting on
// the mutex. Port 255 also starts with no type but goes through the rest.
void tvlLocalPort::init() {
    if (!tvlPortIsValid(port_)) {
        status_ = TVL_INV_PORT;
        return;
    }
    if (port_ == 254) {
        type_ = TVL_DLA_NONE;
        return;
    }
    if (port_ == 255) type_ = TVL_DLA_NONE;
    waitPortFree();
    status_ = TVL_NO_ERROR;
    // A zero handle means the mutex could not be made, so the success set just above is replaced
    // and getDevice will refuse to open anything.
    if (mutex_.Handle() == 0) {
        tvlError("Unable to initialize port mutex. Brundle.DLL may be missing.");
        status_ = TVL_NO_FILE;
    }
}

// The order matters: the event goes out while listeners are attached, the systems let go before
// the devices they may use are closed, and the listeners are detached last.
void tvlLocalPort::close() {
    post(tvlPortEvDestroy());
    // Every system still connected lets go of the port before it goes. Each takes its own
    // lock before the port's, so the list is copied and the port's lock not held meanwhile.
    std::vector<tvlSystem*> connected;
    {
        tvlLock guard(*facade_);
        connected = systems_;
    }
    // Disconnecting may change systems_ through removeSystem, which is another reason to walk the
    // copy and not the member.
    for (tvlSystem* system : connected) system->disconnect(*facade_);
    waitPortFree();
    closeDevices(nullptr);
    detachListeners();
}

// Taking and at once releasing the mutex waits until its present holder is done. Nothing is held
// on return, so another holder may take the port straight afterwards.
void tvlLocalPort::waitPortFree() {
    if (mutex_.Lock()) mutex_.Unlock();
}

// Takes the facade's lock first and the named mutex second, the order getDevice, closeDevices and
// readAdapterInfo also use. Returns 1 only with both held; if the mutex fails, the facade's lock
// is given back, so a caller that gets 0 must not call unlockPort.
short tvlLocalPort::lockPort() {
    if (!facade_->Lock()) return 0;
    if (!mutex_.Lock()) {
        facade_->Unlock();
        return 0;
    }
    return 1;
}

void tvlLocalPort::useDetectionSetup(const tvlAdapterInfo& settings) {
    tvlLock guard(*facade_);
    // Open devices were made with the old settings, so they go before the new ones are stored.
    // closeDevices takes the facade's lock again on this thread, which relies on that lock being
    // re-entrant.
    closeDevices(nullptr);
    settings_ = settings;
}

// Releases in the reverse order of lockPort, and is only for a caller whose lockPort returned 1.
void tvlLocalPort::unlockPort() {
    mutex_.Unlock();
    facade_->Unlock();
}

// ---- Settings --------------------------------------------------------------------------------

short tvlLocalPort::autoDetectEnabled() {
    return autoDetect_;
}
void tvlLocalPort::disableAutoDetect() {
    autoDetect_ = 0;
    post(tvlPortEvDisableAutoDetect());
}
void tvlLocalPort::enableAutoDetect() {
    autoDetect_ = 1;
    post(tvlPortEvEnableAutoDetect());
}
uint32_t tvlLocalPort::getBaudRate() {
    return settings_.pcBaudRate;
}
uint32_t tvlLocalPort::getDLABaudRate() {
    return settings_.adapterBaudRate;
}
uint16_t tvlLocalPort::getDLAChannel() {
    return settings_.channel;
}
TVLProtType tvlLocalPort::getDLAProtocol() {
    return TVLProtType(settings_.protocol);
}
TVLDlaType tvlLocalPort::getDLAType() {
    return type_;
}
uint8_t tvlLocalPort::getDosNum() {
    return port_;
}
uint8_t tvlLocalPort::getIrq() {
    return irq_;
}
uint32_t tvlLocalPort::getPCMemAddr() {
    return settings_.memoryAddress;
}
uint32_t tvlLocalPort::getPCPortAddr() {
    return settings_.portAddress;
}
TVLStatus tvlLocalPort::verify() {
    return status_;
}
short tvlLocalPort::getIsVornConnection() {
    return vornConnection_;
}
void tvlLocalPort::setIsVornConnection(short value) {
    vornConnection_ = value;
}

uint16_t tvlLocalPort::wnxProtocol() {
    tvlLock guard(*facade_);
    return static_cast<uint16_t>(tvlProtToWnx(TVLProtType(settings_.protocol)));
}

tvlAdapterInfo tvlLocalPort::getAdapterSettings() {
    tvlLock guard(*facade_);
    return settings_;
}

uint32_t tvlLocalPort::getLocalAddress(TVLProtType protocol) {
    // TVL_PROT_NONE stands for the protocol now set on the port. A number outside 0 to 8 has no
    // entry and answers 0.
    const int32_t p = protocol == TVL_PROT_NONE ? settings_.protocol : protocol;
    return p >= 0 && p <= 8 ? localAddresses_[p] : 0;
}

void tvlLocalPort::setLocalAddress(uint32_t address, TVLProtType protocol) {
    const int32_t p = protocol == TVL_PROT_NONE ? settings_.protocol : protocol;
    if (p < 0 || p > 8) return;
    if (localAddresses_[p] != address) {
        // The local address is handed over when a device is opened, so a device open under the old
        // one must be closed; the next getDevice opens it with the new address.
        closeDevices(nullptr);
        localAddresses_[p] = address;
    }
    // Posted even when the address was already set, and with the protocol as asked: TVL_PROT_NONE
    // is passed on unresolved.
    post(tvlPortEvSetLocalAddress(address, protocol));
}

TVLStatus tvlLocalPort::setBaudRate(uint32_t baud) {
    // 0xFFFFFFFF means leave the rate alone. The rate stored is the one tvlPcBaud answers, while
    // the event below carries the rate that was asked.
    if (baud != 0xFFFFFFFF && baud != settings_.pcBaudRate) {
        settings_.pcBaudRate = tvlPcBaud(baud).baud;
        closeDevices(nullptr);
    }
    // Cleared even when the rate stays the same, so the next readAdapterInfo asks the adapter
    // again.
    infoCached_ = 0;
    post(tvlPortEvSetBaudRate(baud));
    return status_;
}

TVLStatus tvlLocalPort::setDLA(TVLDlaType type, TVLProtType protocol, uint16_t channel,
                               uint32_t dlaBaud, uint32_t portAddress, uint32_t memoryAddress,
                               void** option) {
    // A port whose init failed refuses new settings with that same status; port 255 takes them
    // whatever its status.
    if (status_ != TVL_NO_ERROR && port_ != 255) return status_;
    tvlAdapterInfo s;
    // Each argument has its own value for not given: TVL_PROT_NONE, 0xFFFF for the channel,
    // 0xFFFFFFFF for the rate, 0 for the two addresses, and a null option or a null pointer behind
    // it.
    if (protocol != TVL_PROT_NONE)
        give(s, &tvlAdapterInfo::protocol, protocol, tvlAdapterInfo::kProtocol);
    if (channel != 0xFFFF) give(s, &tvlAdapterInfo::channel, channel, tvlAdapterInfo::kChannel);
    if (dlaBaud != 0xFFFFFFFF)
        give(s, &tvlAdapterInfo::adapterBaudRate, tvlDlaBaud(dlaBaud).baud,
             tvlAdapterInfo::kAdapterBaudRate);
    if (portAddress != 0)
        give(s, &tvlAdapterInfo::portAddress, portAddress, tvlAdapterInfo::kPortAddress);
    if (memoryAddress != 0)
        give(s, &tvlAdapterInfo::memoryAddress, memoryAddress, tvlAdapterInfo::kMemoryAddress);
    if (option != nullptr && *option != nullptr)
        give(s, &tvlAdapterInfo::optionPointer, *option, tvlAdapterInfo::kOptionPointer);
    return applySettings(type, s, true);
}

TVLStatus tvlLocalPort::setDLA(TVLDlaType type, const char* protocolName, const char* libraryName,
                               uint8_t device, TVLProtType protocol, int32_t emulateTransport) {
    if (status_ != TVL_NO_ERROR && port_ != 255) return status_;
    emulateTransport_ = static_cast<uint32_t>(emulateTransport);
    tvlAdapterInfo s = namedSettings(protocol, device);
    giveText(s, &tvlAdapterInfo::firstText, protocolName, tvlAdapterInfo::kFirstText);
    giveText(s, &tvlAdapterInfo::secondText, libraryName, tvlAdapterInfo::kSecondText);
    return applySettings(type, s, false);
}

TVLStatus tvlLocalPort::setDLA(TVLDlaType type, const char* deviceName, uint8_t device,
                               TVLProtType protocol) {
    if (status_ != TVL_NO_ERROR && port_ != 255) return status_;
    tvlAdapterInfo s = namedSettings(protocol, device);
    giveText(s, &tvlAdapterInfo::thirdText, deviceName, tvlAdapterInfo::kThirdText);
    return applySettings(type, s, false);
}

// The common end of the setDLA forms. A change is stored only if the configuration accepts the
// type; then the devices opened under the old settings are closed, and getDevice reopens on
// demand. Settings equal to the present ones succeed without asking the configuration or closing
// anything.
TVLStatus tvlLocalPort::applySettings(TVLDlaType type, tvlAdapterInfo s, bool numericForm) {
    tvlFillAdapterDefaults(s, type);
    TVLStatus result = TVL_NO_ERROR;
    if (type != type_ || !tvlSameAdapterSettings(s, settings_)) {
        short accepted = 0;
        tvlConfig* config = tvlConfig::get();
        // Without a configuration nothing can vouch for the type, so accepted stays 0 and the
        // result is TVL_INV_TYPE. The configuration got here must be released again.
        if (config != nullptr) {
            accepted = config->dlaIsValid(type);
            tvlConfig::release(config);
        }
        if (!accepted) {
            result = TVL_INV_TYPE;
        } else {
            type_ = type;
            settings_ = s;
            // The named forms choose a device by its id, but openDevice and getDLAInfo are given
            // portAddress. Device 2 is therefore stored as port address 2 and reaches the library
            // that way.
            if (!numericForm) settings_.portAddress = s.deviceId;
            closeDevices(nullptr);
            if (numericForm) waitPortFree();
        }
    }
    // The event is filled from the port's members, not from the request, so after a refused type
    // it reports the settings still in force. It is posted whether or not anything changed.
    tvlPortEvSetDLA::Setting e;
    e.type = type_;
    e.protocol = TVLProtType(settings_.protocol);
    e.channel = settings_.channel;
    e.pcBaudRate = settings_.pcBaudRate;
    e.portAddress = settings_.portAddress;
    e.memoryAddress = settings_.memoryAddress;
    e.options = settings_.optionPointer;
    e.first = text(settings_.firstText);
    e.second = text(settings_.secondText);
    e.third = text(settings_.thirdText);
    e.deviceId = settings_.deviceId;
    post(tvlPortEvSetDLA(std::move(e)));
    infoCached_ = 0;
    return result;
}

// ---- Devices ---------------------------------------------------------------------------------

int32_t tvlLocalPort::wnxPcBaudCode() const {
    // Types 1 and 8 always use 9600 on the PC side: with type 8 and a stored rate of 38400, the
    // code is still the one for 9600. The stored rate is not changed.
    const uint32_t baud = (type_ == 1 || type_ == 8) ? 9600 : settings_.pcBaudRate;
    return tvlPcBaud(baud).wnxCode;
}

// Answers an open device for this module and destination, or opens one with the present settings.
// The handle stays the port's: callers do not close it, and it ends when closeDevices runs, for
// instance after a change of settings. On failure the caller's handle is left untouched.
TVLStatus tvlLocalPort::getDevice(WNX_DEVICE* handle, tvlModule* module, uint8_t destination) {
    const tvlValue password = portDevicePasswordOf(module);
    tvlLock guard(*facade_);
    tvlMutexHold hold(mutex_);
    if (status_ != TVL_NO_ERROR) return status_;
    for (auto& device : devices_) {
        // A device opened for no module is free for the first module that asks for its
        // destination. If one is open for destination 128 and module A asks for 128, A takes it
        // over with its own password; module B then gets a new device. A request without a module
        // matches only devices that still have none.
        if ((device->module == module || device->module == nullptr) &&
            device->destination == destination) {
            if (device->module == nullptr && module != nullptr) {
                device->module = module;
                refreshPortDevicePassword(*device, password);
            }
            *handle = device->handle;
            return TVL_NO_ERROR;
        }
    }
    int32_t portCode = 0;
    if (const TVLStatus s = tvlPortWnxCode(port_, portCode); s != TVL_NO_ERROR) return s;
    // The device lives on the heap and the list holds only its pointer, so growing the list does
    // not move the record or its password buffer.
    auto device = std::unique_ptr<tvlPortDevice>(new (std::nothrow) tvlPortDevice);
    if (device == nullptr) return TVL_MEM_ERR;
    device->module = module;
    // The module's password whole, with a terminator; nine zero bytes for no module.
    if (module == nullptr) {
        device->password.assign(9, '\0');
    } else {
        const uint16_t length = password.getRawType().size;
        // A password of 8 bytes gets a buffer of 9, and the copy below stops at 8, so the last
        // byte stays zero.
        device->password.assign(size_t(length) + 1, '\0');
        password.getValue(reinterpret_cast<unsigned char*>(device->password.data()), length);
    }

    const int32_t wnxType = tvlDlaToWnx(type_);
    const int32_t wnxProt = tvlProtToWnx(TVLProtType(settings_.protocol));
    // The options' text pointers point into the settings, which stay put while both locks
    // are held across the open.
    const std::string first = text(settings_.firstText);
    // These are local copies, and the options point into them for the named adapter types. They
    // must live until openDevice has returned.
    const std::string second = text(settings_.secondText);
    const std::string third = text(settings_.thirdText);
    wnxDeviceOptions options{};
    // The adapter's own fields are filled in only over defaults the library has set. If it
    // refuses, the zeroed options go to openDevice as they are.
    if (commlib::wnxSeam().setDefaultDeviceOptions(wnxProt, wnxType, &options) == 0) {
        if (type_ == TVL_DLA_MODEM) {
            options.name = static_cast<const char*>(settings_.optionPointer);
        } else if (type_ == kRp1210a) {
            options.protocolString = first.c_str();
            options.name = second.c_str();
            // Replaces bit 1 with the lowest bit of emulateTransport_ and keeps the others. Flags
            // 0x5 with emulation 1 become 0x7; flags 0x7 with emulation 0 become 0x5.
            options.j1939Flags = (options.j1939Flags & ~0x2u) | ((emulateTransport_ & 1u) << 1);
        } else if (type_ == kUsb) {
            options.name = third.c_str();
        }
    }
    const int32_t protocol = settings_.protocol;
    // Passed by address, so the open may change it; the result is stored back further down. A
    // protocol outside 0 to 8 starts from entry 0.
    uint8_t local =
        static_cast<uint8_t>(localAddresses_[protocol >= 0 && protocol <= 8 ? protocol : 0]);
    WNX_DEVICE opened = 0;
    const wnxStatus status = commlib::wnxSeam().openDevice(
        &opened, portCode, irq_, static_cast<uint16_t>(settings_.portAddress),
        settings_.memoryAddress, wnxType, wnxProt, settings_.channel, wnxPcBaudCode(),
        tvlDlaBaud(settings_.adapterBaudRate).wnxCode, device->password.data(), 0, &local,
        destination, &options);
    // The handle is not recorded yet, so leaving here only frees the record.
    if (status != 0) return tvlMapWnxStatus(status);
    device->handle = opened;
    device->destination = destination;
    // Keeps the address the open left in local, so getLocalAddress answers it and the next open
    // starts from it. For J1708 the set address stays as it was.
    if (protocol != TVL_PROT_J1708 && protocol >= 0 && protocol <= 8)
        localAddresses_[protocol] = local;
    // Growing the list can fail after the device is already open. Nothing would own the handle
    // then, so it is closed before the error is returned.
    try {
        devices_.push_back(std::move(device));
    } catch (const std::bad_alloc&) {
        commlib::wnxSeam().closeDevice(opened);
        return TVL_MEM_ERR;
    }
    *handle = opened;
    return TVL_NO_ERROR;
}

// Rewrites the password in place for each device of the module, without closing any. The password
// is a parameter, so this method need not take the module's lock while holding the port's.
void tvlLocalPort::refreshDevicePasswords(tvlModule* module, const tvlValue& password) {
    tvlLock guard(*facade_);
    for (auto& device : devices_) {
        if (device->module == module) refreshPortDevicePassword(*device, password);
    }
}

void tvlLocalPort::closeDevices(tvlModule* module) {
    tvlLock guard(*facade_);
    tvlMutexHold hold(mutex_);
    closeDevicesLocked(module);
}

// The caller must hold both of the port's locks. A null module closes every device. With devices
// of A, B and A, closing A keeps B and closes the other two; devices without a module stay open.
void tvlLocalPort::closeDevicesLocked(tvlModule* module) {
    // A partition rather than a remove: the tail must still hold the devices, because their
    // handles are read from it below. A remove could leave emptied pointers there.
    auto keep = std::stable_partition(devices_.begin(), devices_.end(), [&](const auto& d) {
        return module != nullptr && d->module != module;
    });
    for (auto it = keep; it != devices_.end(); ++it)
        if ((*it)->handle != 0) commlib::wnxSeam().closeDevice((*it)->handle);
    devices_.erase(keep, devices_.end());
}

void tvlLocalPort::yieldResources(tvlModule* module) {
    closeDevices(module);
    // The address is fixed for the module's life, so the implementation answers it without
    // the module's lock (which is taken before the port's, never after).
    tvlModuleImp* imp = module != nullptr ? module->obj() : nullptr;
    // The event names the module by address: 0xFFFFFFFF when all devices were closed, 0 for a
    // module without an implementation.
    const uint32_t address =
        module == nullptr ? 0xFFFFFFFFu : (imp != nullptr ? imp->getAddress() : 0u);
    post(tvlPortEvYieldResources(address));
}

void tvlLocalPort::addSystem(tvlSystem* system) {
    systems_.push_back(system);
}
void tvlLocalPort::removeSystem(tvlSystem* system) {
    // Erases each entry equal to this system, so one call undoes repeated adds.
    std::erase(systems_, system);
}

// ---- Adapter information ---------------------------------------------------------------------

TVLStatus tvlLocalPort::readAdapterInfo() {
    tvlLock guard(*facade_);
    tvlMutexHold hold(mutex_);
    if (infoCached_) return TVL_NO_ERROR;
    int32_t portCode = 0;
    if (const TVLStatus s = tvlPortWnxCode(port_, portCode); s != TVL_NO_ERROR) return s;
    const wnxStatus status = commlib::wnxSeam().getDLAInfo(
        portCode, irq_, static_cast<uint16_t>(settings_.portAddress), settings_.memoryAddress,
        tvlDlaToWnx(type_), tvlProtToWnx(TVLProtType(settings_.protocol)), settings_.channel,
        wnxPcBaudCode(), tvlDlaBaud(settings_.adapterBaudRate).wnxCode, nullptr, &info_);
    infoCached_ = 1;
    return tvlMapWnxStatus(status);
}

TVLStatus tvlLocalPort::getDLAVersionInfo(tvlValue& a, tvlValue& b, tvlValue& c) {
    // For this type the adapter is not asked: b is whatever firmwareId holds, which
    // setDLAVersionInfo can set, and a and c are emptied.
    if (type_ == kRp1210a) {
        a.reset();
        c.reset();
        setText(b, tvlFieldText(info_.firmwareId));
        return TVL_NO_ERROR;
    }
    infoCached_ = 0;
    const TVLStatus status = readAdapterInfo();
    // TVL_INV_HARDWARE still fills the three texts and is then returned, so a caller may get texts
    // together with an error status.
    if (status != TVL_NO_ERROR && status != TVL_INV_HARDWARE) return status;
    setText(a, tvlFieldText(info_.hardwareId));
    setText(b, tvlFieldText(info_.firmwareId));
    setText(c, tvlFieldText(info_.driverId));
    return status;
}

void tvlLocalPort::setDLAVersionInfo(const tvlValue& version) {
    const char* t = version.asText();
    tvlSetFieldText(info_.firmwareId, sizeof info_.firmwareId, t);
}

TVLStatus tvlLocalPort::getDLACompatibility(tvlValue& a, tvlValue& b, tvlValue& c) {
    const TVLStatus status = readAdapterInfo();
    // More lenient than getDLAVersionInfo: after TVL_DL_ERR the texts are filled as well. The
    // information may come from the cache here.
    if (status != TVL_NO_ERROR && status != TVL_DL_ERR && status != TVL_INV_HARDWARE) return status;
    // The texts are not handed out in number order: a gets the second, b the third and c the
    // first.
    setText(a, tvlFieldText(info_.versionText2));
    setText(b, tvlFieldText(info_.versionText3));
    setText(c, tvlFieldText(info_.versionText1));
    return status;
}

TVLStatus tvlLocalPort::pingDLA(uint16_t tag, uint16_t tries) {
    // readAdapterInfo takes this mutex again inside the loop, which works because a thread may
    // lock a mutex it already owns. Holding it here keeps other holders out between tries.
    tvlMutexHold hold(mutex_);
    // Zero tries count as one. Only TVL_DL_ERR is tried again, and the event carries the tries
    // left over: with 3 asked and success on the second, left is 1.
    uint16_t left = tries == 0 ? 1 : tries;
    TVLStatus status;
    do {
        infoCached_ = 0;
        status = readAdapterInfo();
        --left;
    } while (status == TVL_DL_ERR && left > 0);
    post(tvlPortEvPingDLA(status, tag, left));
    return status;
}

// The loading is not measured: the float is left untouched, and the event carries 0 with
// TVL_NOT_SUPPORTED.
TVLStatus tvlLocalPort::calcBusLoading(uint16_t argument, float&) {
    tvlMutexHold hold(mutex_);
    post(tvlPortEvCalcBusLoading(TVL_NOT_SUPPORTED, argument, 0.0f));
    return TVL_NOT_SUPPORTED;
}

// ---- Listening -------------------------------------------------------------------------------

namespace {

// What a listen has heard so far. The mailbox callback fills it on the data-link library's
// thread while listen polls it on the caller's, so both go through its lock.
struct tvlListenContext {
    std::mutex mutex;
    int32_t protocol = TVL_PROT_J1708;
    uint32_t* addresses = nullptr;
    // Zero when the caller gave no list; the callback then notes only that something was heard.
    uint16_t capacity = 0;
    uint16_t found = 0;

    uint16_t foundCount() {
        std::lock_guard lock(mutex);
        return found;
    }
};

int32_t tvlListenCallback(uint32_t mailbox, wnxStatus status, void* user) {
    if (status != 0) return 0;
    auto* context = static_cast<tvlListenContext*>(user);
    const auto handle = static_cast<wnxRmbHandle>(mailbox);
    // At most five messages are taken per call, so a busy bus cannot keep the callback running
    // without end.
    for (int n = 0; n < 5; ++n) {
        uint16_t waiting = 0;
        if (commlib::wnxSeam().rmbGetMessageCount(handle, &waiting) != 0 || waiting == 0) break;
        uint8_t frame[7] = {};
        uint8_t data[256];
        // Set anew for each message, because rmbGetMessage gets its address and may change it.
        uint16_t length = sizeof data;
        uint32_t info = 0;
        if (commlib::wnxSeam().rmbGetMessage(handle, frame, data, &length, &info) != 0) break;
        // Taken only after the library calls, so the context's lock is not held while inside the
        // library.
        std::lock_guard lock(context->mutex);
        uint8_t sender;
        if (context->protocol == TVL_PROT_J1708) {
            sender = frame[1];
        } else if (context->protocol == TVL_PROT_J1939_11 || context->protocol == 8) {
            sender = frame[0];
        } else {
            tvlError("Unsupported protocol %u in Port : midCounter.\n",
                     static_cast<unsigned>(context->protocol));
            break;
        }
        // Without a list, found is a mark and not a count: it stays 1 however many senders are
        // heard.
        if (context->capacity == 0 || context->addresses == nullptr) {
            context->found = 1;
            break;
        }
        // Each sender is listed once, and new ones are dropped when the list is full. With
        // capacity 2, the senders 128, 136, 128, 140 leave 128 and 136.
        uint32_t* end = context->addresses + context->found;
        if (std::find(context->addresses, end, uint32_t(sender)) == end &&
            context->found < context->capacity)
            context->addresses[context->found++] = sender;
    }
    return 0;
}

}  // namespace

// Listens for up to ms milliseconds and gathers the senders heard. Protocols other than J1708
// answer TVL_NOT_SUPPORTED and leave count untouched. Silence for the whole time gives
// TVL_DL_TIME.
TVLStatus tvlLocalPort::listen(uint16_t ms, uint16_t* count, uint32_t* addresses,
                               uint16_t capacity) {
    tvlMutexHold hold(mutex_);
    TVLStatus result = TVL_NOT_SUPPORTED;
    tvlListenContext context;
    context.protocol = settings_.protocol;
    context.addresses = addresses;
    context.capacity = addresses != nullptr ? capacity : 0;
    if (settings_.protocol == TVL_PROT_J1708) {
        if (count != nullptr) *count = 0;
        int32_t portCode = 0;
        result = port_ == 23 ? TVL_DL_TIME : tvlPortWnxCode(port_, portCode);
        if (result == TVL_NO_ERROR) {
            commlib::WnxSeam& wnx = commlib::wnxSeam();
            LAT_HANDLE link = 0;
            wnxStatus code = wnx.latConnect(
                &link, portCode, irq_, tvlDlaToWnx(type_), settings_.channel,
                tvlProtToWnx(TVLProtType(settings_.protocol)),
                tvlDlaBaud(settings_.adapterBaudRate).wnxCode, wnxPcBaudCode(), nullptr, &info_);
            if (code == 0) {
                wnxRmbHandle mailbox = 0;
                const wnxRmbOptions option{};
                // The mailbox keeps a pointer to the context, a local of this call, so it must be
                // destroyed before listen returns.
                code = wnx.rmbCreate(&mailbox, link, &tvlListenCallback, &context, 10, 3, 255,
                                     &option);
                if (code == 0) {
                    code = wnx.rmbSetMode(mailbox, 2);
                    const uint32_t start = tvlTickCount();
                    while (code == 0 && tvlTickCount() - start < ms) {
                        wnx.service();
                        const uint16_t found = context.foundCount();
                        // Without a count or a list the first sender is enough; otherwise the wait
                        // goes on until the list is full or the time is up.
                        if (found > 0 &&
                            (count == nullptr || addresses == nullptr || found >= capacity))
                            break;
                    }
                    const wnxStatus stop = wnx.rmbSetMode(mailbox, 0);
                    // The first failure is kept and the teardown goes on regardless, so an error
                    // while listening is not hidden by a clean stop.
                    code = code != 0 ? code : stop;
                    for (int i = 0; i < 6; ++i) wnx.service();
                    // Called directly once the mailbox is stopped, to collect up to five messages
                    // still waiting in it before it is destroyed.
                    tvlListenCallback(mailbox, 0, &context);
                    const wnxStatus destroyed = wnx.rmbDestroy(mailbox);
                    code = code != 0 ? code : destroyed;
                }
                const wnxStatus disconnected = wnx.latDisconnect(link);
                code = code != 0 ? code : disconnected;
            }
            const uint16_t found = context.foundCount();
            if (count != nullptr) *count = found;
            result = code != 0 ? tvlMapWnxStatus(code) : found > 0 ? TVL_NO_ERROR : TVL_DL_TIME;
        }
    }
    std::vector<uint32_t> heard;
    // The smaller of the two matters for a list with capacity 0: the count is then 1, but no
    // address was written, so the event must carry none.
    if (result == TVL_NO_ERROR && count != nullptr && addresses != nullptr)
        heard.assign(addresses, addresses + std::min(*count, capacity));
    post(tvlPortEvListen(result, ms, std::move(heard)));
    return result;
}
