// The listener facades and their default callbacks.
#include "commlib/listeners.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/listener_imp.h"
#include "commlib/local_config.h"
#include "commlib/platform.h"

// Ties listener facades to implementation objects that the current configuration's factory makes,
// and gives each callback a default body. A constructor creates the implementation, hands it to
// tvlInit() and enables the code range of its class; registration is a separate step through
// tvlRegister(). Each default callback disables its own code, so an event that a derived class
// does not override is switched off once it has been delivered. Calls on a listener without
// implementation fall back to 0, null or TVL_MEM_ERR. Teardown unregisters, purges queued events,
// waits for deliveries in progress and only then deletes the implementation.
tvlListener::~tvlListener() {
    tvlCleanup();
}

// The first non-null implementation wins. A later call changes nothing and does not take over the
// object passed to it, which stays the caller's. A null argument leaves the listener without
// implementation.
void tvlListener::tvlInit(tvlListenerImp* imp) {
    if (imp_ == nullptr && imp != nullptr) imp_ = imp;
}

// Works in three stages: unregister and purge under the lock, wait without it, then delete under
// the lock again. It may run before the destructor does; the destructor's own call then finds imp_
// null and returns.
void tvlListener::tvlCleanup() {
    tvlListenerImp* imp;
    {
        tvlLock guard(*this);
        // imp_ itself stays set during the wait below, so a callback still running can go on using
        // the listener. The local copy carries the pointer across the unlocked stretch.
        imp = imp_;
        if (imp == nullptr) return;
        // Unregistering comes before the purge. In the other order an event raised between the two
        // steps could be queued after the purge had passed.
        imp->unregisterListener();
        tvlConfig* config = tvlConfig::get();
        if (config != nullptr && config->obj() != nullptr && config->obj()->localImp() != nullptr)
            config->obj()->localImp()->purgeEvents(this);
        tvlConfig::release(config);
    }
    // Outside every lock: the event in flight may call the library.
    imp->waitForDeliveries(tvlThreadId());
    // The first guard ended with its block. A callback in flight may call tvlDisableEvent(), which
    // needs this lock, so waiting with the lock held would deadlock. It is taken again here so
    // that clearing and deleting look like one step to other threads.
    tvlLock guard(*this);
    imp_ = nullptr;
    delete imp;
}

// Both ends are included: 100 and 107 enable eight codes, and first above last enables none. The
// counter has 32 bits because a 16-bit one would wrap from 65535 to 0 and never pass a last of
// 65535.
void tvlListener::enableRange(uint16_t first, uint16_t last) {
    for (uint32_t code = first; code <= last; ++code) tvlEnableEvent(uint16_t(code));
}

// Takes the lock itself although the constructors already hold it when they come here through
// enableRange(), so the lock must be one that the same thread can take twice.
void tvlListener::tvlEnableEvent(uint16_t code) {
    tvlLock guard(*this);
    if (imp_ != nullptr) imp_->enableEvent(code);
}
void tvlListener::tvlDisableEvent(uint16_t code) {
    tvlLock guard(*this);
    if (imp_ != nullptr) imp_->disableEvent(code);
}
// A 0 can also mean that there is no implementation; the two cases look alike to the caller.
short tvlListener::tvlListeningTo(uint16_t code) const {
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->listeningTo(code) : short(0);
}
// None of the constructors here calls this. TVL_MEM_ERR is the answer when the factory gave no
// implementation.
TVLStatus tvlListener::tvlRegister() {
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->registerListener() : TVL_MEM_ERR;
}
// Keeps the implementation, unlike tvlCleanup(), so the enabled codes can still be queried and
// changed afterwards.
TVLStatus tvlListener::tvlUnregister() {
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->unregisterListener() : TVL_MEM_ERR;
}
// Takes this listener's lock first and asks for the watched object's lock under it. That is the
// order other code has to follow as well. A 0 is also returned without an implementation, and then
// nothing has been locked.
short tvlListener::tvlLockSource() {
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->lockSource() : short(0);
}
// Without this listener's lock: the caller holds the watched object, which ranks after it.
void tvlListener::tvlUnlockSource() {
    // Taking the lock here would reverse the order: this thread would hold the source and wait for
    // the listener, while another in tvlLockSource() holds the listener and waits for the source.
    if (imp_ != nullptr) imp_->unlockSource();
}

