// The chain iterators over cache entries, groups and modules (see object_iterators.h).
#include "commlib/object_iterators.h"

#include <algorithm>

#include "commlib/actual_item.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_imp.h"

tvlMARBELChain* tvlListChainIterator::firstChain() {
    at_ = 0;
    return at_ < chains_.size() ? chains_[at_] : nullptr;
}

tvlMARBELChain* tvlListChainIterator::nextChain() {
    return ++at_ < chains_.size() ? chains_[at_] : nullptr;
}

void tvlListChainIterator::hold(const tvlSynchBase& object) {
    locks_.push_back(std::make_unique<tvlLock>(object));
}

void tvlListChainIterator::add(tvlMARBELChain* chain) {
    if (chain != nullptr && std::find(chains_.begin(), chains_.end(), chain) == chains_.end())
        chains_.push_back(chain);
}

void tvlListChainIterator::collect(tvlLocalGroup& group, uint16_t level) {
    hold(*group.facade());
    // Writes take every item with a desired value, the library's hidden ones too; reads the
    // caller's items.
    std::vector<tvlLocalItem*> items;
    if (mode_ == 1) {
        items = group.allItems();
    } else {
        for (tvlItem* item : group.visibleItems()) items.push_back(item->obj()->localImp());
    }
    for (tvlLocalItem* item : items) {
        tvlLock guard(*item->facade());
        tvlActualItem* entry = item->entry();
        if (entry == nullptr) continue;
        if (mode_ == 1) {
            if (entry->desiredValueCount() != 0) add(entry->writeChain());
        } else if (entry->readChain() != nullptr && !item->readBlocked() &&
                   (item->getReadPriority() <= level || !entry->isReadComplete())) {
            add(entry->readChain());
        }
    }
}

tvlItemIterator::tvlItemIterator(tvlActualItem& entry, short mode) : tvlListChainIterator(mode) {
    add(mode == 1 ? static_cast<tvlMARBELChain*>(entry.writeChain()) : entry.readChain());
}

tvlGroupIterator::tvlGroupIterator(tvlGroup& group, short mode, uint16_t level)
    : tvlListChainIterator(mode) {
    if (tvlLocalGroup* local = group.obj() != nullptr ? group.obj()->localImp() : nullptr)
        collect(*local, level);
}

tvlModuleIterator::tvlModuleIterator(tvlModule& module, short mode, uint16_t level)
    : tvlListChainIterator(mode) {
    tvlLocalModule* local = module.obj() != nullptr ? module.obj()->localModule() : nullptr;
    if (local == nullptr) return;
    collect(*local, level);
    for (tvlGroup* group : std::vector<tvlGroup*>(local->groups()))
        if (tvlLocalGroup* g = group->obj() != nullptr ? group->obj()->localImp() : nullptr)
            collect(*g, level);
}
