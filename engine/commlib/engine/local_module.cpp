// The in-process module (see module_imp.h).
//
// Lock order, the same for every object of a module: module -> group (or array) -> item ->
// dependency -> port -> port mutex; the configuration lock, then the data files' locks, and
// event sources come after all of them. A member that also locks its module takes the
// module's lock first: the group's facade locks the module before itself, the item's and the
// dependency's facades the module and then the item's group, so a group read and a module
// read (which walks the groups under the module's lock) never wait on each other. A module
// read holds its arrays from the start, as it walks them under the port's lock. Nothing that
// adds an item runs while a module file is locked: the operators that reference other tokens
// add them after the expressions are loaded. The system's lock ranks above its modules: a
// module reads its system's port without it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "caldata/ambrel.h"
#include "commlib/actual_item.h"
#include "commlib/array.h"
#include "commlib/array_imp.h"
#include "commlib/chain_executor.h"
#include "commlib/current_config.h"
#include "commlib/event.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_dla_check.h"
#include "commlib/module_imp.h"
#include "commlib/object_iterators.h"
#include "commlib/port.h"
#include "commlib/system.h"
#include "commlib/system_imp.h"

// Implements a module that is at once a group of its own items and the holder of further groups,
// arrays and a cache of shared entries. Items obtain entries through acquireActualItem and return
// them through releaseActualItem, so the contents have to go before the cache does. Module-wide
// reads and writes first check dependencies over the own items, the groups and the arrays, and
// then let an executor walk them over the port with the data-link settings kept in dl_. initialise
// has to run before ping can succeed on its local path, since it records the file information and
// adds the type item.
tvlLocalModule::tvlLocalModule(tvlModule* facade, tvlSystem* system, uint16_t type,
                               uint32_t address)
    : tvlLocalGroup(facade, facade),
      facade_(facade),
      system_(system),
      type_(type),
      address_(address) {
    session_.securityLevel = 0;
}

tvlLocalModule::~tvlLocalModule() {
    closeSecuredSession();
}

// ---- Start and end --------------------------------------------------------------------------

void tvlLocalModule::initialise() {
    sync();
    // An earlier failure is kept and stops the set-up.
    if (status_ != TVL_NO_ERROR) return;
    const std::shared_ptr<tvlModuleSource> src = source();
    if (src == nullptr) {
        status_ = TVL_FILE_FMT;
        return;
    }
    // A snapshot: ping later compares its file name with the one the configuration then gives.
    fileInfo_ = src->fileInfo();
    {
        // The block ends the configuration object's life before addItem runs, because the
        // configuration ranks after the module, group and item locks.
        tvlCurrentConfig config;
        if (config.local() != nullptr)
            password_ = config.local()->decryptPassword(fileInfo_.password);
    }
    beginInternal();
    // Failing to add the type item does not fail the module. The null pointer only makes the local
    // path of ping answer TVL_NOT_SUPPORTED.
    if (addItem(kModuleTypeToken, &typeItem_) != TVL_NO_ERROR) typeItem_ = nullptr;
    endInternal();
}

void tvlLocalModule::destroyContents() {
    // Posted first, while the contents still exist.
    post(tvlModuleEvDestroy());
    beginInternal();
    // Removed inside the same kind of internal bracket in which initialise added it.
    if (typeItem_ != nullptr) removeItem(kModuleTypeToken);
    typeItem_ = nullptr;
    endInternal();
    // Arrays, groups and the module's own items go before the cache, since their items hold
    // references to its entries and return them by looking them up there.
    clearArrays();
    clearGroups();
    tvlLocalGroup::destroyContents();
    // entries() is called again for the second loop, so entries that this one has ended are not in
    // the list to be deleted.
    for (tvlActualItem* e : entries()) e->releaseKept();
    // Nothing holds an entry any more; one still listed is freed with the module.
    for (tvlActualItem* e : entries()) delete e;
    // Leaves no pointer to a deleted entry in the table.
    cache_.clear();
}

