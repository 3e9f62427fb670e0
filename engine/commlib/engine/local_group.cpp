// The in-process groups (see group_imp.h).
#include <algorithm>
#include <new>

#include "auto_read_thread.h"
#include "commlib/chain_executor.h"
#include "commlib/event.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_dla_check.h"
#include "commlib/module_file.h"
#include "commlib/module_imp.h"
#include "commlib/name_source.h"
#include "commlib/object_iterators.h"
#include "dependency_cycles.h"
#include "local_item_of.h"
#include "quelt/quelt.h"

tvlLocalGroup::tvlLocalGroup(tvlGroup* facade, tvlModule* module)
    : facade_(facade), module_(module) {}

tvlLocalGroup::~tvlLocalGroup() = default;

// Null when the module has no implementation yet or is not an in-process one; callers test for it.
tvlLocalModule* tvlLocalGroup::localModule() const {
    tvlModuleImp* imp = module_ != nullptr ? module_->obj() : nullptr;
    return imp != nullptr ? imp->localModule() : nullptr;
}

std::shared_ptr<tvlModuleSource> tvlLocalGroup::moduleSource() {
    tvlLocalModule* m = localModule();
    return m != nullptr ? m->source() : nullptr;
}

void tvlLocalGroup::initialise() {
    sync();
    // When the group is itself the module there is no owner to append it to, so only other groups
    // register with their module.
    if (status_ != TVL_NO_ERROR || moduleImp() != nullptr) return;
    tvlLocalModule* m = localModule();
    status_ = m != nullptr ? m->appendGroup(facade_) : TVL_MEM_ERR;
}

// Takes the group apart in a fixed order: the destroy event goes out first and the listeners are
// detached last, so they still hear what is posted in between.
void tvlLocalGroup::destroyContents() {
    post(tvlGroupEvDestroy());
    // The automatic reading uses this group, so its thread has to be gone before the items are.
    facade_->endAutoRead();
    beginInternal();
    // Keeps releaseItem from searching for dependency cycles while the table is being emptied;
    // every item goes here anyway.
    endingCycles_ = 1;
    while (items_.count() != 0) {
        // A new iterator for each pass, since ending one item can release others and change the
        // table under a running walk.
        tvlTableIterator<tvlLocalItem> walk(items_);
        tvlLocalItem* item = walk.first();
        // The extra reference keeps the count above zero during shutDown, so the explicit delete
        // below is the one that ends the item.
        item->addRef();
        item->shutDown();
        delete item->facade();  // leaves the table
    }
    endingCycles_ = 0;
    endInternal();
    items_.clear();
    visible_.clear();
    pending_.clear();
    if (moduleImp() == nullptr) {
        if (tvlLocalModule* m = localModule()) {
            tvlLock guard(*module_);
            m->unlinkGroup(facade_);
        }
    }
    detachListeners();
}

// A count, not a flag, because internal calls nest: getItemValue raises it to 1, addItem's lookup
// to 2, and the return to 1 still counts as internal.
void tvlLocalGroup::beginInternal() {
    tvlLock guard(*facade_);
    ++internal_;
}

void tvlLocalGroup::endInternal() {
    tvlLock guard(*facade_);
    --internal_;
}

tvlItemImp* tvlLocalGroup::createItemImp(tvlItem* facade, uint32_t token) {
    // A failed allocation leaves the item without an implementation; addItem notices it through
    // localOf and returns TVL_MEM_ERR.
    return new (std::nothrow) tvlGroupItem(facade, facade_, token);
}

TVLStatus tvlLocalGroup::insertItem(tvlLocalItem* item) {
    return items_.insert(item);
}

// Clears every place where the group keeps the item. Taking it out of pending_ matters during an
// add, whose loop would otherwise go on with a dead item.
void tvlLocalGroup::removeFromTable(tvlLocalItem* item) {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), item->facade()), pending_.end());
    visible_.erase(std::remove(visible_.begin(), visible_.end(), item->facade()), visible_.end());
    // Compares the pointer, not just the key, so an item that never got into the table cannot push
    // out another with the same key.
    if (items_.find(item->key()) == item) items_.remove(item->key());
}

std::vector<tvlLocalItem*> tvlLocalGroup::allItems() {
    std::vector<tvlLocalItem*> out;
    // Visible items come first, in their sorted order. The walk below adds just those with a user
    // count of 0, so no item is listed twice.
    for (tvlItem* item : visible_) out.push_back(localOf(item));
    tvlTableIterator<tvlLocalItem> walk(items_);
    for (tvlLocalItem* item = walk.first(); item != nullptr; item = walk.next())
        if (item->userCount() == 0) out.push_back(item);
    return out;
}

