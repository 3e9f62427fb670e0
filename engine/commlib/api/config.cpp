// The configuration facade and the current configuration.
#include "commlib/config.h"

#include <type_traits>

#include "commlib/config_imp.h"
#include "commlib/config_list.h"
#include "commlib/local_config.h"
#include "commlib/platform.h"

// A member of a configuration without implementation answers TVL_MEM_ERR, 0, null or an
// empty value.
template <class F>
auto tvlConfig::forward(F call) {
    using Result = decltype(call(*imp_));
    // The lock covers both the test and the call, because the destructor clears imp_ under this
    // same lock. It is given up on return, so nothing protects a returned pointer afterwards.
    tvlLock guard(*this);
    if (imp_ == nullptr) {
        // Result is the lambda's exact return type, so the choice falls at compile time. A status
        // needs its own branch, as Result() would be the status of value 0 instead of TVL_MEM_ERR.
        // A void call takes the other branch, where return Result() is valid and does nothing.
        if constexpr (std::is_same_v<Result, TVLStatus>)
            return TVL_MEM_ERR;
        else
            return Result();
    }
    return call(*imp_);
}

// Construction holds the configuration lock, then this object's: the new configuration
// joins the list before its implementation is stored, and get takes the locks in that order.
tvlConfig::tvlConfig(const tvlValue& directory) {
    tvlLock list(tvlConfigList::lock());
    tvlLock guard(*this);
    // The copy leaves the caller's value untouched and lives until the constructor ends, past both
    // the creation of the implementation and open.
    tvlValue text(directory);
    // With nothrow a failed allocation gives null, not an exception. The constructor reports
    // nothing itself; callers learn of the failure from verify, which then answers TVL_MEM_ERR.
    auto* imp = new (std::nothrow) tvlLocalConfig(this, text.asText());
    if (imp == nullptr) return;
    // Stored before open runs, so that anything open calls back through this object already finds
    // the implementation.
    imp_ = imp;
    imp_->open();
}

// The base is built afresh, not copied: the new configuration has a lock of its own and shares
// none with the other.
tvlConfig::tvlConfig(const tvlConfig& other) : tvlSynchronous() {
    tvlLock list(tvlConfigList::lock());
    tvlLock guard(*this);
    // The other's imp_ is read without the other's lock. The list lock suffices, since
    // constructors set imp_ and the destructor deletes it only while holding that lock.
    if (other.imp_ == nullptr) return;
    imp_ = other.imp_->clone(this);
    // A clone is opened here just as a new implementation is; a clone that failed leaves this
    // object without one.
    if (imp_ != nullptr) imp_->open();
}

tvlConfig::~tvlConfig() {
    // The service thread first, holding nothing: its pass under way may wait for our locks.
    if (imp_ != nullptr) imp_->svcThreadDestroy();
    // Another thread that obtained this configuration from get holds this lock until release, so
    // the destruction waits here for it. Taking the object's lock first could deadlock with get,
    // which takes the list lock first.
    tvlLock list(tvlConfigList::lock());
    tvlLock guard(*this);
    if (imp_ != nullptr) {
        // Closed while imp_ is still set and both locks are held, then deleted and cleared. The
        // guards unlock at the end of this body, before the base that holds the object's lock is
        // destroyed.
        imp_->close();
        delete imp_;
        imp_ = nullptr;
    }
}

// Returns the current configuration with the list lock and its own lock still held, so that no
// other thread can destroy it. Each non-null result needs one release on the same thread; null
// leaves nothing locked.
tvlConfig* tvlConfig::get() {
    const tvlSynchronous& lock = tvlConfigList::lock();
    tvlLock guard(lock);
    // The pointer stays valid after the look-up because the destructor needs the list lock, which
    // the guard holds.
    tvlConfig* config = tvlConfigList::current(tvlProcessId(), tvlThreadId());
    if (config == nullptr) return nullptr;
    // A second lock on top of the guard's, meant to outlast it, so the lock must be recursive. The
    // depth is 1 from the guard, 2 here, and 1 once get has returned; release raises it to 2, and
    // its Unlock and the end of its guard bring it to 0.
    if (!lock.Lock()) return nullptr;
    if (!config->Lock()) {
        // Undoes the second lock only; the guard gives back the first, so a failed get leaves the
        // depth where it was.
        lock.Unlock();
        return nullptr;
    }
    return config;
}

