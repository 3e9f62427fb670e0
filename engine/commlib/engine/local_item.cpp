// The in-process items (see item_imp.h).
#include <algorithm>
#include <new>
#include <utility>

#include "commlib/array_imp.h"
#include "commlib/dependency.h"
#include "commlib/dependency_imp.h"
#include "commlib/event.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_imp.h"
#include "local_item_of.h"

namespace {

// Makes an item work in the process by passing its calls on to an entry that its module caches per
// token and array, so that items with the same key share one set of data. The constructor takes
// the entry from the module and then joins the group's table; the destructor leaves the table
// first and gives the entry back last. loadDependencies builds the dependency list that the
// blocking checks in read and write consult and that getMin and getMax search. An item whose entry
// could not be had stays callable: the getters then return neutral defaults and the value
// operations an error.
tvlLocalModule* moduleOf(tvlGroup* group) {
    tvlModule* module =
        group != nullptr && group->obj() != nullptr ? group->obj()->getModule() : nullptr;
    tvlModuleImp* imp = module != nullptr ? module->obj() : nullptr;
    return imp != nullptr ? imp->localModule() : nullptr;
}

}  // namespace

// A constructor cannot return an error, so the outcome is left in status_. The reference count
// starts at one, for the creator.
tvlLocalItem::tvlLocalItem(tvlItem* facade, tvlGroup* group, uint32_t token, uint16_t array)
    : tvlItemImp(facade), tvlRefCount(1), group_(group), key_(token, array) {
    tvlLocalModule* module = moduleOf(group);
    tvlLocalGroup* local =
        group != nullptr && group->obj() != nullptr ? group->obj()->localImp() : nullptr;
    if (module == nullptr || local == nullptr) {
        status_ = TVL_MEM_ERR;
        return;
    }
    status_ = module->acquireActualItem(token, array, &entry_);
    // acquireActualItem writes no entry on failure; the null tells the destructor that there is
    // nothing to release.
    if (status_ != TVL_NO_ERROR) {
        entry_ = nullptr;
        return;
    }
    // Locked only after the entry is acquired, because acquireActualItem takes the module's lock
    // and that one must come before a group's.
    tvlLock guard(*group);
    status_ = local->insertItem(this);
}

tvlLocalItem::~tvlLocalItem() {
    if (group_ != nullptr && group_->obj() != nullptr && group_->obj()->localImp() != nullptr) {
        // The guard ends with this block, before releaseActualItem below takes the module's lock.
        // Holding it longer would reverse the lock order.
        tvlLock guard(*group_);
        group_->obj()->localImp()->removeFromTable(this);
    }
    if (entry_ != nullptr) {
        // The entry may outlive this item through other holders, so listeners still attached here
        // must come off. After shutDown the list is already empty.
        for (tvlListener* l : entryListeners_) entry_->removeListener(l);
        if (tvlLocalModule* module = moduleOf(group_))
            module->releaseActualItem(key_.token(), key_.array());
    }
}

// Gives up one reference and returns what is left. With a nonzero keep the item survives at count
// zero, and further calls then return 0 at the first line without deleting it.
uint32_t tvlLocalItem::release(short keep) {
    if (count() == 0) return 0;
    const uint32_t n = tvlRefCount::release(1);
    if (n == 0 && keep == 0) {
        shutDown();
        delete facade();  // deletes this
    }
    // n is a local copy, because no member may be touched once the facade has been deleted.
    return n;
}

void tvlLocalItem::shutDown() {
    // Posted before detachListeners, or nobody would be left to hear it.
    post(tvlItemEvDestroy());
    if (entry_ != nullptr)
        for (tvlListener* l : entryListeners_) entry_->removeListener(l);
    // Emptied so that the destructor does not take the same listeners off the entry a second time.
    entryListeners_.clear();
    deleteDependencies();
    detachListeners();
    dependenciesLoaded_ = 0;
}

// Moves the list out before deleting, so that code reached from a dependency's destructor finds
// dependencies_ empty instead of holding freed pointers.
void tvlLocalItem::deleteDependencies() {
    // Each removes its reference item again, which may end that item too.
    const std::vector<tvlDependency*> dependencies = std::exchange(dependencies_, {});
    for (tvlDependency* d : dependencies) delete d;
}

