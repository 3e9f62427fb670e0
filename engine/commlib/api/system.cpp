// The system facade.
#include "commlib/system.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/system_imp.h"

// Passes calls on a system to an implementation object that the shared configuration creates. The
// constructor gets that object, initializes it and then adds the system to the configuration; the
// destructor undoes this in reverse. The other methods all go through forward(), which locks the
// system, tests for the implementation and makes the call. Without an implementation a method
// gives a fixed answer: TVL_MEM_ERR for a status, null for a pointer, zero or the none value
// otherwise, and setters do nothing.
tvlSystem::tvlSystem() {
    tvlLock guard(*this);
    tvlConfig* config = tvlConfig::get();
    if (config == nullptr) return;
    if (config->obj() != nullptr) imp_ = config->obj()->createSystem(this);
    // Given back before init() runs and fetched again afterwards, so this function's hold on the
    // configuration doesn't span the initialization.
    tvlConfig::release(config);
    if (imp_ != nullptr) imp_->init();
    config = tvlConfig::get();
    if (config == nullptr) return;
    // Comes after init(), so the configuration doesn't list the system before its implementation
    // is initialized. This step runs even if no implementation was created.
    if (config->obj() != nullptr) config->obj()->addSystem(this);
    tvlConfig::release(config);
}

tvlSystem::~tvlSystem() {
    tvlLock guard(*this);
    tvlConfig* config = tvlConfig::get();
    // Taken off the configuration's list first, so that it can't be found there while it is being
    // closed.
    if (config != nullptr && config->obj() != nullptr) config->obj()->removeSystem(this);
    tvlConfig::release(config);
    // close() needs the whole object, so it comes before the delete.
    if (imp_ != nullptr) imp_->close();
    delete imp_;
    imp_ = nullptr;
}

template <class R, class F>
R tvlSystem::forward(R none, F call) {
    // Taken before imp_ is tested and held until the call has returned, so the test and the call
    // fall under one lock. The constructor and destructor take the same lock while they change
    // imp_.
    tvlLock guard(*this);
    // R is both the type of the fallback and the return type, so `none` has to be given in the
    // exact type the method returns.
    return imp_ != nullptr ? call(*imp_) : none;
}

TVLStatus tvlSystem::addModule(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                               tvlModule** module, uint32_t harnessKeyInstance) {
    // TVL_MEM_ERR here may just mean that there is no implementation; `module` is then left
    // untouched.
    return forward(TVL_MEM_ERR, [&](tvlSystemImp& i) {
        return i.addModule(type, address, harnessKeyStatus, module, harnessKeyInstance);
    });
}
TVLStatus tvlSystem::addModuleWithSessionInfo(uint16_t type, uint32_t address,
                                              const char* productId, IQzWnxDevice* device,
                                              const _SessionInitStruct& session,
                                              int32_t harnessKeyStatus, tvlModule** module) {
    return forward(TVL_MEM_ERR, [&](tvlSystemImp& i) {
        return i.addModuleWithSessionInfo(type, address, productId, device, session,
                                          harnessKeyStatus, module);
    });
}
void tvlSystem::clearModules() {
    // forward() must return a value, so the comma makes the call and then yields a 0 that is
    // thrown away. The other void methods do the same.
    forward(0, [](tvlSystemImp& i) { return i.clearModules(), 0; });
}
void tvlSystem::connect(tvlPort& port) {
    forward(0, [&](tvlSystemImp& i) { return i.connect(port), 0; });
}
TVLStatus tvlSystem::detect(uint32_t mask) {
    return forward(TVL_MEM_ERR, [&](tvlSystemImp& i) { return i.detect(mask); });
}
void tvlSystem::disconnect(tvlPort& port) {
    forward(0, [&](tvlSystemImp& i) { return i.disconnect(port), 0; });
}
tvlModule* tvlSystem::findModule(uint32_t address) {
    // The type is spelled out because a bare nullptr would make R std::nullptr_t. The lock has
    // ended by the time the caller uses the module.
    return forward<tvlModule*>(nullptr, [&](tvlSystemImp& i) { return i.findModule(address); });
}
tvlModule* tvlSystem::findModuleType(uint16_t type) {
    return forward<tvlModule*>(nullptr, [&](tvlSystemImp& i) { return i.findModuleType(type); });
}
uint16_t tvlSystem::findModulePosition(uint32_t instance) {
    // The cast makes R uint16_t instead of int. A 0 is also what comes back without an
    // implementation.
    return forward(uint16_t(0), [&](tvlSystemImp& i) { return i.findModulePosition(instance); });
}
tvlPort* tvlSystem::getPort() {
    return forward<tvlPort*>(nullptr, [](tvlSystemImp& i) { return i.getPort(); });
}
short tvlSystem::hasModule(uint16_t type) {
    return forward(short(0), [&](tvlSystemImp& i) { return i.hasModule(type); });
}
tvlModule* tvlSystem::module(uint16_t index) {
    return forward<tvlModule*>(nullptr, [&](tvlSystemImp& i) { return i.module(index); });
}
uint16_t tvlSystem::numModules() {
    // Gives 0 without an implementation, so a loop over module(index) simply doesn't run.
    return forward(uint16_t(0), [](tvlSystemImp& i) { return i.numModules(); });
}
TVLStatus tvlSystem::pingModules() {
    return forward(TVL_MEM_ERR, [](tvlSystemImp& i) { return i.pingModules(); });
}
TVLStatus tvlSystem::removeModule(uint32_t address) {
    return forward(TVL_MEM_ERR, [&](tvlSystemImp& i) { return i.removeModule(address); });
}
TVLStatus tvlSystem::verify() {
    return forward(TVL_MEM_ERR, [](tvlSystemImp& i) { return i.verify(); });
}
short tvlSystem::getIsVornConnection() {
    return forward(short(0), [](tvlSystemImp& i) { return i.getIsVornConnection(); });
}
void tvlSystem::setIsVornConnection(short value) {
    forward(0, [&](tvlSystemImp& i) { return i.setIsVornConnection(value), 0; });
}
_ToolFamilyEnum tvlSystem::getToolFamily() {
    return forward(TVL_TOOL_FAMILY_NONE, [](tvlSystemImp& i) { return i.getToolFamily(); });
}
void tvlSystem::setToolFamily(_ToolFamilyEnum family) {
    // Nothing is kept in the facade: without an implementation the setting is dropped silently, as
    // with the setters below.
    forward(0, [&](tvlSystemImp& i) { return i.setToolFamily(family), 0; });
}
void tvlSystem::setToolID(uint16_t id) {
    forward(0, [&](tvlSystemImp& i) { return i.setToolID(id), 0; });
}
void tvlSystem::setToolInstance(uint32_t instance) {
    forward(0, [&](tvlSystemImp& i) { return i.setToolInstance(instance), 0; });
}
void tvlSystem::setToolVersion(uint32_t version) {
    forward(0, [&](tvlSystemImp& i) { return i.setToolVersion(version), 0; });
}
void tvlSystem::setSecurityLevel(uint16_t level) {
    forward(0, [&](tvlSystemImp& i) { return i.setSecurityLevel(level), 0; });
}
void tvlSystem::setIsDebugSession(short debug) {
    forward(0, [&](tvlSystemImp& i) { return i.setIsDebugSession(debug), 0; });
}
TVLStatus tvlSystem::setPassword(_PasswordTypeEnum type, const char* text) {
    // Unlike the plain setters this one reports back, so a missing implementation shows up as
    // TVL_MEM_ERR.
    return forward(TVL_MEM_ERR, [&](tvlSystemImp& i) { return i.setPassword(type, text); });
}