namespace {

// Makes the listener's implementation through the current configuration's factory and
// enables the codes of its class.
template <class Make>
void construct(Make make) {
    // With no configuration, or one without implementation, make is not called. The listener then
    // keeps a null imp_, and the enableRange() that follows in the constructor has no effect.
    tvlConfig* config = tvlConfig::get();
    if (config != nullptr && config->obj() != nullptr) make(*config->obj());
    // Released only after make has returned, because the factory belongs to the configuration
    // being held.
    tvlConfig::release(config);
}

}  // namespace

// ---- Configuration ---------------------------------------------------------------------------

tvlConfigListener::tvlConfigListener(tvlConfig* config) {
    // The guard spans creation and enabling, so a thread that locks this listener does not meet an
    // implementation whose codes are still off.
    tvlLock guard(*this);
    // Two configurations are involved: the factory comes from the current one, while the argument
    // is the one to be watched.
    construct([&](tvlConfigImp& factory) { tvlInit(factory.createConfigListener(this, config)); });
    // The range must match the codes in the callbacks below. A callback added with code 108 would
    // also need the upper end raised.
    enableRange(100, 107);
}
// An override replaces this body and so keeps code 100 enabled. An override that also calls this
// base version switches its own event off.
void tvlConfigListener::evAddNameSource(uint16_t) {
    tvlDisableEvent(100);
}
void tvlConfigListener::evAddPort(uint8_t, uint8_t) {
    tvlDisableEvent(101);
}
void tvlConfigListener::evAddSystem() {
    tvlDisableEvent(102);
}
void tvlConfigListener::evDestroy() {
    tvlDisableEvent(103);
}
void tvlConfigListener::evRemoveNameSource(uint16_t) {
    tvlDisableEvent(104);
}
void tvlConfigListener::evRemovePort(uint8_t) {
    tvlDisableEvent(105);
}
void tvlConfigListener::evRemoveSystem() {
    tvlDisableEvent(106);
}
void tvlConfigListener::evSetSimType(uint16_t) {
    tvlDisableEvent(107);
}
// The unchecked downcast relies on the constructor having stored an object from
// createConfigListener(). No lock is taken here, so the pointer is only stable while the caller
// prevents a cleanup.
tvlConfigListenerImp* tvlConfigListener::obj() {
    return static_cast<tvlConfigListenerImp*>(tvlListener::obj());
}
tvlConfig* tvlConfigListener::getConfig() const {
    tvlLock guard(*this);
    // In a const member the base obj() yields a pointer to const, which has to be cast away before
    // the downcast. Null passes through both casts unchanged.
    auto* imp = static_cast<tvlConfigListenerImp*>(const_cast<tvlListenerImp*>(tvlListener::obj()));
    return imp != nullptr ? imp->config() : nullptr;
}

// ---- Port ------------------------------------------------------------------------------------

tvlPortListener::tvlPortListener(tvlPort* port) {
    tvlLock guard(*this);
    construct([&](tvlConfigImp& factory) { tvlInit(factory.createPortListener(this, port)); });
    // Ten codes serve twelve callbacks, since the three evSetDLA overloads share 207.
    enableRange(200, 209);
}
void tvlPortListener::evCalcBusLoading(TVLStatus, uint16_t, float) {
    tvlDisableEvent(200);
}
// The destroy event has a different code in each listener class, here 201 but 103 for a
// configuration and 303 for a system, so a body copied between classes needs its number changed.
void tvlPortListener::evDestroy() {
    tvlDisableEvent(201);
}
void tvlPortListener::evDisableAutoDetect() {
    tvlDisableEvent(202);
}
void tvlPortListener::evEnableAutoDetect() {
    tvlDisableEvent(203);
}
void tvlPortListener::evListen(TVLStatus, uint16_t, uint16_t, uint32_t*) {
    tvlDisableEvent(204);
}
void tvlPortListener::evPingDLA(TVLStatus, uint16_t, uint16_t) {
    tvlDisableEvent(205);
}
void tvlPortListener::evSetBaudRate(uint32_t) {
    tvlDisableEvent(206);
}
// The three overloads share one code. If a class overrides just one of them, the default body of
// another switches 207 off and silences the override too, so a class that wants this event should
// override all three.
void tvlPortListener::evSetDLA(TVLDlaType, const char*, const char*, uint8_t, TVLProtType) {
    tvlDisableEvent(207);
}
void tvlPortListener::evSetDLA(TVLDlaType, const char*, uint8_t, TVLProtType) {
    tvlDisableEvent(207);
}
void tvlPortListener::evSetDLA(TVLDlaType, TVLProtType, uint16_t, uint32_t, uint32_t, uint32_t,
                               void*) {
    tvlDisableEvent(207);
}
void tvlPortListener::evSetLocalAddress(uint32_t, TVLProtType) {
    tvlDisableEvent(208);
}
void tvlPortListener::evYieldResources(uint32_t) {
    tvlDisableEvent(209);
}
tvlPortListenerImp* tvlPortListener::obj() {
    return static_cast<tvlPortListenerImp*>(tvlListener::obj());
}
tvlPort* tvlPortListener::getPort() const {
    tvlLock guard(*this);
    auto* imp = static_cast<tvlPortListenerImp*>(const_cast<tvlListenerImp*>(tvlListener::obj()));
    return imp != nullptr ? imp->port() : nullptr;
}

