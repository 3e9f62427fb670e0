// The item facade. Members that reach the module's cache lock the module before the item.
#include "commlib/item.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item_imp.h"
#include "commlib/local_config.h"
#include "commlib/module.h"

// Gives the public item its behaviour by passing calls to the tvlItemImp that the current
// configuration makes for it. Members go through one of two helpers: forward holds the item's lock
// alone, forwardWithModule holds module, group and item, taken in that order. Each call also hands
// over a fallback, which is the answer when imp_ is null. getValue is the member with logic of its
// own: it may run a read first, so asking for a value can cost a transfer.
tvlItem::tvlItem(tvlGroup* group, uint32_t token) {
    tvlConfigImp* factory = nullptr;
    {
        tvlConfig* config = tvlConfig::get();
        // With no current configuration the constructor ends here and no implementation is made;
        // the members then answer with their fallbacks.
        if (config == nullptr) return;
        factory = config->obj();
        tvlConfig::release(config);
    }
    // Made without the configuration's lock or this item's: the new implementation takes the
    // module's cache, the port and the configuration in their own order, and nobody else
    // knows this item yet.
    if (factory != nullptr) imp_ = factory->createItem(this, group, token);
}

// The guard comes first so that the lock covers both the delete and the null store; a null imp_ is
// what the helpers test for.
tvlItem::~tvlItem() {
    tvlLock guard(*this);
    delete imp_;
    imp_ = nullptr;
}

// R is deduced from the fallback, which is why callers write short(0) or uint16_t(0). The lock is
// held until the call has produced its result.
template <class R, class F>
R tvlItem::forward(R none, F call) {
    tvlLock guard(*this);
    return imp_ != nullptr ? call(*imp_) : none;
}

// Works in two phases: it looks up the group under the item's lock, lets that lock go, then locks
// from the module downwards. Without an implementation it returns the fallback and touches no
// other object.
template <class R, class F>
R tvlItem::forwardWithModule(R none, F call) {
    tvlGroup* group;
    {
        // Ends with this block. Keeping it while waiting for the module would reverse the lock
        // order, and could deadlock with a thread that holds the module and waits for this item.
        tvlLock guard(*this);
        if (imp_ == nullptr) return none;
        group = imp_->getGroup();
    }
    // The module first: see the lock order of the module.
    tvlModule* module =
        group != nullptr && group->obj() != nullptr ? group->obj()->getModule() : nullptr;
    // No group, a group without an implementation or a group without a module all end here, with
    // just the item's lock taken.
    if (module == nullptr) return forward(none, call);
    tvlLock moduleGuard(*module);
    // Then the item's group or array, which the reads and writes of groups, arrays and the
    // module hold before their items.
    tvlLock groupGuard(*group);
    // Takes the item's lock again, as the third one, and tests imp_ afresh because the item was
    // unlocked in between.
    return forward(none, call);
}

