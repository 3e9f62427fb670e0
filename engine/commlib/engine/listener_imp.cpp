// The in-process listener implementations.
#include "commlib/listener_imp.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/event_source.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/local_config.h"
#include "commlib/module.h"
#include "commlib/module_imp.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/system.h"
#include "commlib/system_imp.h"

void tvlListenerImp::beginDelivery(uint32_t threadId) {
    std::lock_guard guard(deliveryMutex_);
    ++inFlight_;
    deliveringThread_ = threadId;
}

void tvlListenerImp::endDelivery() {
    std::lock_guard guard(deliveryMutex_);
    if (--inFlight_ == 0) deliveringThread_ = 0;
    delivered_.notify_all();
}

void tvlListenerImp::waitForDeliveries(uint32_t threadId) {
    std::unique_lock guard(deliveryMutex_);
    // A listener deleted from its own callback cannot wait for itself.
    delivered_.wait(guard, [&] { return inFlight_ == 0 || deliveringThread_ == threadId; });
}

tvlLocalListener::tvlLocalListener(tvlListener* facade, tvlEventSource* source,
                                   const tvlSynchBase* watched, uint16_t baseCode, bool moduleCodes)
    : facade_(facade),
      source_(source),
      watched_(watched),
      baseCode_(baseCode),
      moduleCodes_(moduleCodes) {}

bool tvlLocalListener::accepts(uint16_t code) const {
    if (code < baseCode_) return false;
    return moduleCodes_ || code < 500 || code > 516;
}

void tvlLocalListener::enable(uint16_t code) {
    std::lock_guard guard(mutex_);
    if (accepts(code)) enabled_.set(uint16_t(code - baseCode_), 1);
}

void tvlLocalListener::disable(uint16_t code) {
    std::lock_guard guard(mutex_);
    if (code >= baseCode_) enabled_.set(uint16_t(code - baseCode_), 0);
}

short tvlLocalListener::listening(uint16_t code) {
    std::lock_guard guard(mutex_);
    if (source_ == nullptr || code < baseCode_) return 0;
    return enabled_.test(uint16_t(code - baseCode_), 0);
}

TVLStatus tvlLocalListener::doRegister() {
    tvlEventSource* source;
    {
        std::lock_guard guard(mutex_);
        if (source_ == nullptr) return TVL_NO_VAL;
        if (registered_) return TVL_NO_ERROR;
        source = source_;
    }
    const TVLStatus status = source->addListener(facade_);
    std::lock_guard guard(mutex_);
    if (status == TVL_NO_ERROR && source_ != nullptr) registered_ = 1;
    return source_ != nullptr ? status : TVL_NO_VAL;
}

TVLStatus tvlLocalListener::doUnregister() {
    tvlEventSource* source;
    {
        std::lock_guard guard(mutex_);
        if (source_ == nullptr) return TVL_NO_VAL;
        if (!registered_) return TVL_NO_ERROR;
        source = source_;
    }
    const TVLStatus status = source->removeListener(facade_);
    std::lock_guard guard(mutex_);
    if (status == TVL_NO_ERROR) registered_ = 0;
    return status;
}

// The watched object first, then the source: the order in which the object's own members
// lock themselves and then post.
short tvlLocalListener::lock() {
    const tvlSynchBase* watched;
    tvlEventSource* source;
    {
        std::lock_guard guard(mutex_);
        watched = watched_;
        source = source_;
    }
    if (watched == nullptr || source == nullptr) return 0;
    const short locked = watched->Lock();
    if (!locked) return 0;
    if (!source->Lock()) {
        watched->Unlock();
        return 0;
    }
    std::lock_guard guard(mutex_);
    lockedWatched_ = watched;
    lockedSource_ = source;
    return locked;
}

void tvlLocalListener::unlock() {
    const tvlSynchBase* watched;
    tvlEventSource* source;
    {
        std::lock_guard guard(mutex_);
        watched = lockedWatched_;
        source = lockedSource_;
        lockedWatched_ = nullptr;
        lockedSource_ = nullptr;
    }
    if (source != nullptr) source->Unlock();
    if (watched != nullptr) watched->Unlock();
}

void tvlLocalListener::gone() {
    std::lock_guard guard(mutex_);
    source_ = nullptr;
    watched_ = nullptr;
    registered_ = 0;
    enabled_.clearAll();
}

const tvlSynchBase* tvlLocalListener::watched() {
    std::lock_guard guard(mutex_);
    return watched_;
}

tvlLocalConfigListener::tvlLocalConfigListener(tvlListener* facade, tvlConfig* config)
    : tvlLocalListenerOf(facade, config->obj()->localImp(), config, 100), config_(config) {}

tvlLocalPortListener::tvlLocalPortListener(tvlListener* facade, tvlPort* port)
    : tvlLocalListenerOf(facade, port->obj()->localImp(), port, 200), port_(port) {}

tvlPort* tvlLocalPortListener::port() {
    return watched() != nullptr ? port_ : nullptr;
}

tvlConfig* tvlLocalConfigListener::config() {
    return watched() != nullptr ? config_ : nullptr;
}

tvlLocalSystemListener::tvlLocalSystemListener(tvlListener* facade, tvlSystem* system)
    : tvlLocalListenerOf(facade, system->obj()->localImp(), system, 300), system_(system) {}

tvlSystem* tvlLocalSystemListener::system() {
    return watched() != nullptr ? system_ : nullptr;
}

tvlLocalGroupListener::tvlLocalGroupListener(tvlListener* facade, tvlGroup* group)
    : tvlLocalListenerOf(facade, group->obj()->localImp(), group, 400, false), group_(group) {}

tvlGroup* tvlLocalGroupListener::group() {
    return watched() != nullptr ? group_ : nullptr;
}

tvlLocalModuleListener::tvlLocalModuleListener(tvlListener* facade, tvlModule* module)
    : tvlLocalListenerOf(facade, module->obj()->localModule(), module, 400), module_(module) {}

tvlGroup* tvlLocalModuleListener::group() {
    return watched() != nullptr ? module_ : nullptr;
}
tvlModule* tvlLocalModuleListener::module() {
    return watched() != nullptr ? module_ : nullptr;
}

tvlLocalItemListener::tvlLocalItemListener(tvlListener* facade, tvlItem* item)
    : tvlLocalListenerOf(facade, item->obj()->localImp(), item, 600), item_(item) {}

tvlItem* tvlLocalItemListener::item() {
    return watched() != nullptr ? item_ : nullptr;
}
