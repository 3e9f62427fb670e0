// The module facade: every member runs under the module's lock.
#include "commlib/module.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/module_imp.h"

// Builds a module's implementation through the current configuration and forwards the public calls
// to it. Construction creates the implementation under the lock, then either hands its local part
// to init() or deletes it. Later calls go through forwardModule(), which locks the module, finds
// the implementation by way of the tvlGroup base and returns a fallback if there is none. The lock
// is held until the implementation returns, so a long operation makes other threads' calls on the
// same module wait.
tvlModule::tvlModule(tvlSystem* system, uint16_t type, uint32_t address) {
    tvlModuleImp* imp = nullptr;
    {
        // The block ends both the lock and the hold on the configuration before init() or delete
        // runs below.
        tvlLock guard(*this);
        tvlConfig* config = tvlConfig::get();
        // Leaves the module without implementation, so status calls answer TVL_MEM_ERR and plain
        // getters answer 0 or null. There is nothing to release on this path.
        if (config == nullptr) return;
        if (config->obj() != nullptr)
            imp = config->obj()->createModule(this, system, type, address);
        tvlConfig::release(config);
    }
    // An implementation without a local part is of no use to the group base and is deleted at
    // once. If createModule() gave null, the delete has no effect. In both cases the module ends
    // up with no implementation.
    if (imp != nullptr && imp->localModule() != nullptr)
        init(imp->localModule());
    else
        delete imp;
}

// Builds an ordinary module first through the other constructor and then adds the session. The
// order matters because obj() finds nothing until that constructor has run init().
tvlModule::tvlModule(tvlSystem* system, uint16_t type, uint32_t address, const char* productId,
                     IQzWnxDevice* device, const _SessionInitStruct& session)
    : tvlModule(system, type, address) {
    // The constructor delegated to has already given up its own guard, so the lock is taken afresh
    // for the setup.
    tvlLock guard(*this);
    tvlModuleImp* imp = obj();
    // With no implementation the session setup is skipped and construction still ends normally.
    // The caller notices through the TVL_MEM_ERR of later calls.
    if (imp == nullptr) return;
    // The constructor delegated to has finished: a throw runs the destructor, which undoes
    // the module.
    imp->setupSecured(session, productId, device);
}

// Cleans up while the object is still a tvlModule. Once the base destructor runs, virtual calls no
// longer reach this class.
tvlModule::~tvlModule() {
    cleanup();
}

// The module keeps no pointer of its own here: it asks the group implementation for its module
// side. Null means either that there is no group implementation or that it has no module side. It
// takes no lock, so callers such as forwardModule() lock first.
tvlModuleImp* tvlModule::obj() {
    tvlGroupImp* imp = tvlGroup::obj();
    return imp != nullptr ? imp->moduleImp() : nullptr;
}
// The const is cast away only to call moduleImp(); the result is handed out as const again.
const tvlModuleImp* tvlModule::obj() const {
    tvlGroupImp* imp = const_cast<tvlGroupImp*>(tvlGroup::obj());
    return imp != nullptr ? imp->moduleImp() : nullptr;
}

// R is deduced from the fallback, and the result of the call is converted to it. The type of the
// fallback therefore matters: short(0) gives short, where a bare 0 would give int. The lock is
// taken before obj() is read, so the pointer stays valid during the call against threads that also
// lock.
template <class R, class F>
R tvlModule::forwardModule(R none, F call) {
    tvlLock guard(*this);
    tvlModuleImp* imp = obj();
    return imp != nullptr ? call(*imp) : none;
}

