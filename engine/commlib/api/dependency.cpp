// The dependency facade. Members that judge lock the guarded item's module and group first.
#include "commlib/dependency.h"

#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/dependency_imp.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"

tvlDependency::tvlDependency(tvlItem& item, uint32_t reference, TVLDepRule rule,
                             TVLComType comType) {
    tvlConfigImp* factory = nullptr;
    {
        tvlConfig* config = tvlConfig::get();
        if (config == nullptr) return;
        factory = config->obj();
        tvlConfig::release(config);
    }
    // Made without the configuration's lock, as an item is: the reference item it adds takes
    // the module's cache and the port in their own order.
    if (factory != nullptr)
        imp_ = factory->createDependency(this, &item, reference, rule, comType);
}

tvlDependency::~tvlDependency() {
    tvlLock guard(*this);
    delete imp_;
    imp_ = nullptr;
}

template <class R, class F>
R tvlDependency::forward(R none, F call) {
    tvlLock guard(*this);
    return imp_ != nullptr ? call(*imp_) : none;
}

template <class R, class F>
R tvlDependency::forwardWithModule(R none, F call) {
    tvlItem* item;
    {
        tvlLock guard(*this);
        if (imp_ == nullptr) return none;
        item = &imp_->getItem();
    }
    tvlItemImp* itemImp = item->obj();
    tvlGroup* group = itemImp != nullptr ? itemImp->getGroup() : nullptr;
    tvlModule* module =
        group != nullptr && group->obj() != nullptr ? group->obj()->getModule() : nullptr;
    // The module first: see the lock order of the module.
    if (module == nullptr) return forward(none, call);
    tvlLock moduleGuard(*module);
    // Then the item's group, which a judgement reaches and which ranks before the item and
    // its dependencies.
    tvlLock groupGuard(*group);
    return forward(none, call);
}

TVLStatus tvlDependency::check() {
    return forwardWithModule(TVL_MEM_ERR, [](tvlDependencyImp& i) { return i.check(); });
}
void tvlDependency::enforce() {
    forwardWithModule(0, [](tvlDependencyImp& i) { return i.enforce(), 0; });
}
TVLStatus tvlDependency::ignore(uint32_t key) {
    return forwardWithModule(TVL_MEM_ERR, [&](tvlDependencyImp& i) { return i.ignore(key); });
}
TVLBlocking tvlDependency::isBlocking() {
    return forward(TVL_BLK_UNKNOWN, [](tvlDependencyImp& i) { return i.isBlocking(); });
}
TVLDepRule tvlDependency::getRule() {
    return forward(TVL_DEP_TRUE, [](tvlDependencyImp& i) { return i.getRule(); });
}
TVLComType tvlDependency::getComType() {
    return forward(TVL_COM_READ, [](tvlDependencyImp& i) { return i.getComType(); });
}
uint32_t tvlDependency::getRefToken() {
    return forward(uint32_t(0), [](tvlDependencyImp& i) { return i.getRefToken(); });
}
tvlItem* tvlDependency::getRefItem() {
    return forward<tvlItem*>(nullptr, [](tvlDependencyImp& i) { return i.getRefItem(); });
}
tvlItem& tvlDependency::getItem() {
    return *forward<tvlItem*>(nullptr, [](tvlDependencyImp& i) { return &i.getItem(); });
}
