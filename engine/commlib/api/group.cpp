// The group facade. Members that reach the module's data lock the module before the group.
#include "commlib/group.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/group_imp.h"
#include "commlib/module.h"

// The implementation comes from the current configuration's createGroup. If there is no
// configuration, or it has no implementation, imp_ stays null; the group object still exists, and
// status members such as addItem then answer TVL_MEM_ERR.
tvlGroup::tvlGroup(tvlModule* module) {
    tvlGroupImp* imp = nullptr;
    {
        tvlLock guard(*this);
        tvlConfig* config = tvlConfig::get();
        // Leaves the constructor, not just the block, so init is skipped. Nothing was obtained
        // from get here, so there is nothing to release.
        if (config == nullptr) return;
        if (config->obj() != nullptr) imp = config->obj()->createGroup(this, module);
        // get left the configuration locked, so this release must run even when obj() was null and
        // no group was created.
        tvlConfig::release(config);
    }
    // The start-up posts to the module's listeners: no configuration lock is held then.
    init(imp);
}

tvlGroup::~tvlGroup() {
    cleanup();
}

// The first implementation wins: a null argument or a second call changes nothing. imp_ is set
// before initialise runs, so obj() already answers the implementation during the start-up.
void tvlGroup::init(tvlGroupImp* imp) {
    tvlLock guard(*this);
    if (imp_ != nullptr || imp == nullptr) return;
    imp_ = imp;
    imp_->initialise();
}

// Safe to repeat: imp_ becomes null at the end, so when a derived class has already cleaned up,
// the call from ~tvlGroup returns at once. The contents go first, while imp_ is still set.
void tvlGroup::cleanup() {
    tvlLock guard(*this);
    if (imp_ == nullptr) return;
    imp_->destroyContents();
    delete imp_;
    imp_ = nullptr;
}

// Runs `call` on the implementation with the group locked until the result is made; without an
// implementation, `call` is not run and `none` is the answer.
template <class R, class F>
R tvlGroup::forward(R none, F call) {
    tvlLock guard(*this);
    return imp_ != nullptr ? call(*imp_) : none;
}

// Works in two rounds, because the module must be locked before the group but is only known
// through the group. The first round fetches the module pointer and lets the group go; the second
// locks module, then group. imp_ may be cleared between the two, which is why the second round
// goes through forward and its fresh null check.
template <class R, class F>
R tvlGroup::forwardWithModule(R none, F call) {
    tvlModule* module;
    {
        tvlLock guard(*this);
        if (imp_ == nullptr) return none;
        // Only the module pointer leaves this block; keeping imp_ for later use would bypass the
        // second check.
        module = imp_->getModule();
    }
    // The module first: see the lock order of the module.
    if (module != nullptr && module != this) {
        // Held until forward has returned, so the whole of `call` runs under both locks.
        tvlLock moduleGuard(*module);
        return forward(none, call);
    }
    // Reached when the group has no module, or is the module itself and forward's own lock is the
    // one needed.
    return forward(none, call);
}