// The type is given explicitly because a bare nullptr would deduce std::nullptr_t, which cannot
// hold the pointer the call returns. The other pointer getters do the same.
void* tvlModule::getDataSource(const GUID& interfaceId) {
    return forwardModule<void*>(nullptr,
                                [&](tvlModuleImp& i) { return i.getDataSource(interfaceId); });
}
short tvlModule::getIsDebugSession() {
    return forwardModule(short(0), [](tvlModuleImp& i) { return i.getIsDebugSession(); });
}
// Without an implementation neither output is written, so the status has to be checked before they
// are read.
TVLStatus tvlModule::getSecurityDomain(_SecurityDomainEnum* domain, uint16_t* level) {
    return forwardModule(TVL_MEM_ERR,
                         [&](tvlModuleImp& i) { return i.getSecurityDomain(domain, level); });
}
uint16_t tvlModule::getSecurityLevel() {
    return forwardModule(uint16_t(0), [](tvlModuleImp& i) { return i.getSecurityLevel(); });
}
// On the fallback path the buffer and size stay as the caller left them.
TVLStatus tvlModule::getPassword(_PasswordTypeEnum* type, char* buffer, uint16_t* size) {
    return forwardModule(TVL_MEM_ERR,
                         [&](tvlModuleImp& i) { return i.getPassword(type, buffer, size); });
}
short tvlModule::getIsVornConnection() {
    return forwardModule(short(0), [](tvlModuleImp& i) { return i.getIsVornConnection(); });
}
// The implementation's setter yields no value, but forwardModule() needs one. The comma expression
// calls the setter and then yields 0, matching the fallback 0; the result is dropped. The other
// void members use the same form.
void tvlModule::setIsVornConnection(short value) {
    forwardModule(0, [&](tvlModuleImp& i) { return i.setIsVornConnection(value), 0; });
}
int32_t tvlModule::getHarnessKeyStatus() {
    return forwardModule(int32_t(0), [](tvlModuleImp& i) { return i.getHarnessKeyStatus(); });
}
void tvlModule::setHarnessKeyStatus(int32_t status) {
    forwardModule(0, [&](tvlModuleImp& i) { return i.setHarnessKeyStatus(status), 0; });
}
void tvlModule::setHarnessKeyInstance(uint32_t instance) {
    forwardModule(0, [&](tvlModuleImp& i) { return i.setHarnessKeyInstance(instance), 0; });
}
uint32_t tvlModule::getHarnessKeyInstance() {
    return forwardModule(uint32_t(0), [](tvlModuleImp& i) { return i.getHarnessKeyInstance(); });
}