tvlPort* tvlLocalModule::port() {
    tvlSystemImp* imp = system_ != nullptr ? system_->obj() : nullptr;
    return imp != nullptr ? imp->getPort() : nullptr;
}

uint32_t tvlLocalModule::localAddress() {
    tvlPort* p = port();
    return p != nullptr ? p->getLocalAddress(TVL_PROT_NONE) : 0;
}

// Asks the current configuration anew on each call, so two calls can give different sources; ping
// relies on that. The result is null when there is no local configuration.
std::shared_ptr<tvlModuleSource> tvlLocalModule::source() {
    tvlPort* p = port();
    // A module without a port counts as not being on the simulator.
    const short onSimulator = p != nullptr && p->getDosNum() == 23 ? 1 : 0;
    tvlCurrentConfig config;
    return config.local() != nullptr ? config.local()->moduleSourceFor(type_, onSimulator)
                                     : nullptr;
}

// ---- Cache ----------------------------------------------------------------------------------

std::vector<tvlActualItem*> tvlLocalModule::entries() {
    // Collects the pointers into a list of its own, because callers release or delete entries
    // while they loop, which can change cache_ under a live iterator.
    std::vector<tvlActualItem*> out;
    tvlTableIterator<tvlActualItem> walk(cache_);
    for (tvlActualItem* e = walk.first(); e != nullptr; e = walk.next()) out.push_back(e);
    return out;
}