void tvlConfig::release(tvlConfig* config) {
    // Accepts null, so a caller may pass on the result of a failed get; nothing was locked then.
    if (config == nullptr) return;
    const tvlSynchronous& lock = tvlConfigList::lock();
    // Holds the list lock until both unlocks are done, so no other thread can destroy the
    // configuration between them.
    tvlLock guard(lock);
    // The reverse of the order in get. The configuration is not touched after this line.
    config->Unlock();
    lock.Unlock();
}

TVLStatus tvlConfig::set(tvlConfig* config) {
    // The choice is kept in tvlConfigList, the same place get asks for the current configuration,
    // and the list's status is passed on.
    return tvlConfigList::moveToFront(config);
}

TVLStatus tvlConfig::verify() const {
    // Repeats the lock and test of forward, which is not a const member and so cannot be called
    // from here.
    tvlLock guard(*this);
    return imp_ != nullptr ? imp_->verify() : TVL_MEM_ERR;
}

tvlValue tvlConfig::getFilePath() {
    return forward([](tvlConfigImp& i) { return i.getFilePath(); });
}
tvlValue tvlConfig::getConfigFilePath() {
    return forward([](tvlConfigImp& i) { return i.getConfigFilePath(); });
}
uint16_t tvlConfig::getOpenFileCount() {
    return forward([](tvlConfigImp& i) { return i.getOpenFileCount(); });
}
uint16_t tvlConfig::getOpenFileLimit() {
    return forward([](tvlConfigImp& i) { return i.getOpenFileLimit(); });
}
void tvlConfig::setOpenFileLimit(uint16_t limit) {
    // A void call: without implementation the limit is dropped and the caller is not told.
    forward([&](tvlConfigImp& i) { i.setOpenFileLimit(limit); });
}
uint16_t tvlConfig::getSimulatorType() {
    return forward([](tvlConfigImp& i) { return i.getSimulatorType(); });
}
void tvlConfig::setSimulatorType(uint16_t type) {
    // It posts, which takes the configuration lock: that lock before this object's.
    tvlLock list(tvlConfigList::lock());
    // forward takes this object's lock second. Without the list lock above, the posting would ask
    // for that lock while this one is held, the reverse of the order in get, and two threads could
    // deadlock.
    forward([&](tvlConfigImp& i) { i.setSimulatorType(type); });
}
tvlValue tvlConfig::encryptPassword(const tvlValue& value) {
    // Without implementation the result is an empty value, not the input handed back.
    return forward([&](tvlConfigImp& i) { return i.encryptPassword(value); });
}
tvlValue tvlConfig::decryptPassword(const tvlValue& value) {
    return forward([&](tvlConfigImp& i) { return i.decryptPassword(value); });
}
void tvlConfig::enableAutoRead() {
    forward([](tvlConfigImp& i) { i.enableAutoRead(); });
}

// Delivery takes this object's lock per event and calls the listeners without it; ending the
// thread waits for its pass, which may need the lock. Neither holds it around the call.
void tvlConfig::service() {
    // imp_ is read without the lock, so the caller keeps this object alive until the call returns.
    if (imp_ != nullptr) imp_->service();
}
TVLStatus tvlConfig::svcThreadCreate() {
    return forward([](tvlConfigImp& i) { return i.svcThreadCreate(); });
}
void tvlConfig::svcThreadDestroy() {
    // The destructor makes the same call whether or not a thread was created or has already been
    // ended, so the implementation has to accept both cases.
    if (imp_ != nullptr) imp_->svcThreadDestroy();
}
short tvlConfig::svcThreadExists() {
    // A snapshot: the lock is gone on return, and the thread may start or end before the caller
    // looks at the answer.
    return forward([](tvlConfigImp& i) { return i.svcThreadExists(); });
}