// ---- System ----------------------------------------------------------------------------------

tvlSystemListener::tvlSystemListener(tvlSystem* system) {
    tvlLock guard(*this);
    construct([&](tvlConfigImp& factory) { tvlInit(factory.createSystemListener(this, system)); });
    // Eight codes for eight callbacks, one each.
    enableRange(300, 307);
}
void tvlSystemListener::evAddModule(uint16_t, uint32_t) {
    tvlDisableEvent(300);
}
void tvlSystemListener::evClearModules() {
    tvlDisableEvent(301);
}
void tvlSystemListener::evConnect(uint8_t) {
    tvlDisableEvent(302);
}
void tvlSystemListener::evDestroy() {
    tvlDisableEvent(303);
}
void tvlSystemListener::evDetect(TVLStatus, uint32_t) {
    tvlDisableEvent(304);
}
void tvlSystemListener::evDisconnect(uint8_t) {
    tvlDisableEvent(305);
}
void tvlSystemListener::evPingModules(TVLStatus) {
    tvlDisableEvent(306);
}
void tvlSystemListener::evRemoveModule(uint32_t) {
    tvlDisableEvent(307);
}
tvlSystemListenerImp* tvlSystemListener::obj() {
    return static_cast<tvlSystemListenerImp*>(tvlListener::obj());
}
// The lock covers the lookup only. Nothing here keeps the returned system alive after the return.
tvlSystem* tvlSystemListener::getSystem() const {
    tvlLock guard(*this);
    auto* imp = static_cast<tvlSystemListenerImp*>(const_cast<tvlListenerImp*>(tvlListener::obj()));
    return imp != nullptr ? imp->system() : nullptr;
}

// ---- Group -----------------------------------------------------------------------------------

tvlGroupListener::tvlGroupListener(tvlGroup* group) {
    tvlLock guard(*this);
    construct([&](tvlConfigImp& factory) { tvlInit(factory.createGroupListener(this, group)); });
    enableRange(400, 408);
}
void tvlGroupListener::evAddItem(uint32_t) {
    tvlDisableEvent(400);
}
void tvlGroupListener::evBeginAutoRead(TVLStatus, uint32_t, uint16_t) {
    tvlDisableEvent(401);
}
void tvlGroupListener::evCheckReadDeps(TVLStatus, uint16_t) {
    tvlDisableEvent(402);
}
void tvlGroupListener::evClearItems() {
    tvlDisableEvent(403);
}
void tvlGroupListener::evDestroy() {
    tvlDisableEvent(404);
}
void tvlGroupListener::evEndAutoRead() {
    tvlDisableEvent(405);
}
void tvlGroupListener::evRead(TVLStatus, uint32_t, uint16_t) {
    tvlDisableEvent(406);
}
void tvlGroupListener::evRemoveItem(uint32_t) {
    tvlDisableEvent(407);
}
void tvlGroupListener::evSortItems() {
    tvlDisableEvent(408);
}
tvlGroupListenerImp* tvlGroupListener::obj() {
    return static_cast<tvlGroupListenerImp*>(tvlListener::obj());
}
tvlGroup* tvlGroupListener::getGroup() const {
    tvlLock guard(*this);
    auto* imp = static_cast<tvlGroupListenerImp*>(const_cast<tvlListenerImp*>(tvlListener::obj()));
    return imp != nullptr ? imp->group() : nullptr;
}

// ---- Module ----------------------------------------------------------------------------------