// ---- Adding and removing --------------------------------------------------------------------

TVLStatus tvlLocalGroup::addItem(uint32_t token, tvlItem** out) {
    // Searched as an internal call so that a hidden item, held only by a dependency, is found and
    // shared instead of made a second time.
    beginInternal();
    tvlItem* item = findItem(token);
    endInternal();
    tvlLocalItem* local = localOf(item);
    if (local != nullptr) {
        // Every successful add takes one reference, internal or not, and removeItem gives one
        // back.
        local->addRef();
    } else {
        item = new (std::nothrow) tvlItem(facade_, token);
        local = localOf(item);
        if (local == nullptr) {
            delete item;
            return TVL_MEM_ERR;
        }
        local->addRef();
        TVLStatus s = local->status();
        if (s != TVL_NO_ERROR) {
            local->release(1);
            delete item;
            return s;
        }
        pending_.push_back(item);
        // Only the add that finds the queue empty runs the loop; adds nested in it just queue
        // their item. If A depends on B, loading A's dependencies adds B, which queues and
        // returns, and the loop then takes B. Long chains so do not recurse.
        if (pending_.size() == 1) {
            // The outermost add resolves what the items it made depend on.
            while (!pending_.empty() && s == TVL_NO_ERROR) {
                tvlItem* next = pending_.front();
                s = localOf(next)->loadDependencies();
                // The front is compared again because loading may have removed items from the
                // queue, and erasing blindly could drop one not yet resolved.
                if (s == TVL_NO_ERROR && !pending_.empty() && pending_.front() == next)
                    pending_.erase(pending_.begin());
            }
            if (s != TVL_NO_ERROR) {
                pending_.clear();
                local->release(0);
                return s;
            }
        }
    }
    // Internal adds stop at the reference. Only a caller's add raises the user count, which is
    // what makes an item visible.
    if (internal_ == 0) {
        short first;
        {
            tvlLock guard(*item);
            local->setUserCount(uint16_t(local->userCount() + 1));
            first = local->userCount() == 1;
        }
        // Only the first user puts the item in the list and posts. Adding token 5 twice gives a
        // user count of 2, one list entry and one event, and takes two removals to undo.
        if (first) {
            const TVLStatus s = insertSorted(item);
            if (s != TVL_NO_ERROR) {
                // Undoes the count and the reference, so a failed insertion leaves no item that
                // counts as visible but is missing from the list.
                local->setUserCount(0);
                local->release(0);
                return s;
            }
            post(tvlGroupEvAddItem(token));
        }
    }
    if (out != nullptr) *out = item;
    return TVL_NO_ERROR;
}

// Undoes one addItem. A caller can remove only what callers added: a hidden item has a user count
// of 0 and yields TVL_NO_VAL.
TVLStatus tvlLocalGroup::removeItem(uint32_t token) {
    beginInternal();
    tvlItem* item = findItem(token);
    endInternal();
    tvlLocalItem* local = localOf(item);
    if (local == nullptr) return TVL_NO_VAL;
    if (internal_ == 0) {
        if (local->userCount() == 0) return TVL_NO_VAL;
        local->setUserCount(uint16_t(local->userCount() - 1));
        if (local->userCount() == 0) {
            // Leaves the list before the release below, which may destroy the item.
            visible_.erase(std::remove(visible_.begin(), visible_.end(), item), visible_.end());
            post(tvlGroupEvRemoveItem(token));
        }
    }
    releaseItem(local);
    return TVL_NO_ERROR;
}

// Gives back one reference and returns how many remained. Items that depend on each other keep
// each other's count above zero, so a remaining reference is the cue to look for a cycle nobody
// else reaches.
uint32_t tvlLocalGroup::releaseItem(tvlLocalItem* item) {
    const uint32_t n = item->release(0);
    // An item still being added may not have all its dependencies yet: its cycle, if any,
    // is checked at a later release.
    if (n != 0 && endingCycles_ == 0 && pending_.empty()) {
        // Ending a cycle releases further items through this method; the flag stops those releases
        // from starting a search of their own.
        endingCycles_ = 1;
        tvlEndUnreachableDependencyCycle(item, facade_);
        endingCycles_ = 0;
    }
    return n;
}

