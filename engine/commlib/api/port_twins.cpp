// The flat functions of ports.
#include "commlib/port_twins.h"

#include <new>
#include <utility>

// Gives callers plain functions over a tvlPort handle that TVLPORT_create allocates and
// TVLPORT_destroy frees. Most calls hand their arguments to the method of the same purpose and
// return its answer unchanged. The handle is used without a null test, so it must come from a
// successful create and not yet be destroyed. The two calls that give three texts go through
// threeTexts, which lets the caller pass null for texts it doesn't want. Creation uses the
// non-throwing new, so running out of memory shows as a null handle.
tvlPort* TVLPORT_create(uint8_t port, uint8_t irq) {
    return new (std::nothrow) tvlPort(port, irq);
}
void TVLPORT_destroy(tvlPort* port) {
    // A null handle is accepted here, since delete does nothing with null.
    delete port;
}
TVLStatus TVLPORT_verify(const tvlPort* port) {
    return port->verify();
}
uint8_t TVLPORT_getDosNum(tvlPort* port) {
    return port->getDosNum();
}
uint8_t TVLPORT_getIrq(tvlPort* port) {
    return port->getIrq();
}
TVLDlaType TVLPORT_getDLAType(tvlPort* port) {
    return port->getDLAType();
}
TVLProtType TVLPORT_getDLAProtocol(tvlPort* port) {
    return port->getDLAProtocol();
}
uint16_t TVLPORT_getDLAChannel(tvlPort* port) {
    return port->getDLAChannel();
}
uint32_t TVLPORT_getDLABaudRate(tvlPort* port) {
    return port->getDLABaudRate();
}
uint32_t TVLPORT_getBaudRate(tvlPort* port) {
    return port->getBaudRate();
}
uint32_t TVLPORT_getPCMemAddr(tvlPort* port) {
    return port->getPCMemAddr();
}
uint32_t TVLPORT_getPCPortAddr(tvlPort* port) {
    return port->getPCPortAddr();
}
uint32_t TVLPORT_getLocalAddress(tvlPort* port, TVLProtType protocol) {
    return port->getLocalAddress(protocol);
}
void TVLPORT_setLocalAddress(tvlPort* port, uint32_t address, TVLProtType protocol) {
    port->setLocalAddress(address, protocol);
}
TVLStatus TVLPORT_setBaudRate(tvlPort* port, uint32_t baud) {
    return port->setBaudRate(baud);
}
TVLStatus TVLPORT_setDLA(tvlPort* port, TVLDlaType type, TVLProtType protocol, uint16_t channel,
                         uint32_t dlaBaud, uint32_t portAddress, uint32_t memoryAddress,
                         void** option) {
    return port->setDLA(type, protocol, channel, dlaBaud, portAddress, memoryAddress, option);
}

namespace {

// The three texts into the caller's values that are given, only on success.
template <class F>
TVLStatus threeTexts(tvlValue* first, tvlValue* second, tvlValue* third, F member) {
    // The member fills these locals, not the caller's values, so a failure part way leaves what
    // the caller passed in as it was.
    tvlValue a, b, c;
    const TVLStatus status = member(a, b, c);
    if (status != TVL_NO_ERROR) return status;
    // Made afresh: a typed value would keep its own type and length.
    for (auto [to, from] : {std::pair{first, &a}, std::pair{second, &b}, std::pair{third, &c}}) {
        // Null means the caller doesn't want this text; the others are still delivered. If one
        // object is passed for two texts, the later one stays.
        if (to == nullptr) continue;
        to->reset();
        *to = *from;
    }
    return status;
}

}  // namespace

TVLStatus TVLPORT_getDLAVersionInfo(tvlPort* port, tvlValue* first, tvlValue* second,
                                    tvlValue* third) {
    // The lambda binds the port and turns the method into the three-reference call that threeTexts
    // expects. It runs before this function returns, so capturing by reference holds.
    return threeTexts(first, second, third, [&](tvlValue& a, tvlValue& b, tvlValue& c) {
        return port->getDLAVersionInfo(a, b, c);
    });
}
TVLStatus TVLPORT_getDLACompatibility(tvlPort* port, tvlValue* first, tvlValue* second,
                                      tvlValue* third) {
    return threeTexts(first, second, third, [&](tvlValue& a, tvlValue& b, tvlValue& c) {
        return port->getDLACompatibility(a, b, c);
    });
}
TVLStatus TVLPORT_listen(tvlPort* port, uint16_t ms, uint16_t* count, uint32_t* addresses,
                         uint16_t capacity) {
    return port->listen(ms, count, addresses, capacity);
}
TVLStatus TVLPORT_pingDLA(tvlPort* port, uint16_t tag, uint16_t tries) {
    return port->pingDLA(tag, tries);
}
TVLStatus TVLPORT_calcBusLoading(tvlPort* port, uint16_t argument, float* load) {
    // The method takes a reference, so a null load needs a real float to bind to. The figure is
    // then dropped, but the status still reaches the caller.
    float unused = 0;
    return port->calcBusLoading(argument, load != nullptr ? *load : unused);
}
short TVLPORT_autoDetectEnabled(tvlPort* port) {
    return port->autoDetectEnabled();
}
void TVLPORT_enableAutoDetect(tvlPort* port) {
    port->enableAutoDetect();
}
void TVLPORT_disableAutoDetect(tvlPort* port) {
    port->disableAutoDetect();
}
void TVLPORT_yieldResources(tvlPort* port, tvlModule* module) {
    port->yieldResources(module);
}