// Leaves out dependencies whose reference item is missing or not in-process, so the result can be
// shorter than the dependency list. An item referenced by two dependencies appears twice.
std::vector<tvlLocalItem*> tvlLocalItem::referencedItems() const {
    std::vector<tvlLocalItem*> out;
    for (tvlDependency* d : dependencies_) {
        tvlDependencyImp* imp = d->obj();
        tvlLocalDependency* local = imp != nullptr ? imp->localImp() : nullptr;
        if (tvlLocalItem* reference = local != nullptr ? localOf(local->getRefItem()) : nullptr)
            out.push_back(reference);
    }
    return out;
}

TVLStatus tvlLocalItem::loadDependencies() {
    // Once the list is complete, later calls return at once; shutDown resets the flag together
    // with the list.
    if (dependenciesLoaded_) return TVL_NO_ERROR;
    sync();
    if (entry_ == nullptr) return TVL_MEM_ERR;
    const TVLStatus s = entry_->loadChains();
    if (s != TVL_NO_ERROR) return s;
    if (entry_->moduleInfo().mask & tvlModuleTokenInfo::kItemFlag) entry_->keep();
    // Copied: adding a reference item may read other records of the module file.
    const std::vector<tvlDependencyDescriptor> descriptors = entry_->moduleInfo().dependencies;
    for (const tvlDependencyDescriptor& d : descriptors) {
        tvlDependency* dependency = new (std::nothrow) tvlDependency(
            *facade(), d.reference, TVLDepRule(d.rule), TVLComType(d.comType));
        if (dependency == nullptr) return TVL_MEM_ERR;
        tvlDependencyImp* imp = dependency->obj();
        const TVLStatus status =
            imp == nullptr || imp->localImp() == nullptr ? TVL_MEM_ERR : imp->localImp()->status();
        if (status != TVL_NO_ERROR) {
            // The failed dependency is not in dependencies_ yet, so deleteDependencies would not
            // reach it.
            delete dependency;
            return status;
        }
        dependencies_.push_back(dependency);
    }
    dependenciesLoaded_ = 1;
    return TVL_NO_ERROR;
}

// Registers the listener twice: with the item for its own events, and with the shared entry.
// entryListeners_ remembers which ones this item attached and holds each once, so adding the same
// listener again does not attach it to the entry twice.
TVLStatus tvlLocalItem::addListener(tvlListener* listener) {
    const TVLStatus s = tvlEventSource::addListener(listener);
    if (s == TVL_NO_ERROR && entry_ != nullptr &&
        std::find(entryListeners_.begin(), entryListeners_.end(), listener) ==
            entryListeners_.end()) {
        entry_->addListener(listener);
        entryListeners_.push_back(listener);
    }
    return s;
}

TVLStatus tvlLocalItem::removeListener(tvlListener* listener) {
    auto at = std::find(entryListeners_.begin(), entryListeners_.end(), listener);
    if (at != entryListeners_.end()) {
        // entry_ needs no null check: a listener gets into the list only while there is an entry.
        entry_->removeListener(listener);
        entryListeners_.erase(at);
    }
    return tvlEventSource::removeListener(listener);
}

// ---- Description ----------------------------------------------------------------------------