void tvlLocalGroup::clearItems() {
    // Only the caller's references go: an item the library holds as well stays, hidden.
    const std::vector<tvlItem*> items = std::exchange(visible_, {});
    // visible_ was emptied before the loop, so removeFromTable, called as items go, does not alter
    // the list being walked.
    for (tvlItem* item : items) {
        tvlLocalItem* local = localOf(item);
        const uint16_t users = local->userCount();
        local->setUserCount(0);
        // Each user stands for one reference: a user count of 3 takes up to three releases,
        // stopping early once the item has gone.
        for (uint16_t i = 0; i < users; ++i)
            if (releaseItem(local) == 0) break;
    }
    post(tvlGroupEvClearItems());
}

// Looks the item up by token and the group's own array token. A caller does not see an item with a
// user count of 0, while an internal call does.
tvlItem* tvlLocalGroup::findItem(uint32_t token) {
    tvlLocalItem* local = items_.find(tvlItemKey(token, getArrayToken()));
    if (local == nullptr) return nullptr;
    if (internal_ == 0) {
        tvlLock guard(*local->facade());
        if (local->userCount() == 0) return nullptr;
    }
    return local->facade();
}

tvlItem* tvlLocalGroup::item(uint16_t position) {
    return position < visible_.size() ? visible_[position] : nullptr;
}

uint16_t tvlLocalGroup::numItems() {
    return uint16_t(internal_ == 0 ? visible_.size() : items_.count());
}

// ---- Bulk additions -------------------------------------------------------------------------

template <class Next>
TVLStatus tvlLocalGroup::addEach(uint16_t count, Next next, uint16_t usage, bool withUsage) {
    // The module file may be closed by the next file the catalogue opens: take its tokens
    // and name first.
    const std::shared_ptr<tvlModuleSource> source = moduleSource();
    if (source == nullptr) return TVL_INV_TYPE;
    std::vector<uint32_t> tokens;
    // Collects the tokens first and adds afterwards; with withUsage false the usage argument is
    // ignored.
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t token = next(*source, i);
        if (!withUsage || source->tokenHasUsage(token, usage)) tokens.push_back(token);
    }
    const tvlString name = source->fileName();
    TVLStatus s = TVL_NO_ERROR;
    for (uint32_t token : tokens) {
        s = facade_->addItem(token, nullptr);
        // The token came from the module file itself, so an add that refuses it as invalid points
        // to the file, and the status is turned into TVL_FILE_FMT.
        if (s == TVL_INV_TKN) {
            tvlError("%s: File contains invalid token number [%lu]", name.at(0),
                     (unsigned long)token);
            s = TVL_FILE_FMT;
        }
        // Stops at the first failure; items added before it stay in the group.
        if (s != TVL_NO_ERROR) break;
    }
    return s;
}

TVLStatus tvlLocalGroup::addAllItems() {
    const std::shared_ptr<tvlModuleSource> source = moduleSource();
    // Tested here although addEach tests again, because the token count is asked of the source
    // before that call.
    if (source == nullptr) return TVL_INV_TYPE;
    const uint16_t array = getArrayToken();
    return addEach(
        source->numTokens(array),
        [array](tvlModuleSource& s, uint16_t i) { return s.tokenAt(i, array); }, 0, false);
}

TVLStatus tvlLocalGroup::addItemsOfFeature(uint16_t feature) {
    const std::shared_ptr<tvlModuleSource> source = moduleSource();
    if (source == nullptr) return TVL_INV_TYPE;
    return addEach(
        source->numFeatureTokens(feature),
        [feature](tvlModuleSource& s, uint16_t i) { return s.featureTokenAt(feature, i); }, 0,
        false);
}

TVLStatus tvlLocalGroup::addItemsOfFeatureWithUsage(uint16_t feature, uint16_t usage) {
    const std::shared_ptr<tvlModuleSource> source = moduleSource();
    if (source == nullptr) return TVL_INV_TYPE;
    return addEach(
        source->numFeatureTokens(feature),
        [feature](tvlModuleSource& s, uint16_t i) { return s.featureTokenAt(feature, i); }, usage,
        true);
}

TVLStatus tvlLocalGroup::addItemsWithUsage(uint16_t usage) {
    const std::shared_ptr<tvlModuleSource> source = moduleSource();
    if (source == nullptr) return TVL_INV_TYPE;
    return addEach(
        source->numUsageTokens(usage),
        [usage](tvlModuleSource& s, uint16_t i) { return s.usageTokenAt(usage, i); }, 0, false);
}