namespace {

// Bounds check for the lists below, run under the lock that forward holds. With three ports,
// indexes 0 to 2 give a port and 3 gives null, the same answer as without implementation.
template <class T>
T* at(const std::vector<T*>& list, uint16_t index) {
    return index < list.size() ? list[index] : nullptr;
}

}  // namespace

uint16_t tvlConfig::appNumNameSources() {
    // The cast makes the count fit the 16-bit index of the getters; a list of 65536 entries would
    // count as 0.
    return forward([](tvlConfigImp& i) { return uint16_t(i.nameSources().size()); });
}
uint16_t tvlConfig::appNumPorts() {
    return forward([](tvlConfigImp& i) { return uint16_t(i.ports().size()); });
}
uint16_t tvlConfig::appNumSystems() {
    return forward([](tvlConfigImp& i) { return uint16_t(i.systems().size()); });
}
tvlNameSource* tvlConfig::appGetNameSource(uint16_t index) {
    // The count and each entry are fetched under separate locks, so a list may change in between;
    // a loop has to expect null.
    return forward([&](tvlConfigImp& i) { return at(i.nameSources(), index); });
}
tvlPort* tvlConfig::appGetPort(uint16_t index) {
    return forward([&](tvlConfigImp& i) { return at(i.ports(), index); });
}
tvlSystem* tvlConfig::appGetSystem(uint16_t index) {
    return forward([&](tvlConfigImp& i) { return at(i.systems(), index); });
}

uint16_t tvlConfig::dlaNumTypes() {
    return forward([](tvlConfigImp& i) { return i.dlaNumTypes(); });
}
TVLDlaType tvlConfig::dlaGetType(uint16_t index) {
    // The cast stands inside the lambda so that Result is already TVLDlaType; without
    // implementation the answer is the value 0 of that type.
    return forward([&](tvlConfigImp& i) { return TVLDlaType(i.dlaGetType(index)); });
}
short tvlConfig::dlaIsValid(TVLDlaType type) {
    return forward([&](tvlConfigImp& i) { return i.dlaIsValid(type); });
}

uint16_t tvlConfig::langNumTypes() {
    // Without implementation the count is 0 and langIsValid answers 0 as well, so a loop over the
    // types ends at once.
    return forward([](tvlConfigImp& i) { return i.langNumTypes(); });
}
uint16_t tvlConfig::langGetType(uint16_t index) {
    return forward([&](tvlConfigImp& i) { return i.langGetType(index); });
}
short tvlConfig::langIsValid(uint16_t language) {
    return forward([&](tvlConfigImp& i) { return i.langIsValid(language); });
}
tvlValue tvlConfig::langFileName(uint16_t language) {
    return forward([&](tvlConfigImp& i) { return i.langFileName(language); });
}
uint16_t tvlConfig::langFileVersion(uint16_t language) {
    return forward([&](tvlConfigImp& i) { return i.langFileVersion(language); });
}

uint16_t tvlConfig::modNumTypes() {
    return forward([](tvlConfigImp& i) { return i.modNumTypes(); });
}
uint16_t tvlConfig::modGetType(uint16_t index) {
    // Turns a position into a module type. The queries that follow take the type, not the
    // position, and both are uint16_t, so the compiler does not notice a mix-up.
    return forward([&](tvlConfigImp& i) { return i.modGetType(index); });
}
short tvlConfig::modIsValid(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.modIsValid(type); });
}
tvlValue tvlConfig::modFileName(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.modFileName(type); });
}
uint16_t tvlConfig::modFileVersion(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.modFileVersion(type); });
}
tvlValue tvlConfig::modFileBuildString(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.modFileBuildString(type); });
}