short tvlLocalItem::canRead() {
    return entry_ != nullptr && (entry_->moduleInfo().mask & tvlModuleTokenInfo::kReadExp) ? 1 : 0;
}
short tvlLocalItem::canWrite() {
    return entry_ != nullptr && (entry_->moduleInfo().mask & tvlModuleTokenInfo::kWriteExp) ? 1 : 0;
}
short tvlLocalItem::getDecimal() {
    // The cast through int8_t restores the sign: a stored 255 comes out as -1.
    return entry_ != nullptr ? short(int8_t(entry_->tokenInfo().decimalPlaces)) : 0;
}
uint16_t tvlLocalItem::getSet() {
    return entry_ != nullptr ? entry_->tokenInfo().valueSet : 0;
}
uint16_t tvlLocalItem::getUnits() {
    return entry_ != nullptr ? entry_->tokenInfo().units : 0;
}
uint16_t tvlLocalItem::getUnitsFamily() {
    return entry_ != nullptr ? entry_->tokenInfo().unitsFamily : 0;
}
tvlTypeSize tvlLocalItem::getType() {
    return entry_ != nullptr ? entry_->tokenInfo().type : tvlTypeSize();
}
double tvlLocalItem::getPrecision() {
    return entry_ != nullptr ? double(entry_->moduleInfo().precision) : 0.0;
}
// Counts the descriptors in the module file's record, not the loaded objects. It can therefore be
// 3 while dependency(0) is still null because loadDependencies has not run.
uint16_t tvlLocalItem::numDependencies() {
    return entry_ != nullptr ? uint16_t(entry_->moduleInfo().dependencies.size()) : 0;
}
tvlDependency* tvlLocalItem::dependency(uint16_t position) {
    return position < dependencies_.size() ? dependencies_[position] : nullptr;
}
uint16_t tvlLocalItem::numFeatures() {
    return entry_ != nullptr ? uint16_t(entry_->features().size()) : 0;
}
uint16_t tvlLocalItem::getFeature(uint16_t position) {
    if (entry_ == nullptr) return 0;
    const std::vector<uint16_t>& f = entry_->features();
    // A position past the end gives 0, the same answer as for an item without an entry.
    return position < f.size() ? f[position] : 0;
}
short tvlLocalItem::inFeature(uint16_t feature) {
    return entry_ != nullptr ? entry_->inFeature(feature) : 0;
}
uint16_t tvlLocalItem::numUsages() {
    return entry_ != nullptr ? uint16_t(entry_->usages().size()) : 0;
}
uint16_t tvlLocalItem::getUsage(uint16_t position) {
    if (entry_ == nullptr) return 0;
    const std::vector<uint16_t>& u = entry_->usages();
    return position < u.size() ? u[position] : 0;
}
short tvlLocalItem::hasUsage(uint16_t usage) {
    return entry_ != nullptr ? entry_->hasUsage(usage) : 0;
}
uint32_t tvlLocalItem::getReadInterval() {
    // Without an entry the answer is the largest 32-bit value, not 0 as in the neighbouring
    // getters.
    return entry_ != nullptr ? entry_->readInterval() : 0xFFFFFFFFu;
}
uint16_t tvlLocalItem::getDesiredValueCount() {
    return entry_ != nullptr ? entry_->desiredValueCount() : 0;
}

// ---- Values ---------------------------------------------------------------------------------

TVLStatus tvlLocalItem::clearDesiredValue() {
    // element() selects the position within the shared entry. For an array item it is the array's
    // current linear index, so the same item reaches another value when the index moves.
    return entry_ != nullptr ? entry_->clearDesiredValue(element()) : TVL_INV_TKN;
}
TVLStatus tvlLocalItem::getDesiredValue(tvlValue& value) {
    return entry_ != nullptr ? entry_->getDesiredValue(value, element()) : TVL_INV_TKN;
}
TVLStatus tvlLocalItem::setDesiredValue(const tvlValue& value) {
    return entry_ != nullptr ? entry_->setDesiredValue(value, element()) : TVL_INV_TKN;
}
short tvlLocalItem::hasDesiredValue() {
    return entry_ != nullptr ? entry_->hasDesiredValue(element()) : 0;
}
short tvlLocalItem::hasValue() {
    return entry_ != nullptr ? entry_->hasValue(element()) : 0;
}
TVLStatus tvlLocalItem::getValue(tvlValue& value) {
    // Set by the last successful dependency check. It hides a value the entry may still hold, so
    // hasValue can answer yes while this returns TVL_DEP_BLK.
    if (readBlocked_) return TVL_DEP_BLK;
    return entry_ != nullptr ? entry_->getValue(value, element()) : TVL_INV_TKN;
}

// ---- Operations -----------------------------------------------------------------------------

TVLStatus tvlLocalItem::checkReadDeps(uint16_t& count) {
    const TVLStatus r = entry_ != nullptr ? entry_->checkReadDeps(count, dependencies_) : TVL_INV_TKN;
    // A failed check says nothing about blocking, so the previous state stays.
    if (r == TVL_NO_ERROR) readBlocked_ = count != 0 ? 1 : 0;
    post(tvlItemEvCheckReadDeps(r, count));
    return r;
}

