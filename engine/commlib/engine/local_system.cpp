// The in-process system: its modules, its port and the secured session's settings (see
// system_imp.h; detection is in system_detect.cpp).
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "commlib/event.h"
#include "commlib/group_imp.h"
#include "commlib/module.h"
#include "commlib/module_imp.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/system.h"
#include "commlib/system_imp.h"

// The constructor and destructor are in system_component_detect.cpp, beside the state they
// make and free.

void tvlLocalSystem::init() {
    // Settings from an earlier use of the system do not carry over: the value-initialised struct
    // replaces the whole session at once.
    sync();
    session_ = _SessionInitStruct{};
    vornConnection_ = 0;
}

// The order matters to listeners: they are detached last, after the destroy, disconnect and clear
// events have been posted. The port is let go before the modules are deleted, and disconnect
// itself sets port_ back to null.
void tvlLocalSystem::close() {
    post(tvlSystemEvDestroy());
    rules_.clear();
    if (tvlPort* p = port_) disconnect(*p);
    clearModules();
    detachListeners();
}

// ---- Modules --------------------------------------------------------------------------------

uint16_t tvlLocalSystem::findModulePosition(uint32_t instance) {
    // Scans past each instance that is not greater than the new one, so a module with an equal
    // instance goes in after those already there. With instances 1, 3, 3, 7 a new 3 gets position
    // 3, just before the 7.
    uint16_t i = 0;
    while (i < modules_.size() && modules_[i]->getHarnessKeyInstance() <= instance) ++i;
    return i;
}

TVLStatus tvlLocalSystem::addModule(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                                    tvlModule** out, uint32_t instance) {
    return addMadeModule(type, address, harnessKeyStatus, out, instance,
                         [&] { return new (std::nothrow) tvlModule(facade(), type, address); });
}

// Passing no instance is what makes addMadeModule append the module and mark it as a secured
// connection.
TVLStatus tvlLocalSystem::addModuleWithSessionInfo(uint16_t type, uint32_t address,
                                                   const char* productId, IQzWnxDevice* device,
                                                   const _SessionInitStruct& session,
                                                   int32_t harnessKeyStatus, tvlModule** out) {
    return addMadeModule(type, address, harnessKeyStatus, out, std::nullopt, [&] {
        return new (std::nothrow) tvlModule(facade(), type, address, productId, device, session);
    });
}

// There is one module per address. If the address is already taken, make is not called, and the
// given key status and instance are ignored; the existing module is handed out if its type
// matches, otherwise the answer is TVL_INV_CTX. On failure *out keeps its old value.
TVLStatus tvlLocalSystem::addMadeModule(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                                        tvlModule** out, std::optional<uint32_t> instance,
                                        const std::function<tvlModule*()>& make) {
    tvlModule* m = findModule(address);
    if (m == nullptr) {
        m = make();
        if (m == nullptr || m->obj() == nullptr) {
            delete m;
            return TVL_MEM_ERR;
        }
        // A secured module (no instance) is appended; the others go in instance order.
        m->setIsVornConnection(instance ? 0 : 1);
        m->setHarnessKeyStatus(harnessKeyStatus);
        if (instance) m->setHarnessKeyInstance(*instance);
        // The module's own status is tested before the insertion, so a module that failed to set
        // itself up never enters the list and posts no event.
        const TVLStatus s = m->tvlGroup::obj()->groupStatus();
        if (s != TVL_NO_ERROR) {
            delete m;
            return s;
        }
        // Until the insertion succeeds only m owns the module, so it has to be deleted here if the
        // list cannot grow.
        try {
            modules_.insert(
                instance ? modules_.begin() + findModulePosition(*instance) : modules_.end(), m);
        } catch (const std::bad_alloc&) {
            delete m;
            return TVL_MEM_ERR;
        }
        post(tvlSystemEvAddModule(type, address));
    }
    if (m->obj()->getType() != type) return TVL_INV_CTX;
    if (out != nullptr) *out = m;
    return TVL_NO_ERROR;
}