// ---- Order ----------------------------------------------------------------------------------

bool tvlLocalGroup::sortsAfter(tvlItem* a, tvlItem* b) {
    tvlLocalItem* la = localOf(a);
    tvlLocalItem* lb = localOf(b);
    if (byName_ && names_ != nullptr) {
        const uint16_t type =
            module_ != nullptr && module_->obj() != nullptr ? module_->obj()->getType() : 0;
        const short c = tvlValue::compare(names_->getTokenName(la->getToken(), type),
                                          names_->getTokenName(lb->getToken(), type));
        // Equal names give false in both directions, so an item goes behind those already listed
        // under the same name.
        return descending_ ? c < 0 : c > 0;
    }
    // By token, also when sorting by name lost its name source.
    return descending_ ? la->getToken() < lb->getToken() : la->getToken() > lb->getToken();
}

// Inserts before the first entry that sorts after the new one. Tokens 2, 5, 9 take 7 before the 9;
// descending, 9, 5, 2 take it before the 5.
TVLStatus tvlLocalGroup::insertSorted(tvlItem* item) {
    tvlLock guard(*facade_);
    auto at = std::find_if(visible_.begin(), visible_.end(),
                           [&](tvlItem* p) { return sortsAfter(p, item); });
    try {
        visible_.insert(at, item);
    } catch (const std::bad_alloc&) {
        return TVL_MEM_ERR;
    }
    return TVL_NO_ERROR;
}

// Rebuilds the visible list from the table under the new order. Asking for the order already set
// returns at once, without an event.
TVLStatus tvlLocalGroup::resort(short byName, short descending) {
    if (byName_ == byName && descending_ == descending) return TVL_NO_ERROR;
    byName_ = byName;
    descending_ = descending;
    visible_.clear();
    TVLStatus s = TVL_NO_ERROR;
    tvlTableIterator<tvlLocalItem> walk(items_);
    for (tvlLocalItem* item = walk.first(); item != nullptr && s == TVL_NO_ERROR;
         item = walk.next())
        if (item->userCount() > 0) s = insertSorted(item->facade());
    post(tvlGroupEvSortItems());
    return s;
}

TVLStatus tvlLocalGroup::sortItemsByToken(short descending) {
    return resort(0, descending);
}

TVLStatus tvlLocalGroup::sortItemsByName(uint16_t language, short descending) {
    if (byName_ && descending_ == descending && names_ != nullptr && names_->language() == language)
        return TVL_NO_ERROR;
    if (names_ == nullptr || names_->language() != language) {
        names_.reset(new (std::nothrow) tvlNameSource(language));
        if (names_ == nullptr) return TVL_MEM_ERR;
        const TVLStatus s = names_->verify();
        if (s != TVL_NO_ERROR) {
            // Without a name source sortsAfter falls back to tokens, so later insertions still
            // have an order.
            names_.reset();
            return s;
        }
    }
    return resort(1, descending);
}

// ---- Reading --------------------------------------------------------------------------------

TVLStatus tvlLocalGroup::checkReadDeps(uint16_t& count) {
    return checkOwnReadDeps(count);
}

// Adds up the counts of the visible items. An item answering TVL_INV_TKN is passed over, while any
// other error ends the pass.
TVLStatus tvlLocalGroup::checkOwnReadDeps(uint16_t& count) {
    TVLStatus r = TVL_NO_ERROR;
    uint16_t total = 0;
    // Walks a copy, because checking can read reference items and run code that changes visible_.
    for (tvlItem* item : std::vector<tvlItem*>(visible_)) {
        uint16_t n = 0;
        const TVLStatus s = item->checkReadDeps(n);
        if (s == TVL_NO_ERROR)
            total = uint16_t(total + n);
        else if (s != TVL_INV_TKN) {
            r = s;
            break;
        }
    }
    // Written on success only. After an error the event carries the count just as the caller
    // passed it in.
    if (r == TVL_NO_ERROR) count = total;
    post(tvlGroupEvCheckReadDeps(r, count));
    return r;
}