tvlModuleListener::tvlModuleListener(tvlModule* module) {
    tvlLock guard(*this);
    construct([&](tvlConfigImp& factory) { tvlInit(factory.createModuleListener(this, module)); });
    // Seventeen codes for seventeen callbacks.
    enableRange(500, 516);
}
// Defined first but numbered 510, so the order of the definitions cannot be used to work out a
// code.
void tvlModuleListener::evDestroy() {
    tvlDisableEvent(510);
}
void tvlModuleListener::evAddArray(uint16_t) {
    tvlDisableEvent(500);
}
void tvlModuleListener::evAddGroup() {
    tvlDisableEvent(501);
}
void tvlModuleListener::evCheckWriteDeps(TVLStatus, uint16_t) {
    tvlDisableEvent(502);
}
void tvlModuleListener::evClearArrays() {
    tvlDisableEvent(503);
}
void tvlModuleListener::evClearGroups() {
    tvlDisableEvent(504);
}
void tvlModuleListener::evComDisable() {
    tvlDisableEvent(505);
}
void tvlModuleListener::evComEnable() {
    tvlDisableEvent(506);
}
void tvlModuleListener::evDepDisable() {
    tvlDisableEvent(507);
}
void tvlModuleListener::evDepEnable() {
    tvlDisableEvent(508);
}
void tvlModuleListener::evDepopulate() {
    tvlDisableEvent(509);
}
void tvlModuleListener::evDLConfigChange() {
    tvlDisableEvent(511);
}
void tvlModuleListener::evJ1587Broadcast(uint16_t, const uint8_t*, uint16_t) {
    tvlDisableEvent(512);
}
void tvlModuleListener::evPopulate() {
    tvlDisableEvent(513);
}
void tvlModuleListener::evRemoveArray(uint16_t) {
    tvlDisableEvent(514);
}
void tvlModuleListener::evRemoveGroup() {
    tvlDisableEvent(515);
}
void tvlModuleListener::evWrite(TVLStatus) {
    tvlDisableEvent(516);
}
tvlModuleListenerImp* tvlModuleListener::obj() {
    return static_cast<tvlModuleListenerImp*>(tvlListener::obj());
}
tvlModule* tvlModuleListener::getModule() const {
    tvlLock guard(*this);
    auto* imp = static_cast<tvlModuleListenerImp*>(const_cast<tvlListenerImp*>(tvlListener::obj()));
    return imp != nullptr ? imp->module() : nullptr;
}

// ---- Item ------------------------------------------------------------------------------------

tvlItemListener::tvlItemListener(tvlItem* item) {
    tvlLock guard(*this);
    construct([&](tvlConfigImp& factory) { tvlInit(factory.createItemListener(this, item)); });
    // The item codes are separate from the group's even where callbacks share a name: evRead is
    // 607 here and 406 there.
    enableRange(600, 609);
}
void tvlItemListener::evCheckReadDeps(TVLStatus, uint16_t) {
    tvlDisableEvent(600);
}
void tvlItemListener::evCheckWriteDeps(TVLStatus, uint16_t) {
    tvlDisableEvent(601);
}
void tvlItemListener::evDepChange(uint32_t, TVLDepRule, TVLComType, short, TVLBlocking) {
    tvlDisableEvent(602);
}
void tvlItemListener::evDestroy() {
    tvlDisableEvent(603);
}
void tvlItemListener::evDesValueChange(const tvlValue&, uint16_t) {
    tvlDisableEvent(604);
}
void tvlItemListener::evDesValueClear(uint16_t, short) {
    tvlDisableEvent(605);
}
void tvlItemListener::evPriorityChange(uint16_t) {
    tvlDisableEvent(606);
}
void tvlItemListener::evRead(TVLStatus, uint32_t) {
    tvlDisableEvent(607);
}
void tvlItemListener::evValueChange(const tvlValue&, uint16_t, uint32_t, uint32_t) {
    tvlDisableEvent(608);
}
void tvlItemListener::evWrite(TVLStatus) {
    tvlDisableEvent(609);
}
tvlItemListenerImp* tvlItemListener::obj() {
    return static_cast<tvlItemListenerImp*>(tvlListener::obj());
}
tvlItem* tvlItemListener::getItem() const {
    tvlLock guard(*this);
    auto* imp = static_cast<tvlItemListenerImp*>(const_cast<tvlListenerImp*>(tvlListener::obj()));
    return imp != nullptr ? imp->item() : nullptr;
}
