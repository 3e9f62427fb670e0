// The port facade.
#include "commlib/port.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/port_imp.h"

// Sets up a port in three steps and forwards the public calls to its implementation. The
// implementation is created under the port's lock, initialised without it, and the port is then
// registered with the configuration under a new lock. The destructor goes the same way back:
// remove, close, delete. Calls in between run under the port's lock and give a fallback if there
// is no implementation.
tvlPort::tvlPort(uint8_t port, uint8_t irq) {
    {
        tvlLock guard(*this);
        tvlConfig* config = tvlConfig::get();
        // Ends the whole constructor, so neither init() nor addPort() is reached.
        if (config == nullptr) return;  // made while no configuration exists: it has none
        if (config->obj() != nullptr) imp_ = config->obj()->createPort(this, port, irq);
        // The configuration is let go here and fetched again below, so that init() runs without
        // it.
        tvlConfig::release(config);
    }
    // Waiting for another holder of the port's mutex happens without the configuration's
    // locks: a detection holds that mutex and takes the configuration lock under it.
    if (imp_ != nullptr) imp_->init();
    // Registration comes last, so the configuration does not list the port before init() has
    // returned. A port whose factory call gave null is registered all the same.
    tvlLock guard(*this);
    tvlConfig* config = tvlConfig::get();
    // The configuration may have gone while init() ran. The port then keeps its initialised
    // implementation but is listed nowhere.
    if (config == nullptr) return;
    if (config->obj() != nullptr) config->obj()->addPort(this);
    tvlConfig::release(config);
}

tvlPort::~tvlPort() {
    {
        // Removal comes first, so the configuration stops listing the port before it is closed.
        tvlLock guard(*this);
        tvlConfig* config = tvlConfig::get();
        if (config != nullptr && config->obj() != nullptr) config->obj()->removePort(this);
        tvlConfig::release(config);
    }
    // Called with neither the port's lock nor the configuration held, for the same reason as
    // init() in the constructor: closing may have to wait for another user of the port.
    if (imp_ != nullptr) imp_->close();
    // Locked again so that a thread holding the port's lock does not lose the implementation in
    // the middle of a call.
    tvlLock guard(*this);
    delete imp_;
    imp_ = nullptr;
}

// The fallback sets the return type, which is why the getters pass uint8_t(0) or TVL_DLA_NONE and
// not a bare 0. The lock is held until the implementation returns.
template <class R, class F>
R tvlPort::forward(R none, F call) {
    tvlLock guard(*this);
    return imp_ != nullptr ? call(*imp_) : none;
}

