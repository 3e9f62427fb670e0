// The chain iterators over cache entries, groups and modules (see object_iterators.h).
#include "commlib/object_iterators.h"

#include <algorithm>

#include "commlib/actual_item.h"
#include "commlib/array.h"
#include "commlib/array_imp.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_imp.h"

// Walks the chains to be read or written for one item, a group or a whole module, and steps
// through array positions. The constructors gather chains without duplicates; mode 1 means
// writing, any other mode reading. A caller runs through firstChain and nextChain, with
// firstPosition and nextPosition moving the array in use. The module iterator starts with the
// module and its groups, then nextArray moves on one array at a time until it returns 0. Locks
// taken by hold are kept in locks_, while the array in use has its own lock, given up here after
// its position is restored.
tvlListChainIterator::~tvlListChainIterator() {
    useArray(nullptr);
}

void tvlListChainIterator::useArray(tvlLocalArray* array) {
    // The position goes back while the array is still held.
    if (array_ != nullptr) array_->setLinearIndex(savedLinearIndex_);
    arrayLock_.reset();
    array_ = array;
    if (array == nullptr) return;
    // The lock comes before the index is read, so the saved position is one no other thread is in
    // the middle of changing.
    arrayLock_ = std::make_unique<tvlLock>(*array->facade());
    savedLinearIndex_ = array->getLinearIndex();
}

void tvlListChainIterator::clearChains() {
    chains_.clear();
    at_ = 0;
}

// Without an array there is exactly one position: this returns 1 and nextPosition returns 0, so
// the same loop serves plain items. With an array, writing starts at linear index 0 and steps
// through every index, while reading visits only the used positions.
short tvlListChainIterator::firstPosition() {
    if (array_ == nullptr) return 1;
    const TVLStatus s = mode_ == 1 ? array_->setLinearIndex(0) : array_->firstUsedPosition();
    return s == TVL_NO_ERROR ? 1 : 0;
}

short tvlListChainIterator::nextPosition() {
    if (array_ == nullptr) return 0;
    const TVLStatus s = mode_ == 1 ? array_->nextLinearIndex() : array_->nextUsedPosition();
    return s == TVL_NO_ERROR ? 1 : 0;
}

TVLStatus tvlListChainIterator::prepareArrayRead(uint32_t maxAge) {
    return array_ != nullptr ? array_->refreshMaxIndex(maxAge) : TVL_NO_ERROR;
}

uint16_t tvlListChainIterator::linearIndex() {
    return array_ != nullptr ? array_->getLinearIndex() : 0;
}

uint32_t tvlListChainIterator::arrayToken() {
    return array_ != nullptr ? array_->getArrayToken() : 0;
}

tvlMARBELChain* tvlListChainIterator::firstChain() {
    at_ = 0;
    return at_ < chains_.size() ? chains_[at_] : nullptr;
}

// at_ may run past the end; the bound check then keeps answering null until firstChain resets it.
tvlMARBELChain* tvlListChainIterator::nextChain() {
    return ++at_ < chains_.size() ? chains_[at_] : nullptr;
}

void tvlListChainIterator::hold(const tvlSynchBase& object) {
    locks_.push_back(std::make_unique<tvlLock>(object));
}

// Items can share a chain, and it must be transferred once only. The first occurrence sets its
// place in the order.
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
    // Without the items' own locks: what is read here changes only under the module's lock,
    // which the iterator holds, and a restart collects again under the port's lock, which
    // ranks after the items'.
    for (tvlLocalItem* item : items) {
        tvlActualItem* entry = item->entry();
        if (entry == nullptr) continue;
        // A write needs a pending desired value. A read needs an unblocked item whose priority is
        // within the level or whose entry is not yet complete: at level 2 an item of priority 5 is
        // read only until its entry has been read in full.
        if (mode_ == 1) {
            if (entry->desiredValueCount() != 0) add(entry->writeChain());
        } else if (entry->readChain() != nullptr && !item->readBlocked() &&
                   (item->getReadPriority() <= level || !entry->isReadComplete())) {
            add(entry->readChain());
        }
    }
}

// Holds at most one chain, the entry's own. An array number of 0 means the entry belongs to no
// array, and the iterator then has a single position.
tvlItemIterator::tvlItemIterator(tvlActualItem& entry, short mode) : tvlListChainIterator(mode) {
    tvlModuleImp* module = entry.module() != nullptr ? entry.module()->obj() : nullptr;
    tvlLocalModule* local = module != nullptr ? module->localModule() : nullptr;
    tvlArray* array = local != nullptr && entry.array() != 0 ? local->findArray(entry.array()) : nullptr;
    if (array != nullptr && array->obj() != nullptr) useArray(array->obj()->localArray());
    add(mode == 1 ? static_cast<tvlMARBELChain*>(entry.writeChain()) : entry.readChain());
}

tvlGroupIterator::tvlGroupIterator(tvlGroup& group, short mode, uint16_t level)
    : tvlListChainIterator(mode) {
    tvlLocalGroup* local = group.obj() != nullptr ? group.obj()->localImp() : nullptr;
    if (local == nullptr) return;
    collect(*local, level);
    if (tvlArrayImp* array = group.obj()->arrayImp()) useArray(array->localArray());
}

tvlModuleIterator::tvlModuleIterator(tvlModule& module, short mode, uint16_t level)
    : tvlListChainIterator(mode), level_(level) {
    module_ = module.obj() != nullptr ? module.obj()->localModule() : nullptr;
    if (module_ == nullptr) return;
    collectModule();
    // The arrays are walked later, under the port's lock, which ranks after theirs: they are
    // held from the start.
    for (tvlArray* array : module_->arrays()) hold(*array);
}

void tvlModuleIterator::collectModule() {
    collect(*module_, level_);
    // The list of groups is copied, so the loop does not depend on the module's list staying
    // unchanged while it collects.
    for (tvlGroup* group : std::vector<tvlGroup*>(module_->groups()))
        if (tvlLocalGroup* g = group->obj() != nullptr ? group->obj()->localImp() : nullptr)
            collect(*g, level_);
}

// Goes back to the module and its groups, with the arrays still to come. The chains are collected
// afresh, because desired values and completeness may have changed since the last pass. It returns
// 1 even if nothing was collected.
short tvlModuleIterator::restart() {
    useArray(nullptr);
    clearChains();
    nextArray_ = 0;
    if (module_ != nullptr) collectModule();
    return 1;
}

short tvlModuleIterator::nextArray() {
    useArray(nullptr);
    clearChains();
    if (module_ == nullptr || nextArray_ >= module_->arrays().size()) return 0;
    tvlArray* array = module_->arrays()[nextArray_++];
    tvlLocalArray* local = array->obj() != nullptr ? array->obj()->localArray() : nullptr;
    // nextArray_ has already moved on, so the recursion skips this array and ends at the last one.
    if (local == nullptr) return nextArray();
    collect(*local, level_);
    useArray(local);
    return 1;
}