uint16_t tvlConfig::simNumTypes() {
    return forward([](tvlConfigImp& i) { return i.simNumTypes(); });
}
uint16_t tvlConfig::simGetType(uint16_t index) {
    return forward([&](tvlConfigImp& i) { return i.simGetType(index); });
}
short tvlConfig::simIsValid(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.simIsValid(type); });
}
tvlValue tvlConfig::simFileName(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.simFileName(type); });
}
uint16_t tvlConfig::simFileVersion(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.simFileVersion(type); });
}
tvlValue tvlConfig::simFileBuildString(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.simFileBuildString(type); });
}
uint16_t tvlConfig::simModuleType(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.simModuleType(type); });
}

uint16_t tvlConfig::modNumTokens(uint16_t type, uint16_t array) {
    return forward([&](tvlConfigImp& i) { return i.modNumTokens(type, array); });
}
uint32_t tvlConfig::modGetToken(uint16_t type, uint16_t index, uint16_t array) {
    // Here the position comes before the array, while modNumTokens takes the array directly after
    // the type. Both are uint16_t, so a swap compiles silently.
    return forward([&](tvlConfigImp& i) { return i.modGetToken(type, index, array); });
}
short tvlConfig::modSupportsToken(uint16_t type, uint32_t token, uint16_t array) {
    return forward([&](tvlConfigImp& i) { return i.modSupportsToken(type, token, array); });
}
uint16_t tvlConfig::modNumArrays(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.modNumArrays(type); });
}
uint16_t tvlConfig::modGetArrayToken(uint16_t type, uint16_t index) {
    return forward([&](tvlConfigImp& i) { return i.modGetArrayToken(type, index); });
}
short tvlConfig::modSupportsArray(uint16_t type, uint16_t array) {
    return forward([&](tvlConfigImp& i) { return i.modSupportsArray(type, array); });
}
uint16_t tvlConfig::modNumFeatures(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.modNumFeatures(type); });
}
uint16_t tvlConfig::modGetFeature(uint16_t type, uint16_t index) {
    return forward([&](tvlConfigImp& i) { return i.modGetFeature(type, index); });
}
uint32_t tvlConfig::modGetFeatureEnable(uint16_t type, uint16_t feature) {
    return forward([&](tvlConfigImp& i) { return i.modGetFeatureEnable(type, feature); });
}
uint16_t tvlConfig::modNumFeatureTokens(uint16_t type, uint16_t feature) {
    return forward([&](tvlConfigImp& i) { return i.modNumFeatureTokens(type, feature); });
}
uint32_t tvlConfig::modGetFeatureToken(uint16_t type, uint16_t feature, uint16_t index) {
    // The position comes last, after the feature it counts within; modGetToken has it second.
    return forward([&](tvlConfigImp& i) { return i.modGetFeatureToken(type, feature, index); });
}
short tvlConfig::modTokenInFeature(uint16_t type, uint32_t token, uint16_t feature) {
    return forward([&](tvlConfigImp& i) { return i.modTokenInFeature(type, token, feature); });
}
uint16_t tvlConfig::modNumFeatureArrays(uint16_t type, uint16_t feature) {
    return forward([&](tvlConfigImp& i) { return i.modNumFeatureArrays(type, feature); });
}
uint16_t tvlConfig::modGetFeatureArray(uint16_t type, uint16_t feature, uint16_t index) {
    return forward([&](tvlConfigImp& i) { return i.modGetFeatureArray(type, feature, index); });
}
short tvlConfig::modArrayInFeature(uint16_t type, uint16_t array, uint16_t feature) {
    // The array stands before the feature, as the token does in modTokenInFeature, but
    // modGetFeatureArray takes the feature second. All of these are uint16_t, so check the order
    // at each call.
    return forward([&](tvlConfigImp& i) { return i.modArrayInFeature(type, array, feature); });
}
uint16_t tvlConfig::modNumUsages(uint16_t type) {
    return forward([&](tvlConfigImp& i) { return i.modNumUsages(type); });
}
uint16_t tvlConfig::modGetUsage(uint16_t type, uint16_t index) {
    return forward([&](tvlConfigImp& i) { return i.modGetUsage(type, index); });
}
uint16_t tvlConfig::modNumUsageTokens(uint16_t type, uint16_t usage) {
    return forward([&](tvlConfigImp& i) { return i.modNumUsageTokens(type, usage); });
}
uint32_t tvlConfig::modGetUsageToken(uint16_t type, uint16_t usage, uint16_t index) {
    return forward([&](tvlConfigImp& i) { return i.modGetUsageToken(type, usage, index); });
}
short tvlConfig::modTokenHasUsage(uint16_t type, uint32_t token, uint16_t usage) {
    return forward([&](tvlConfigImp& i) { return i.modTokenHasUsage(type, token, usage); });
}
TVLStatus tvlConfig::modGetComType(TVLComType& out, uint16_t type, uint32_t token, uint16_t array) {
    // The result goes into out and the return value tells whether to use it: without
    // implementation TVL_MEM_ERR comes back and out keeps what the caller had in it. The precision
    // and refresh rate queries do the same.
    return forward([&](tvlConfigImp& i) { return i.modGetComType(out, type, token, array); });
}
TVLStatus tvlConfig::modGetPrecision(double& out, uint16_t type, uint32_t token, uint16_t array) {
    return forward([&](tvlConfigImp& i) { return i.modGetPrecision(out, type, token, array); });
}
TVLStatus tvlConfig::modGetRefreshRate(uint32_t& out, uint16_t type, uint32_t token,
                                       uint16_t array) {
    return forward([&](tvlConfigImp& i) { return i.modGetRefreshRate(out, type, token, array); });
}