TVLStatus tvlGroup::addAllItems() {
    return forwardWithModule(TVL_MEM_ERR, [](tvlGroupImp& i) {
        // A group that is already in error reports that status and the operation is not tried. The
        // other adding members, getItemValue and read follow the same pattern.
        const TVLStatus s = i.groupStatus();
        return s != TVL_NO_ERROR ? s : i.addAllItems();
    });
}
// When the group's status is an error, the lambda returns before the implementation sees `item`,
// so the caller's pointer keeps its old content.
TVLStatus tvlGroup::addItem(uint32_t token, tvlItem** item) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) {
        const TVLStatus s = i.groupStatus();
        return s != TVL_NO_ERROR ? s : i.addItem(token, item);
    });
}
TVLStatus tvlGroup::addItemsOfFeature(uint16_t feature) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) {
        const TVLStatus s = i.groupStatus();
        return s != TVL_NO_ERROR ? s : i.addItemsOfFeature(feature);
    });
}
TVLStatus tvlGroup::addItemsOfFeatureWithUsage(uint16_t feature, uint16_t usage) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) {
        const TVLStatus s = i.groupStatus();
        return s != TVL_NO_ERROR ? s : i.addItemsOfFeatureWithUsage(feature, usage);
    });
}
TVLStatus tvlGroup::addItemsWithUsage(uint16_t usage) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) {
        const TVLStatus s = i.groupStatus();
        return s != TVL_NO_ERROR ? s : i.addItemsWithUsage(usage);
    });
}
TVLStatus tvlGroup::beginAutoRead(uint32_t interval, uint16_t levels) {
    tvlGroupImp* imp;
    {
        tvlLock guard(*this);
        // Only the pointer is copied under the lock; forward would keep the lock through the whole
        // call.
        imp = imp_;
    }
    // Without this group's lock: the new thread's first pass takes it.
    return imp != nullptr ? imp->beginAutoRead(interval, levels) : TVL_MEM_ERR;
}
// Has no groupStatus check, unlike read. Without an implementation, `count` is left as it was.
TVLStatus tvlGroup::checkReadDeps(uint16_t& count) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) { return i.checkReadDeps(count); });
}
void tvlGroup::clearItems() {
    // The comma expression gives the lambda an int result, since the forwarding templates must
    // return something; the 0 is discarded.
    forwardWithModule(0, [](tvlGroupImp& i) { return i.clearItems(), 0; });
}
void tvlGroup::endAutoRead() {
    forward(0, [](tvlGroupImp& i) { return i.endAutoRead(), 0; });
}
tvlItem* tvlGroup::findItem(uint32_t token) {
    // R is named explicitly because a bare nullptr would be deduced as its own type rather than as
    // tvlItem*.
    return forward<tvlItem*>(nullptr, [&](tvlGroupImp& i) { return i.findItem(token); });
}
uint16_t tvlGroup::getArrayToken() {
    return forward(uint16_t(0), [](tvlGroupImp& i) { return i.getArrayToken(); });
}
TVLStatus tvlGroup::getItemValue(uint32_t token, tvlValue& value) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) {
        const TVLStatus s = i.groupStatus();
        return s != TVL_NO_ERROR ? s : i.getItemValue(token, value);
    });
}
// Drops the status: if the read writes nothing, the caller gets the TVL_NONE value made here. Use
// the two-argument form to learn why.
tvlValue tvlGroup::getItemValue(uint32_t token) {
    tvlValue value{tvlTypeSize(TVL_NONE)};
    getItemValue(token, value);
    return value;
}
tvlModule& tvlGroup::getModule() {
    return *forward<tvlModule*>(nullptr, [](tvlGroupImp& i) { return i.getModule(); });
}
tvlItem* tvlGroup::item(uint16_t position) {
    return forward<tvlItem*>(nullptr, [&](tvlGroupImp& i) { return i.item(position); });
}
uint16_t tvlGroup::numItems() {
    return forward(uint16_t(0), [](tvlGroupImp& i) { return i.numItems(); });
}
TVLStatus tvlGroup::read(uint32_t maximumAge, uint16_t level) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) {
        const TVLStatus s = i.groupStatus();
        return s != TVL_NO_ERROR ? s : i.read(maximumAge, level);
    });
}
TVLStatus tvlGroup::removeItem(uint32_t token) {
    // Not guarded by groupStatus, so items can be removed from a group whose status is an error.
    return forwardWithModule(TVL_MEM_ERR, [&](tvlGroupImp& i) { return i.removeItem(token); });
}
void tvlGroup::setReadPriorities(uint16_t priority) {
    forward(0, [&](tvlGroupImp& i) { return i.setReadPriorities(priority), 0; });
}
TVLStatus tvlGroup::sortItemsByName(uint16_t language, short descending) {
    return forward(TVL_MEM_ERR,
                   [&](tvlGroupImp& i) { return i.sortItemsByName(language, descending); });
}
TVLStatus tvlGroup::sortItemsByToken(short descending) {
    return forward(TVL_MEM_ERR, [&](tvlGroupImp& i) { return i.sortItemsByToken(descending); });
}