TVLStatus tvlPort::verify() const {
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->verify() : TVL_MEM_ERR;
}
uint8_t tvlPort::getDosNum() {
    return forward(uint8_t(0), [](tvlPortImp& i) { return i.getDosNum(); });
}
uint8_t tvlPort::getIrq() {
    return forward(uint8_t(0), [](tvlPortImp& i) { return i.getIrq(); });
}
TVLDlaType tvlPort::getDLAType() {
    return forward(TVL_DLA_NONE, [](tvlPortImp& i) { return i.getDLAType(); });
}
TVLProtType tvlPort::getDLAProtocol() {
    return forward(TVL_PROT_NONE, [](tvlPortImp& i) { return i.getDLAProtocol(); });
}
uint16_t tvlPort::getDLAChannel() {
    return forward(uint16_t(0), [](tvlPortImp& i) { return i.getDLAChannel(); });
}
uint32_t tvlPort::getDLABaudRate() {
    return forward(uint32_t(0), [](tvlPortImp& i) { return i.getDLABaudRate(); });
}
uint32_t tvlPort::getBaudRate() {
    return forward(uint32_t(0), [](tvlPortImp& i) { return i.getBaudRate(); });
}
uint32_t tvlPort::getPCMemAddr() {
    return forward(uint32_t(0), [](tvlPortImp& i) { return i.getPCMemAddr(); });
}
uint32_t tvlPort::getPCPortAddr() {
    return forward(uint32_t(0), [](tvlPortImp& i) { return i.getPCPortAddr(); });
}
uint32_t tvlPort::getLocalAddress(TVLProtType protocol) {
    return forward(uint32_t(0), [&](tvlPortImp& i) { return i.getLocalAddress(protocol); });
}
// The comma gives the lambda the int result that forward() needs, and the 0 is dropped. Without an
// implementation the address is silently ignored.
void tvlPort::setLocalAddress(uint32_t address, TVLProtType protocol) {
    forward(0, [&](tvlPortImp& i) { return i.setLocalAddress(address, protocol), 0; });
}
TVLStatus tvlPort::setBaudRate(uint32_t baud) {
    return forward(TVL_MEM_ERR, [&](tvlPortImp& i) { return i.setBaudRate(baud); });
}
TVLStatus tvlPort::setDLA(TVLDlaType type, TVLProtType protocol, uint16_t channel,
                          uint32_t dlaBaud, uint32_t portAddress, uint32_t memoryAddress,
                          void** option) {
    // Types 11 and 12 need names that this overload does not take, so each has its own overload
    // below. Type 11 passed here returns TVL_INV_TYPE before the lock is taken, even on a port
    // without implementation.
    if (type == 11 || type == 12) return TVL_INV_TYPE;
    return forward(TVL_MEM_ERR, [&](tvlPortImp& i) {
        return i.setDLA(type, protocol, channel, dlaBaud, portAddress, memoryAddress, option);
    });
}
TVLStatus tvlPort::setDLA(TVLDlaType type, const char* protocolName, const char* libraryName,
                          uint8_t device, TVLProtType protocol, int32_t emulateTransport) {
    // Accepts type 11 alone. Type 12 is refused here and belongs to the next overload.
    if (type != 11) return TVL_INV_TYPE;
    return forward(TVL_MEM_ERR, [&](tvlPortImp& i) {
        return i.setDLA(type, protocolName, libraryName, device, protocol, emulateTransport);
    });
}
TVLStatus tvlPort::setDLA(TVLDlaType type, const char* deviceName, uint8_t device,
                          TVLProtType protocol) {
    // The counterpart for type 12, so each type value is let through by exactly one of the three
    // overloads.
    if (type != 12) return TVL_INV_TYPE;
    return forward(TVL_MEM_ERR,
                   [&](tvlPortImp& i) { return i.setDLA(type, deviceName, device, protocol); });
}
TVLStatus tvlPort::getDLAVersionInfo(tvlValue& first, tvlValue& second, tvlValue& third) {
    return forward(TVL_MEM_ERR,
                   [&](tvlPortImp& i) { return i.getDLAVersionInfo(first, second, third); });
}
void tvlPort::setDLAVersionInfo(const tvlValue& version) {
    forward(0, [&](tvlPortImp& i) { return i.setDLAVersionInfo(version), 0; });
}
TVLStatus tvlPort::getDLACompatibility(tvlValue& first, tvlValue& second, tvlValue& third) {
    return forward(TVL_MEM_ERR,
                   [&](tvlPortImp& i) { return i.getDLACompatibility(first, second, third); });
}
// The port stays locked until the implementation is done listening, so other threads' calls on it
// wait that long. On the fallback path neither count nor addresses is written.
TVLStatus tvlPort::listen(uint16_t ms, uint16_t* count, uint32_t* addresses, uint16_t capacity) {
    return forward(TVL_MEM_ERR,
                   [&](tvlPortImp& i) { return i.listen(ms, count, addresses, capacity); });
}
TVLStatus tvlPort::pingDLA(uint16_t tag, uint16_t tries) {
    return forward(TVL_MEM_ERR, [&](tvlPortImp& i) { return i.pingDLA(tag, tries); });
}
// load is an output and keeps its old value if there is no implementation.
TVLStatus tvlPort::calcBusLoading(uint16_t argument, float& load) {
    return forward(TVL_MEM_ERR, [&](tvlPortImp& i) { return i.calcBusLoading(argument, load); });
}
// A 0 can mean disabled or no implementation.
short tvlPort::autoDetectEnabled() {
    return forward(short(0), [](tvlPortImp& i) { return i.autoDetectEnabled(); });
}
void tvlPort::enableAutoDetect() {
    forward(0, [](tvlPortImp& i) { return i.enableAutoDetect(), 0; });
}
void tvlPort::disableAutoDetect() {
    forward(0, [](tvlPortImp& i) { return i.disableAutoDetect(), 0; });
}
void tvlPort::yieldResources(tvlModule* module) {
    forward(0, [&](tvlPortImp& i) { return i.yieldResources(module), 0; });
}
short tvlPort::getIsVornConnection() {
    return forward(short(0), [](tvlPortImp& i) { return i.getIsVornConnection(); });
}
void tvlPort::setIsVornConnection(short value) {
    forward(0, [&](tvlPortImp& i) { return i.setIsVornConnection(value), 0; });
}