// The same sum for writing, but items of type TVL_NONE are left out, and total stays untouched on
// an error.
TVLStatus tvlLocalGroup::checkItemWriteDeps(uint16_t& total) {
    uint16_t sum = 0;
    for (tvlItem* item : std::vector<tvlItem*>(visible_)) {
        if (item->getType().type == TVL_NONE) continue;
        uint16_t n = 0;
        const TVLStatus s = item->checkWriteDeps(n);
        if (s == TVL_NO_ERROR)
            sum = uint16_t(sum + n);
        else if (s != TVL_INV_TKN)
            return s;
    }
    total = sum;
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalGroup::resolveItemWriteDeps() {
    // Also on a copy, since resolving one item may change the list.
    for (tvlItem* item : std::vector<tvlItem*>(visible_)) {
        if (item->getType().type == TVL_NONE) continue;
        // A read-only item has nothing to resolve, as it has nothing to check.
        const TVLStatus s = item->resolveWriteDeps();
        if (s != TVL_NO_ERROR && s != TVL_INV_TKN) return s;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalGroup::runRead(uint32_t maximumAge, uint16_t level) {
    tvlLocalModule* m = localModule();
    if (m == nullptr) return TVL_MEM_ERR;
    // The iterator's locks (groups, items) rank before the port's.
    tvlGroupIterator iterator(*facade_, 0, level);
    tvlModuleDLACheck context(m->port(), module_, m->getType(), m->localAddress(), m->getAddress(),
                              m->dlRecord());
    tvlChainExecutor executor(iterator, context);
    return executor.run(maximumAge, m->comIsEnabled());
}

// Dependencies are checked before anything is sent: if that fails, runRead is not called. The
// event is posted either way, with the final status.
TVLStatus tvlLocalGroup::read(uint32_t maximumAge, uint16_t level) {
    uint16_t count = 0;
    TVLStatus r = checkReadDeps(count);
    if (r == TVL_NO_ERROR) r = runRead(maximumAge, level);
    post(tvlGroupEvRead(r, maximumAge, level));
    return r;
}

// Fetches a single value without leaving a trace: the item is added as an internal call, so it
// stays hidden and no add or remove event is posted.
TVLStatus tvlLocalGroup::getItemValue(uint32_t token, tvlValue& value) {
    beginInternal();
    tvlItem* item = nullptr;
    TVLStatus s = facade_->addItem(token, &item);
    if (s == TVL_NO_ERROR) {
        // A value already held is used as it is, whatever its age; only an item without one is
        // read.
        if (!item->hasValue()) s = item->read(0xFFFFFFFFu);
        if (s == TVL_NO_ERROR) s = item->getValue(value);
        // Runs even after a failed read, to return the reference. Its own status counts only when
        // nothing failed earlier.
        const TVLStatus r = facade_->removeItem(token);
        if (s == TVL_NO_ERROR) s = r;
    }
    endInternal();
    return s;
}

void tvlLocalGroup::setReadPriorities(uint16_t priority) {
    // Ends when item() returns null for the first position past the list.
    for (uint16_t i = 0; tvlItem* item = facade_->item(i); ++i) item->setReadPriority(priority);
}

// ---- Automatic reading ----------------------------------------------------------------------

TVLStatus tvlLocalGroup::beginAutoRead(uint32_t interval, uint16_t levels) {
    // A group has one reading thread at most, so a running one is ended first, which also posts
    // its end event.
    facade_->endAutoRead();
    TVLStatus s = TVL_NO_ERROR;
    {
        tvlLock guard(autoReadLock_);
        autoRead_.reset(new (std::nothrow) tvlAutoReadThread(facade_, module_, interval, levels));
        if (autoRead_ == nullptr) {
            s = TVL_MEM_ERR;
        } else if (!autoRead_->start()) {
            // A thread that did not start is dropped, so that endAutoRead later finds none to stop
            // and posts no end event.
            autoRead_.reset();
            s = TVL_COMP_ERR;
        }
    }
    // Posted on failure too, with the status telling listeners whether reading began.
    post(tvlGroupEvBeginAutoRead(s, interval, levels));
    return s;
}

// The pointer is moved out under the lock, so of two callers at once only one gets the thread and
// posts the event; the other returns quietly.
void tvlLocalGroup::endAutoRead() {
    std::unique_ptr<tvlAutoReadThread> thread;
    {
        tvlLock guard(autoReadLock_);
        thread = std::move(autoRead_);
    }
    if (thread == nullptr) return;
    // The thread waits for no lock, so the caller may hold the group's and the module's.
    thread->stop();
    // Destroyed before the event goes out, so listeners hear of the end only once the thread
    // object is gone.
    thread.reset();
    post(tvlGroupEvEndAutoRead());
}