tvlModule* tvlLocalSystem::findModule(uint32_t address) {
    // A module's address and type never change: read without its lock, which ranks below the
    // port's that a detection holds.
    for (tvlModule* m : modules_)
        if (m->obj()->getAddress() == address) return m;
    return nullptr;
}

// Several modules may share a type; the first in list order is the one found.
tvlModule* tvlLocalSystem::findModuleType(uint16_t type) {
    for (tvlModule* m : modules_)
        if (m->obj()->getType() == type) return m;
    return nullptr;
}

short tvlLocalSystem::hasModule(uint16_t type) {
    return findModuleType(type) != nullptr ? 1 : 0;
}

tvlModule* tvlLocalSystem::module(uint16_t index) {
    return index < modules_.size() ? modules_[index] : nullptr;
}

uint16_t tvlLocalSystem::numModules() {
    return uint16_t(modules_.size());
}

TVLStatus tvlLocalSystem::removeModule(uint32_t address) {
    tvlModule* m = findModule(address);
    if (m == nullptr) return TVL_NO_VAL;
    // The pointer leaves the list before the module is deleted, so modules_ never holds a dead
    // one. The event carries the address, which needs no live module.
    modules_.erase(std::find(modules_.begin(), modules_.end(), m));
    delete m;
    post(tvlSystemEvRemoveModule(address));
    return TVL_NO_ERROR;
}

void tvlLocalSystem::clearModules() {
    // The list is emptied before the first delete, so code that looks at modules_ while a module
    // is being destroyed finds none.
    for (tvlModule* m : std::exchange(modules_, {})) delete m;
    tried_.clear();
    post(tvlSystemEvClearModules());
}

TVLStatus tvlLocalSystem::pingModules() {
    TVLStatus s = TVL_NO_ERROR;
    // The loop walks a copy, so its iterator stays valid if modules_ changes during a ping. The
    // first failure ends the round, and the event reports the same status that is returned. With
    // no modules the result is TVL_NO_ERROR.
    for (tvlModule* m : std::vector<tvlModule*>(modules_)) {
        s = m->ping();
        if (s != TVL_NO_ERROR) break;
    }
    post(tvlSystemEvPingModules(s));
    return s;
}

// ---- Port -----------------------------------------------------------------------------------

void tvlLocalSystem::connect(tvlPort& port) {
    // Only one port is attached at a time. Connecting the current port again also detaches it
    // first, then registers the system anew.
    if (tvlPort* p = port_) disconnect(*p);
    port_ = &port;
    {
        tvlLock guard(port);
        if (tvlLocalPort* local = port.obj() != nullptr ? port.obj()->localImp() : nullptr)
            local->addSystem(facade());
    }
    post(tvlSystemEvConnect(port.getDosNum()));
}

void tvlLocalSystem::disconnect(tvlPort& port) {
    // A port other than the current one is ignored, so a late call for an old port cannot drop the
    // new one.
    if (&port != port_) return;
    port.yieldResources(nullptr);
    {
        // The lock covers the deregistration only; it is released before port_ is cleared and the
        // event is posted.
        tvlLock guard(port);
        if (tvlLocalPort* local = port.obj() != nullptr ? port.obj()->localImp() : nullptr)
            local->removeSystem(facade());
    }
    port_ = nullptr;
    post(tvlSystemEvDisconnect(port.getDosNum()));
}

// ---- Session settings -----------------------------------------------------------------------

TVLStatus tvlLocalSystem::setPassword(_PasswordTypeEnum type, const char* text) {
    // The buffer is zeroed first, so a shorter password leaves no tail of the previous one, and
    // null text gives an empty password. Index 6 is always the terminator: "12345678" is kept as
    // "123456".
    session_.passwordType = type;
    std::memset(session_.password, 0, sizeof session_.password);
    if (text != nullptr) std::strncpy(session_.password, text, sizeof session_.password);
    session_.password[6] = '\0';
    return TVL_NO_ERROR;
}