// Hands out the one entry for a token and array, with a reference taken for the caller. On failure
// the caller's pointer is not written.
TVLStatus tvlLocalModule::acquireActualItem(uint32_t token, uint16_t array, tvlActualItem** entry) {
    tvlLock guard(*facade_);
    tvlActualItem* e = cache_.find(tvlItemKey(token, array));
    if (e != nullptr) {
        e->addRef();
        *entry = e;
        return TVL_NO_ERROR;
    }
    // An array's entry holds one element per position of the array.
    tvlArray* a = array != 0 ? findArray(array) : nullptr;
    // Array token 0 means no array. That case, and an array the module does not have, gets a
    // single element.
    const uint16_t count = a != nullptr ? a->obj()->getArraySize() : 1;
    e = new (std::nothrow) tvlActualItem(facade_, token, array, count);
    if (e == nullptr) return TVL_MEM_ERR;
    // Counted before the status is examined, so that the failure path can give the entry up with
    // an ordinary release.
    e->addRef();
    const TVLStatus s = e->status();
    if (s != TVL_NO_ERROR) {
        e->release(0);
        return s;
    }
    *entry = e;
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalModule::releaseActualItem(uint32_t token, uint16_t array) {
    tvlLock guard(*facade_);
    tvlActualItem* e = cache_.find(tvlItemKey(token, array));
    if (e == nullptr) return TVL_NO_VAL;
    // This may drop the last reference, so e is not used afterwards.
    e->release(0);
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalModule::insertEntry(tvlActualItem* entry) {
    tvlLock guard(*facade_);
    return cache_.insert(entry);
}

void tvlLocalModule::removeEntry(tvlActualItem* entry) {
    tvlLock guard(*facade_);
    // Compares the object as well as the key: an entry that never got into the table must not push
    // out another one stored under the same key.
    if (cache_.find(entry->key()) == entry) cache_.remove(entry->key());
}

// Application items are passed over here and in clearDesiredValues, so their desired values
// neither count as pending nor get cleared.
short tvlLocalModule::hasDesiredValues() {
    for (tvlActualItem* e : entries())
        if (!e->isAppItem() && e->desiredValueCount() != 0) return 1;
    return 0;
}

void tvlLocalModule::clearDesiredValues() {
    for (tvlActualItem* e : entries())
        if (!e->isAppItem())
            for (uint16_t i = 0; i < e->count(); ++i) e->clearDesiredValue(i);
}

// ---- Groups ---------------------------------------------------------------------------------

TVLStatus tvlLocalModule::appendGroup(tvlGroup* group) {
    // Turns an allocation failure into a status, in keeping with the other members; the event
    // follows only when the group is really in the list.
    try {
        groups_.push_back(group);
    } catch (const std::bad_alloc&) {
        return TVL_MEM_ERR;
    }
    post(tvlModuleEvAddGroup());
    return TVL_NO_ERROR;
}

void tvlLocalModule::unlinkGroup(tvlGroup* group) {
    groups_.erase(std::remove(groups_.begin(), groups_.end(), group), groups_.end());
}

// Creates the group but does not touch groups_ itself, which is the work of appendGroup. out may
// be null, and it is written only on success.
TVLStatus tvlLocalModule::addGroup(tvlGroup** out) {
    tvlGroup* g = new (std::nothrow) tvlGroup(facade_);
    if (g == nullptr || g->obj() == nullptr) {
        // Serves both failures, as deleting a null pointer does nothing.
        delete g;
        return TVL_MEM_ERR;
    }
    const TVLStatus s = g->obj()->groupStatus();
    if (s != TVL_NO_ERROR) {
        delete g;
        return s;
    }
    if (out != nullptr) *out = g;
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalModule::removeGroup(tvlGroup* group) {
    if (group == nullptr) return TVL_NO_VAL;
    post(tvlModuleEvRemoveGroup());
    auto at = std::find(groups_.begin(), groups_.end(), group);
    if (at == groups_.end()) return TVL_NO_VAL;
    // Taken out before the deletion, so the list never holds a dead group; an unlinkGroup call
    // during the destruction then simply finds nothing.
    groups_.erase(at);
    delete group;
    return TVL_NO_ERROR;
}

void tvlLocalModule::clearGroups() {
    // Starts from the front each time instead of iterating, since deleting a group may change the
    // list.
    while (!groups_.empty()) {
        tvlGroup* g = groups_.front();
        groups_.erase(groups_.begin());
        delete g;
    }
    post(tvlModuleEvClearGroups());
}

tvlGroup* tvlLocalModule::group(uint16_t position) {
    return position < groups_.size() ? groups_[position] : nullptr;
}

uint16_t tvlLocalModule::numGroups() {
    return uint16_t(groups_.size());
}

// ---- Arrays ---------------------------------------------------------------------------------

TVLStatus tvlLocalModule::insertArray(tvlArray* array) {
    const uint16_t token = array->obj()->groupFace()->getArrayToken();
    // After the last array of a lower or equal token: ascending order, equal ones as made.
    auto at = arrays_.begin();
    // With tokens 3, 5, 5, 9 a new 5 goes to position 3, just before the 9, and a new 2 stays at
    // the front.
    for (auto i = arrays_.begin(); i != arrays_.end(); ++i)
        if ((*i)->obj()->groupFace()->getArrayToken() <= token) at = i + 1;
    try {
        arrays_.insert(at, array);
    } catch (const std::bad_alloc&) {
        return TVL_MEM_ERR;
    }
    post(tvlModuleEvAddArray(token));
    return TVL_NO_ERROR;
}

void tvlLocalModule::unlinkArray(tvlArray* array) {
    arrays_.erase(std::remove(arrays_.begin(), arrays_.end(), array), arrays_.end());
}

// Keeps one array per token: asking again for an existing token returns the array already there
// and reports success.
TVLStatus tvlLocalModule::addArray(uint16_t arrayToken, tvlArray** out) {
    tvlArray* a = findArray(arrayToken);
    if (a == nullptr) {
        a = new (std::nothrow) tvlArray(facade_, arrayToken);
        if (a == nullptr || a->obj() == nullptr) {
            delete a;
            return TVL_MEM_ERR;
        }
        const TVLStatus s = a->obj()->groupFace()->groupStatus();
        if (s != TVL_NO_ERROR) {
            delete a;
            return s;
        }
    }
    if (out != nullptr) *out = a;
    return TVL_NO_ERROR;
}

TVLStatus tvlLocalModule::addAllArrays() {
    const std::shared_ptr<tvlModuleSource> s = source();
    if (s == nullptr) return TVL_INV_TYPE;
    TVLStatus r = TVL_NO_ERROR;
    const uint16_t n = s->numArrays();
    // Stops at the first failure; the arrays added until then remain.
    for (uint16_t i = 0; i < n && r == TVL_NO_ERROR; ++i) r = addArray(s->arrayAt(i), nullptr);
    return r;
}

TVLStatus tvlLocalModule::removeArray(uint16_t arrayToken) {
    tvlArray* a = findArray(arrayToken);
    if (a == nullptr) return TVL_NO_VAL;
    // Posted while the array still exists, and only if there is one for the token.
    post(tvlModuleEvRemoveArray(arrayToken));
    delete a;  // its destruction unlinks it
    return TVL_NO_ERROR;
}

void tvlLocalModule::clearArrays() {
    while (!arrays_.empty()) {
        tvlArray* a = arrays_.front();
        delete a;
        // An array that failed to unlink itself must not be deleted twice.
        if (!arrays_.empty() && arrays_.front() == a) arrays_.erase(arrays_.begin());
    }
    post(tvlModuleEvClearArrays());
}

tvlArray* tvlLocalModule::array(uint16_t position) {
    return position < arrays_.size() ? arrays_[position] : nullptr;
}

tvlArray* tvlLocalModule::findArray(uint16_t arrayToken) {
    for (tvlArray* a : arrays_)
        if (a->obj()->groupFace()->getArrayToken() == arrayToken) return a;
    return nullptr;
}

uint16_t tvlLocalModule::numArrays() {
    return uint16_t(arrays_.size());
}

// ---- Population -----------------------------------------------------------------------------

TVLStatus tvlLocalModule::populate() {
    TVLStatus s = addAllItems();
    // A missing source ends the work without an error here, leaving only the module's own items,
    // whereas addAllArrays reports TVL_INV_TYPE.
    if (const std::shared_ptr<tvlModuleSource> src = s == TVL_NO_ERROR ? source() : nullptr) {
        const uint16_t n = src->numArrays();
        for (uint16_t i = 0; i < n && s == TVL_NO_ERROR; ++i) {
            tvlArray* a = nullptr;
            // Gives back an array that already exists as well, so arrays added earlier are filled
            // too.
            s = addArray(src->arrayAt(i), &a);
            if (s == TVL_NO_ERROR) s = a->addAllItems();
        }
    }
    post(tvlModuleEvPopulate());
    return s;
}

void tvlLocalModule::depopulate() {
    // Goes in the order of destroyContents, but typeItem_ and the entries still in use stay, so
    // the module remains usable.
    clearArrays();
    clearGroups();
    clearItems();
    // Entries the module kept go; those its own hidden items still use stay with them.
    for (tvlActualItem* e : entries()) e->releaseKept();
    post(tvlModuleEvDepopulate());
}

// ---- Reading and writing --------------------------------------------------------------------

std::vector<tvlGroup*> tvlLocalModule::groupsThenArrays() const {
    // A copy, so the loops over it do not depend on groups_ and arrays_ staying unchanged. Arrays
    // are groups too, which lets one loop serve both.
    std::vector<tvlGroup*> all(groups_);
    all.insert(all.end(), arrays_.begin(), arrays_.end());
    return all;
}

// Adds up the blocking dependencies: 2 from the own items and 1 and 3 from two groups give 6. The
// first error ends the walk, and count is then not written.
TVLStatus tvlLocalModule::checkReadDeps(uint16_t& count) {
    uint16_t total = 0;
    uint16_t n = 0;
    TVLStatus r = checkOwnReadDeps(n);
    if (r == TVL_NO_ERROR) total = n;
    for (tvlGroup* g : groupsThenArrays()) {
        if (r != TVL_NO_ERROR) break;
        n = 0;
        r = g->checkReadDeps(n);
        if (r == TVL_NO_ERROR) total = uint16_t(total + n);
    }
    if (r == TVL_NO_ERROR) count = total;
    return r;
}

TVLStatus tvlLocalModule::read(uint32_t maximumAge, uint16_t level) {
    uint16_t count = 0;
    // Only an error stops the read. A nonzero count does not, unlike in write.
    TVLStatus r = checkReadDeps(count);
    if (r == TVL_NO_ERROR) {
        // The iterator's locks (groups, items) rank before the port's.
        tvlModuleIterator iterator(*facade_, 0, level);
        // Declared after the iterator and therefore destroyed before it, so the port side ends
        // while the groups and items are still held.
        tvlModuleDLACheck context(port(), facade_, type_, localAddress(), address_, dl_);
        tvlChainExecutor executor(iterator, context);
        r = executor.run(maximumAge, communication_);
    }
    post(tvlGroupEvRead(r, maximumAge, level));
    return r;
}

TVLStatus tvlLocalModule::checkWriteDeps(uint16_t& count) {
    uint16_t total = 0;
    uint16_t n = 0;
    TVLStatus r = checkItemWriteDeps(n);
    if (r == TVL_NO_ERROR) total = n;
    for (tvlGroup* g : groupsThenArrays()) {
        if (r != TVL_NO_ERROR) break;
        // Goes to the local implementation and not through the group's facade, so the group has to
        // be locked here.
        tvlLock guard(*g);
        n = 0;
        r = g->obj()->localImp()->checkItemWriteDeps(n);
        if (r == TVL_NO_ERROR) total = uint16_t(total + n);
    }
    if (r == TVL_NO_ERROR) count = total;
    // Posted on failure as well; count then still holds what the caller passed in.
    post(tvlModuleEvCheckWriteDeps(r, count));
    return r;
}

// Handles the module's own items first, then each group and array under its lock. After an error
// the rest is skipped, but what was already resolved is not undone.
TVLStatus tvlLocalModule::resolveWriteDeps() {
    TVLStatus r = resolveItemWriteDeps();
    for (tvlGroup* g : groupsThenArrays()) {
        if (r != TVL_NO_ERROR) break;
        tvlLock guard(*g);
        r = g->obj()->localImp()->resolveItemWriteDeps();
    }
    return r;
}

TVLStatus tvlLocalModule::write() {
    uint16_t count = 0;
    TVLStatus r = checkWriteDeps(count);
    if (r == TVL_NO_ERROR) {
        // A single blocking dependency anywhere in the module refuses the whole write before
        // anything is sent.
        if (count != 0) {
            r = TVL_DEP_BLK;
        } else {
            // The iterator's locks (groups, items) rank before the port's.
            tvlModuleIterator iterator(*facade_, 1, 0);
            tvlModuleDLACheck context(port(), facade_, type_, localAddress(), address_, dl_);
            tvlChainExecutor executor(iterator, context);
            r = executor.run(0, communication_);
        }
    }
    post(tvlModuleEvWrite(r));
    return r;
}

TVLStatus tvlLocalModule::setItemValue(uint32_t token, const tvlValue& value) {
    // write() below covers the whole module, so desired values already waiting elsewhere would go
    // out along with this one.
    if (hasDesiredValues()) return TVL_INV_CTX;
    tvlItem* item = nullptr;
    TVLStatus s = addItem(token, &item);
    if (s != TVL_NO_ERROR) return s;
    s = item->setDesiredValue(value);
    if (s == TVL_NO_ERROR) s = write();
    // Runs even when setting or writing failed, so the item added for this call does not stay
    // behind.
    const TVLStatus r = removeItem(token);
    // The error from setting or writing takes precedence; the result of the removal shows only
    // when those succeeded.
    return s != TVL_NO_ERROR ? s : r;
}

// ---- Switches -------------------------------------------------------------------------------

void tvlLocalModule::comDisable() {
    // Events mark real changes only, so switching to the present state does nothing. The flag
    // takes effect in read and write, which pass it to the executor.
    if (communication_ == 0) return;
    communication_ = 0;
    post(tvlModuleEvComDisable());
}
void tvlLocalModule::comEnable() {
    if (communication_ != 0) return;
    communication_ = 1;
    post(tvlModuleEvComEnable());
}
short tvlLocalModule::comIsEnabled() {
    return communication_;
}
void tvlLocalModule::depEnable() {
    if (dependencies_ != 0) return;
    dependencies_ = 1;
    post(tvlModuleEvDepEnable());
}
TVLStatus tvlLocalModule::depDisable(uint32_t key) {
    // Checked before the present state, so a wrong key is an error even if dependencies are
    // already off.
    if (key != TVL_DEP_OVERRIDE_KEY) return TVL_INV_KEY;
    if (dependencies_ != 0) {
        dependencies_ = 0;
        post(tvlModuleEvDepEnable());  // the one event both switches post
    }
    return TVL_NO_ERROR;
}
short tvlLocalModule::depIsEnabled() {
    return dependencies_;
}

// ---- Data-link settings ---------------------------------------------------------------------

void tvlLocalModule::setDLTimeout(uint16_t ms) {
    // Zero means no setting: the number is stored, but its flag is cleared. A timeout of 500
    // stores 500 and sets the flag.
    dl_.timeout = ms;
    if (ms != 0)
        dl_.flags |= tvlDLInfo::kTimeout;
    else
        dl_.flags &= uint16_t(~tvlDLInfo::kTimeout);
    post(tvlModuleEvDLConfigChange());
}
void tvlLocalModule::setDLTries(uint16_t tries) {
    // Follows the same rule as the timeout. Only the kTries bit changes, so the other settings in
    // flags survive.
    dl_.tries = tries;
    if (tries != 0)
        dl_.flags |= tvlDLInfo::kTries;
    else
        dl_.flags &= uint16_t(~tvlDLInfo::kTries);
    post(tvlModuleEvDLConfigChange());
}
uint16_t tvlLocalModule::getDLTimeout() {
    return dl_.timeout;
}
uint16_t tvlLocalModule::getDLTries() {
    return dl_.tries;
}

namespace {

// "major[.minor]": the leading decimal number, and the one after the first '.'.
tvlVersion parseVersion(const tvlValue& text) {
    // "12.5" gives 12 and 5. "7.3.9" gives 7 and 3, as the conversion stops at the second dot.
    // Without a dot the minor number keeps its default.
    const char* s = text.asText();
    tvlVersion v;
    if (s == nullptr) return v;
    v.major = uint16_t(std::strtoul(s, nullptr, 10));
    if (const char* dot = std::strchr(s, '.'))
        v.minor = uint16_t(std::strtoul(dot + 1, nullptr, 10));
    return v;
}

// Null text and a zero-length string both count as not given.
bool isEmpty(const tvlValue& text) {
    const char* s = text.asText();
    return s == nullptr || *s == '\0';
}

// Writes empty text for a version that is not set, which setDLAMinVersion in turn reads as not
// given. Numbers are printed plainly, so "4.05" comes back as "4.5".
void versionText(tvlValue& out, bool given, const tvlVersion& v) {
    out.reset();
    char text[24] = "";
    if (given)
        std::snprintf(text, sizeof text, "%lu.%lu", (unsigned long)v.major, (unsigned long)v.minor);
    out.setValue(text, 0xFFFF);
}

}  // namespace

void tvlLocalModule::setDLAMinVersion(const tvlValue& first, const tvlValue& second,
                                      const tvlValue& third) {
    // All three flags fall first, so an empty argument withdraws an earlier minimum. Its old
    // number stays in dl_ but no longer counts.
    dl_.flags &= uint16_t(~(tvlDLInfo::kThirdMinVersion | tvlDLInfo::kSecondMinVersion |
                            tvlDLInfo::kFirstMinVersion));
    if (!isEmpty(first)) {
        dl_.firstMinVersion = parseVersion(first);
        dl_.flags |= tvlDLInfo::kFirstMinVersion;
    }
    if (!isEmpty(second)) {
        dl_.secondMinVersion = parseVersion(second);
        dl_.flags |= tvlDLInfo::kSecondMinVersion;
    }
    if (!isEmpty(third)) {
        dl_.thirdMinVersion = parseVersion(third);
        dl_.flags |= tvlDLInfo::kThirdMinVersion;
    }
    post(tvlModuleEvDLConfigChange());
}

void tvlLocalModule::getDLAMinVersion(tvlValue& first, tvlValue& second, tvlValue& third) {
    // Built only to see the settings it arrives at from dl_, hence the zero addresses. The texts
    // describe those settings and not dl_ directly.
    tvlModuleDLACheck context(port(), facade_, type_, 0, 0, dl_);
    const tvlDLInfo& d = context.dl;
    versionText(first, d.flags & tvlDLInfo::kFirstMinVersion, d.firstMinVersion);
    versionText(second, d.flags & tvlDLInfo::kSecondMinVersion, d.secondMinVersion);
    versionText(third, d.flags & tvlDLInfo::kThirdMinVersion, d.thirdMinVersion);
}

// ---- Ping -----------------------------------------------------------------------------------

TVLStatus tvlLocalModule::ping() {
    // With a data server set, the type and file comparison below is skipped altogether.
    if (dataServer_ != nullptr) return pingDataServer();
    TVLStatus r = TVL_NOT_SUPPORTED;
    beginInternal();
    if (typeItem_ != nullptr) {
        // A maximum age of 0 is used so that the answer comes from the module and not from an
        // older value.
        r = typeItem_->read(0);
        if (r == TVL_NO_ERROR) {
            tvlValue v;
            r = typeItem_->getValue(v);
            // Answering is not enough: a module that reports another type number than type_ fails
            // with TVL_INV_TYPE.
            if (r == TVL_NO_ERROR && v.asUint16() != type_) r = TVL_INV_TYPE;
        }
    }
    // No path returns between beginInternal and here, which keeps the pair balanced.
    endInternal();
    if (r == TVL_NO_ERROR) {
        // The type alone does not show that the configuration now names another file for it, so
        // the file name is compared with the one recorded by initialise. A missing name counts as
        // empty, so two missing names match.
        const std::shared_ptr<tvlModuleSource> src = source();
        const char* now = src != nullptr ? src->fileInfo().fileName.at(0) : nullptr;
        const char* then = fileInfo_.fileName.at(0);
        if (src == nullptr ||
            std::strcmp(now != nullptr ? now : "", then != nullptr ? then : "") != 0)
            r = TVL_INV_TYPE;
    }
    return r;
}

// ---- Secured-session accessors --------------------------------------------

short tvlLocalModule::getIsDebugSession() {
    return session_.debugSession;
}
TVLStatus tvlLocalModule::getSecurityDomain(_SecurityDomainEnum*, uint16_t*) {
    return TVL_NO_VAL;
}
uint16_t tvlLocalModule::getSecurityLevel() {
    return session_.securityLevel;
}
TVLStatus tvlLocalModule::getPassword(_PasswordTypeEnum* type, char* buffer, uint16_t* size) {
    // The buffer needs at least 7 bytes: 6 for the password and one for the terminator added
    // below. The size handed back is 6, without the terminator.
    if (type != nullptr && buffer != nullptr && size != nullptr && *size > 6) {
        *type = session_.passwordType;
        std::memcpy(buffer, session_.password, 6);
        buffer[6] = '\0';
        *size = 6;
    }
    return TVL_NO_ERROR;
}