short tvlItem::canRead() {
    return forward(short(0), [](tvlItemImp& i) { return i.canRead(); });
}
short tvlItem::canWrite() {
    return forward(short(0), [](tvlItemImp& i) { return i.canWrite(); });
}
// On the TVL_MEM_ERR fallback the implementation is not called, so count keeps the caller's value.
TVLStatus tvlItem::checkReadDeps(uint16_t& count) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.checkReadDeps(count); });
}
TVLStatus tvlItem::checkWriteDeps(uint16_t& count) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.checkWriteDeps(count); });
}
TVLStatus tvlItem::clearDesiredValue() {
    return forwardWithModule(TVL_MEM_ERR, [](tvlItemImp& i) { return i.clearDesiredValue(); });
}
tvlDependency* tvlItem::dependency(uint16_t position) {
    // R is spelled out because a bare nullptr would be deduced as std::nullptr_t, to which the
    // lambda's pointer does not convert.
    return forward<tvlDependency*>(nullptr, [&](tvlItemImp& i) { return i.dependency(position); });
}
short tvlItem::getDecimal() {
    return forward(short(0), [](tvlItemImp& i) { return i.getDecimal(); });
}
TVLStatus tvlItem::getDesiredValue(tvlValue& value) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.getDesiredValue(value); });
}
// Drops the status: without an implementation the caller sees a TVL_NONE value. Use the other
// overload to learn why a call failed.
tvlValue tvlItem::getDesiredValue() {
    tvlValue value{tvlTypeSize(TVL_NONE)};
    getDesiredValue(value);
    return value;
}
uint16_t tvlItem::getDesiredValueCount() {
    return forwardWithModule(uint16_t(0), [](tvlItemImp& i) { return i.getDesiredValueCount(); });
}
uint16_t tvlItem::getFeature(uint16_t position) {
    return forwardWithModule(uint16_t(0), [&](tvlItemImp& i) { return i.getFeature(position); });
}
tvlGroup& tvlItem::getGroup() {
    return *forward<tvlGroup*>(nullptr, [](tvlItemImp& i) { return i.getGroup(); });
}
TVLStatus tvlItem::getMax(tvlValue& value, uint32_t& token) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.getMax(value, token); });
}
TVLStatus tvlItem::getMin(tvlValue& value, uint32_t& token) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.getMin(value, token); });
}
double tvlItem::getPrecision() {
    return forward(0.0, [](tvlItemImp& i) { return i.getPrecision(); });
}
// The fallback is the largest 32-bit number, not 0 as in the other numeric getters.
uint32_t tvlItem::getReadInterval() {
    return forwardWithModule(0xFFFFFFFFu, [](tvlItemImp& i) { return i.getReadInterval(); });
}
// The item's lock is enough here, since setReadPriority also ends up holding it when it stores.
uint16_t tvlItem::getReadPriority() {
    return forward(uint16_t(0), [](tvlItemImp& i) { return i.getReadPriority(); });
}
uint16_t tvlItem::getSet() {
    return forward(uint16_t(0), [](tvlItemImp& i) { return i.getSet(); });
}
uint32_t tvlItem::getToken() {
    return forward(uint32_t(0), [](tvlItemImp& i) { return i.getToken(); });
}
tvlTypeSize tvlItem::getType() {
    return forward(tvlTypeSize(), [](tvlItemImp& i) { return i.getType(); });
}
uint16_t tvlItem::getUnits() {
    return forward(uint16_t(0), [](tvlItemImp& i) { return i.getUnits(); });
}
uint16_t tvlItem::getUnitsFamily() {
    return forward(uint16_t(0), [](tvlItemImp& i) { return i.getUnitsFamily(); });
}
uint16_t tvlItem::getUsage(uint16_t position) {
    return forwardWithModule(uint16_t(0), [&](tvlItemImp& i) { return i.getUsage(position); });
}
TVLStatus tvlItem::getValue(tvlValue& value) {
    // Decided under the item's lock but acted on after the block, because read must lock the
    // module before the item.
    short autoRead = 0;
    {
        tvlLock guard(*this);
        tvlGroup* group = imp_ != nullptr ? imp_->getGroup() : nullptr;
        tvlLocalGroup* local =
            group != nullptr && group->obj() != nullptr ? group->obj()->localImp() : nullptr;
        // Automatic reading is considered just for a local group whose internal count is zero;
        // otherwise autoRead stays 0 and the value comes from what is already held.
        if (local != nullptr && local->internalCount() == 0) {
            tvlConfig* config = tvlConfig::get();
            if (config != nullptr && config->obj() != nullptr && config->obj()->localImp())
                autoRead = config->obj()->localImp()->autoReadEnabled();
            tvlConfig::release(config);
        }
    }
    if (autoRead) {
        // A value that was ever read counts as fresh.
        const TVLStatus s = read(0xFFFFFFFFu);
        // A failed read ends the call with its own status, and value is left as the caller passed
        // it.
        if (s != TVL_NO_ERROR) return s;
    }
    // The locks were released after the read, so another thread may have changed the item before
    // this takes them again.
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.getValue(value); });
}
tvlValue tvlItem::getValue() {
    tvlValue value{tvlTypeSize(TVL_NONE)};
    getValue(value);
    return value;
}
short tvlItem::hasDesiredValue() {
    return forwardWithModule(short(0), [](tvlItemImp& i) { return i.hasDesiredValue(); });
}
short tvlItem::hasUsage(uint16_t usage) {
    return forwardWithModule(short(0), [&](tvlItemImp& i) { return i.hasUsage(usage); });
}
short tvlItem::hasValue() {
    return forwardWithModule(short(0), [](tvlItemImp& i) { return i.hasValue(); });
}
short tvlItem::inFeature(uint16_t feature) {
    return forwardWithModule(short(0), [&](tvlItemImp& i) { return i.inFeature(feature); });
}
uint16_t tvlItem::numDependencies() {
    return forward(uint16_t(0), [](tvlItemImp& i) { return i.numDependencies(); });
}
// Goes through the module's lock, as getFeature and inFeature do, whereas numDependencies needs
// the item's alone.
uint16_t tvlItem::numFeatures() {
    return forwardWithModule(uint16_t(0), [](tvlItemImp& i) { return i.numFeatures(); });
}
uint16_t tvlItem::numUsages() {
    return forwardWithModule(uint16_t(0), [](tvlItemImp& i) { return i.numUsages(); });
}
// Module, group and item stay locked until the implementation's read returns, so other threads
// that need them wait that long.
TVLStatus tvlItem::read(uint32_t maximumAge) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.read(maximumAge); });
}
TVLStatus tvlItem::resolveWriteDeps() {
    return forwardWithModule(TVL_MEM_ERR, [](tvlItemImp& i) { return i.resolveWriteDeps(); });
}
TVLStatus tvlItem::setDesiredValue(const tvlValue& value) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlItemImp& i) { return i.setDesiredValue(value); });
}
// The lambda's comma expression yields 0 because the helper must return some R; that result is
// discarded.
void tvlItem::setReadPriority(uint16_t priority) {
    // Under the module's lock, which the reads that collect by priority hold.
    forwardWithModule(0, [&](tvlItemImp& i) { return i.setReadPriority(priority), 0; });
}
TVLStatus tvlItem::write() {
    return forwardWithModule(TVL_MEM_ERR, [](tvlItemImp& i) { return i.write(); });
}