TVLStatus tvlLocalItem::checkWriteDeps(uint16_t& count) {
    const TVLStatus r = entry_ != nullptr ? entry_->checkWriteDeps(count, dependencies_) : TVL_INV_TKN;
    post(tvlItemEvCheckWriteDeps(r, count));
    return r;
}

TVLStatus tvlLocalItem::read(uint32_t maximumAge) {
    uint16_t n = 0;
    // The first argument selects the direction: 0 for read here, 1 in write.
    TVLStatus r = entry_ != nullptr ? entry_->countBlockingDeps(0, n, dependencies_) : TVL_INV_TKN;
    if (r == TVL_NO_ERROR) {
        readBlocked_ = n != 0 ? 1 : 0;
        // With two blocking dependencies n is 2 and the entry is not read at all; the event below
        // still reports TVL_DEP_BLK.
        r = n != 0 ? TVL_DEP_BLK : entry_->read(maximumAge);
    }
    post(tvlItemEvRead(r, maximumAge));
    return r;
}

TVLStatus tvlLocalItem::write() {
    uint16_t n = 0;
    TVLStatus r = entry_ != nullptr ? entry_->countBlockingDeps(1, n, dependencies_) : TVL_INV_TKN;
    // Refused in the same way as a read, but readBlocked_ is left alone, as it concerns reading
    // only.
    if (r == TVL_NO_ERROR) r = n != 0 ? TVL_DEP_BLK : entry_->write();
    post(tvlItemEvWrite(r));
    return r;
}

TVLStatus tvlLocalItem::resolveWriteDeps() {
    return entry_ != nullptr ? entry_->resolveWriteDeps(dependencies_) : TVL_INV_TKN;
}

void tvlLocalItem::setReadPriority(uint16_t priority) {
    priority_ = priority;
    post(tvlItemEvPriorityChange(priority));
}

// Finds the tightest bound among the dependencies of one rule. With lower bounds 10, 25 and 25 it
// returns 25 and the token of the second item.
TVLStatus tvlLocalItem::extremeOf(TVLDepRule rule, tvlValue& value, uint32_t& token) {
    tvlValue best;
    tvlItem* from = nullptr;
    for (tvlDependency* d : dependencies_) {
        if (d->getRule() != rule) continue;
        tvlItem* reference = d->getRefItem();
        if (reference == nullptr) continue;
        tvlValue v;
        // A desired value goes before the module's value, so the bound follows what is about to be
        // written.
        if (reference->hasDesiredValue()) {
            if (reference->getDesiredValue(v) != TVL_NO_ERROR) continue;
        } else {
            // Always from the module; a reference that still has no value gives no bound.
            reference->read(0);
            // The status of the read is not used; having a value afterwards is what counts.
            if (!reference->hasValue()) continue;
            tvlLock guard(*reference);
            if (reference->obj()->getValue(v) != TVL_NO_ERROR) continue;
        }
        // The greatest minimum, the least maximum; the first of equal values stays.
        const short c = from == nullptr ? 0 : tvlValue::compare(v, best);
        // The first usable reference is taken without a comparison, as best holds nothing yet.
        if (from == nullptr || (rule == TVL_DEP_LOWER ? c > 0 : c < 0)) {
            best = v;
            from = reference;
        }
    }
    // Without any bound the caller gets a short 0 along with TVL_NO_VAL, and token is not written.
    if (from == nullptr) {
        value.reset();
        value.setValue(tvlValue(short(0)));
        return TVL_NO_VAL;
    }
    value = best;
    token = from->getToken();
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalItem::getMin(tvlValue& value, uint32_t& token) {
    return extremeOf(TVL_DEP_LOWER, value, token);
}
TVLStatus tvlLocalItem::getMax(tvlValue& value, uint32_t& token) {
    return extremeOf(TVL_DEP_UPPER, value, token);
}

// Follows the array's index at the moment of the call; outside an array it falls back to position
// 0.
uint16_t tvlArrayItem::element() {
    tvlGroupImp* imp = getGroup() != nullptr ? getGroup()->obj() : nullptr;
    tvlArrayImp* array = imp != nullptr ? imp->arrayImp() : nullptr;
    return array != nullptr ? array->getLinearIndex() : 0;
}