tvlValue tvlConfig::tokFileName() {
    return forward([](tvlConfigImp& i) { return i.tokFileName(); });
}
uint16_t tvlConfig::tokFileVersion() {
    return forward([](tvlConfigImp& i) { return i.tokFileVersion(); });
}
tvlValue tvlConfig::tokFileBuildString() {
    return forward([](tvlConfigImp& i) { return i.tokFileBuildString(); });
}
uint16_t tvlConfig::tokNumTokens() {
    return forward([](tvlConfigImp& i) { return i.tokNumTokens(); });
}
uint32_t tvlConfig::tokGetToken(uint16_t index) {
    // Takes a 16-bit position, not a token. A token passed by mistake would be narrowed silently:
    // 0x10005 would arrive as 5.
    return forward([&](tvlConfigImp& i) { return i.tokGetToken(index); });
}
short tvlConfig::tokIsValid(uint32_t token) {
    return forward([&](tvlConfigImp& i) { return i.tokIsValid(token); });
}
tvlTypeSize tvlConfig::tokGetType(uint32_t token) {
    // Without implementation the answer is a default-constructed tvlTypeSize, so that type has to
    // keep its default constructor.
    return forward([&](tvlConfigImp& i) { return i.tokGetType(token); });
}
short tvlConfig::tokGetDecimal(uint32_t token) {
    // 0 is also the answer without implementation, so it does not show by itself that the token is
    // known; verify tells a missing implementation apart.
    return forward([&](tvlConfigImp& i) { return i.tokGetDecimal(token); });
}
uint16_t tvlConfig::tokGetSet(uint32_t token) {
    return forward([&](tvlConfigImp& i) { return i.tokGetSet(token); });
}
uint16_t tvlConfig::tokGetUnits(uint32_t token) {
    return forward([&](tvlConfigImp& i) { return i.tokGetUnits(token); });
}
uint16_t tvlConfig::tokGetUnitsFamily(uint32_t token) {
    return forward([&](tvlConfigImp& i) { return i.tokGetUnitsFamily(token); });
}
short tvlConfig::tokIsAppItem(uint32_t token) {
    // A missing implementation reads as no here, as it does in the other yes-or-no queries.
    return forward([&](tvlConfigImp& i) { return i.tokIsAppItem(token); });
}