TVLStatus tvlModule::populate() {
    return forwardModule(TVL_MEM_ERR, [](tvlModuleImp& i) { return i.populate(); });
}
void tvlModule::depopulate() {
    forwardModule(0, [](tvlModuleImp& i) { return i.depopulate(), 0; });
}
TVLStatus tvlModule::addGroup(tvlGroup** group) {
    return forwardModule(TVL_MEM_ERR, [&](tvlModuleImp& i) { return i.addGroup(group); });
}
TVLStatus tvlModule::removeGroup(tvlGroup* group) {
    return forwardModule(TVL_MEM_ERR, [&](tvlModuleImp& i) { return i.removeGroup(group); });
}
TVLStatus tvlModule::addArray(uint16_t arrayToken, tvlArray** array) {
    return forwardModule(TVL_MEM_ERR,
                         [&](tvlModuleImp& i) { return i.addArray(arrayToken, array); });
}
TVLStatus tvlModule::addAllArrays() {
    return forwardModule(TVL_MEM_ERR, [](tvlModuleImp& i) { return i.addAllArrays(); });
}
TVLStatus tvlModule::removeArray(uint16_t arrayToken) {
    return forwardModule(TVL_MEM_ERR, [&](tvlModuleImp& i) { return i.removeArray(arrayToken); });
}
void tvlModule::clearArrays() {
    forwardModule(0, [](tvlModuleImp& i) { return i.clearArrays(), 0; });
}
// Each call locks separately, so a position below an earlier numArrays() may be out of date if
// another thread removes arrays in between.
tvlArray* tvlModule::array(uint16_t position) {
    return forwardModule<tvlArray*>(nullptr, [&](tvlModuleImp& i) { return i.array(position); });
}
tvlArray* tvlModule::findArray(uint16_t arrayToken) {
    return forwardModule<tvlArray*>(nullptr,
                                    [&](tvlModuleImp& i) { return i.findArray(arrayToken); });
}
uint16_t tvlModule::numArrays() {
    return forwardModule(uint16_t(0), [](tvlModuleImp& i) { return i.numArrays(); });
}
void tvlModule::clearGroups() {
    forwardModule(0, [](tvlModuleImp& i) { return i.clearGroups(), 0; });
}
tvlGroup* tvlModule::group(uint16_t position) {
    return forwardModule<tvlGroup*>(nullptr, [&](tvlModuleImp& i) { return i.group(position); });
}
uint16_t tvlModule::numGroups() {
    return forwardModule(uint16_t(0), [](tvlModuleImp& i) { return i.numGroups(); });
}
// count is written by the implementation alone and keeps its old value when TVL_MEM_ERR comes from
// the fallback.
TVLStatus tvlModule::checkWriteDeps(uint16_t& count) {
    return forwardModule(TVL_MEM_ERR, [&](tvlModuleImp& i) { return i.checkWriteDeps(count); });
}
TVLStatus tvlModule::resolveWriteDeps() {
    return forwardModule(TVL_MEM_ERR, [](tvlModuleImp& i) { return i.resolveWriteDeps(); });
}
TVLStatus tvlModule::write() {
    return forwardModule(TVL_MEM_ERR, [](tvlModuleImp& i) { return i.write(); });
}
TVLStatus tvlModule::setItemValue(uint32_t token, const tvlValue& value) {
    return forwardModule(TVL_MEM_ERR,
                         [&](tvlModuleImp& i) { return i.setItemValue(token, value); });
}
// A 0 means either no desired values or no implementation.
short tvlModule::hasDesiredValues() {
    return forwardModule(short(0), [](tvlModuleImp& i) { return i.hasDesiredValues(); });
}
void tvlModule::clearDesiredValues() {
    forwardModule(0, [](tvlModuleImp& i) { return i.clearDesiredValues(), 0; });
}
void tvlModule::comEnable() {
    forwardModule(0, [](tvlModuleImp& i) { return i.comEnable(), 0; });
}
void tvlModule::comDisable() {
    forwardModule(0, [](tvlModuleImp& i) { return i.comDisable(), 0; });
}
short tvlModule::comIsEnabled() {
    return forwardModule(short(0), [](tvlModuleImp& i) { return i.comIsEnabled(); });
}
void tvlModule::depEnable() {
    forwardModule(0, [](tvlModuleImp& i) { return i.depEnable(), 0; });
}
TVLStatus tvlModule::depDisable(uint32_t key) {
    return forwardModule(TVL_MEM_ERR, [&](tvlModuleImp& i) { return i.depDisable(key); });
}
short tvlModule::depIsEnabled() {
    return forwardModule(short(0), [](tvlModuleImp& i) { return i.depIsEnabled(); });
}
// Without an implementation the value is dropped silently, and getDLTimeout() then answers 0.
void tvlModule::setDLTimeout(uint16_t ms) {
    forwardModule(0, [&](tvlModuleImp& i) { return i.setDLTimeout(ms), 0; });
}
uint16_t tvlModule::getDLTimeout() {
    return forwardModule(uint16_t(0), [](tvlModuleImp& i) { return i.getDLTimeout(); });
}
void tvlModule::setDLTries(uint16_t tries) {
    forwardModule(0, [&](tvlModuleImp& i) { return i.setDLTries(tries), 0; });
}
uint16_t tvlModule::getDLTries() {
    return forwardModule(uint16_t(0), [](tvlModuleImp& i) { return i.getDLTries(); });
}
void tvlModule::setDLAMinVersion(const tvlValue& first, const tvlValue& second,
                                 const tvlValue& third) {
    forwardModule(0, [&](tvlModuleImp& i) { return i.setDLAMinVersion(first, second, third), 0; });
}
// The three references are outputs. They keep their previous contents if there is no
// implementation.
void tvlModule::getDLAMinVersion(tvlValue& first, tvlValue& second, tvlValue& third) {
    forwardModule(0, [&](tvlModuleImp& i) { return i.getDLAMinVersion(first, second, third), 0; });
}
TVLStatus tvlModule::ping() {
    return forwardModule(TVL_MEM_ERR, [](tvlModuleImp& i) { return i.ping(); });
}
uint32_t tvlModule::getAddress() {
    return forwardModule(uint32_t(0), [](tvlModuleImp& i) { return i.getAddress(); });
}
uint16_t tvlModule::getType() {
    return forwardModule(uint16_t(0), [](tvlModuleImp& i) { return i.getType(); });
}
tvlSystem& tvlModule::getSystem() {
    return *forwardModule<tvlSystem*>(nullptr, [](tvlModuleImp& i) { return i.getSystem(); });
}
