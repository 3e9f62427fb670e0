// The entries of a module's item value cache (see actual_item.h).
#include "commlib/actual_item.h"

#include <new>

#include "commlib/array.h"
#include "commlib/array_imp.h"
#include "commlib/chain_executor.h"
#include "commlib/current_config.h"
#include "commlib/dependency.h"
#include "commlib/event.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_dla_check.h"
#include "commlib/module_imp.h"
#include "commlib/object_iterators.h"
#include "commlib/port.h"
#include "quelt/quelt.h"

namespace {

// A token as the token file and the module file describe it; an internal token (bit 31) is
// the module file's alone, its type the module's own.
TVLStatus describeToken(tvlTokenSource& tokens, tvlModuleSource& source, uint32_t token,
                        uint16_t array, tvlTokenInfo& info, tvlModuleTokenInfo& moduleInfo) {
    // An internal token skips the token file, which does not know it. Its type then comes from the
    // module file, and the low four bits of that type are added to typeByte.
    const bool internal = (token & 0x80000000u) != 0;
    TVLStatus s = internal ? TVL_NO_ERROR : tokens.readToken(token, info);
    if (s == TVL_NO_ERROR) {
        s = source.getTokenInfo(moduleInfo, token, array);
        if (s == TVL_NO_ERROR && internal) {
            info.type = moduleInfo.ownType;
            info.typeByte |= uint8_t(moduleInfo.ownType.type & 0x0F);
        }
    }
    // A token that a file has no entry for is reported as an invalid token; other errors pass
    // unchanged.
    return s == TVL_NO_VAL ? TVL_INV_TKN : s;
}

}  // namespace

short tvlItemKey::equals(const tvlHashKey& other) const {
    // A key of another class gives null here and so counts as different. Token and array must both
    // match.
    const auto* o = dynamic_cast<const tvlItemKey*>(&other);
    return o != nullptr && o->token_ == token_ && o->array_ == array_ ? 1 : 0;
}

tvlActualItem::tvlActualItem(tvlModule* module, uint32_t token, uint16_t array, uint16_t count)
    : tvlRefCount(1), key_(token, array), module_(module), count_(count) {
    // A constructor returns nothing, so each failure below is left in status_. The creator holds
    // the first reference and must look at the status before using the entry.
    sync();
    tvlLocalModule* m = localModule();
    if (m == nullptr) {
        status_ = TVL_MEM_ERR;
        return;
    }
    // The entry joins the module before its descriptions are read. If a later step fails, it stays
    // there with its error in status_ until the destructor removes it.
    status_ = m->insertEntry(this);
    if (status_ != TVL_NO_ERROR) return;
    // The shared pointer keeps the module file's source alive until describeToken has returned.
    const std::shared_ptr<tvlModuleSource> source = m->source();
    tvlTokenSource* tokens = nullptr;
    {
        tvlCurrentConfig config;
        if (config.local() != nullptr) tokens = config.local()->tokenSource();
    }
    if (source == nullptr || tokens == nullptr) {
        status_ = TVL_FILE_FMT;
        return;
    }
    status_ = describeToken(*tokens, *source, token, array, info_, moduleInfo_);
}

tvlActualItem::~tvlActualItem() {
    // Without this reference, a chain that takes and gives back the entry while being deleted
    // would bring the count to zero again and start a second delete.
    addRef();  // nested releases while the chains go do nothing
    // The write chain goes first because a data write chain was built with a pointer to the read
    // chain.
    delete writeChain_;
    writeChain_ = nullptr;
    delete readChain_;
    readChain_ = nullptr;
    if (tvlLocalModule* m = localModule()) m->removeEntry(this);
    // Takes back the reference added above. The argument differs from the 0 in releaseKept, where
    // the release may delete the entry.
    release(1);
    detachListeners();
}

tvlLocalModule* tvlActualItem::localModule() const {
    // Null when any link to the local module is missing; callers test for it.
    tvlModuleImp* imp = module_ != nullptr ? module_->obj() : nullptr;
    return imp != nullptr ? imp->localModule() : nullptr;
}

tvlDataWriteChain* tvlActualItem::dataWriteChain() const {
    // Null both without a write chain and for a token without a type, whose chain is a plain
    // tvlWriteChain. The functions for desired values below rely on this to turn such tokens away.
    return dynamic_cast<tvlDataWriteChain*>(writeChain_);
}

void tvlActualItem::keep() {
    addRef();
    // Counted apart from the other references, so that releaseKept gives back exactly those taken
    // here.
    ++kept_;
}

void tvlActualItem::releaseKept() {
    // The last kept reference may delete the entry.
    for (uint32_t n = kept_; n > 0; --n) {
        // Stored before the release, because the entry may be gone after it. For the same reason
        // the loop counts in a local variable and returns as soon as the count reaches 0.
        kept_ = n - 1;
        if (release(0) == 0) return;
    }
}

// ---- Chains ---------------------------------------------------------------------------------

TVLStatus tvlActualItem::loadChains() {
    if (chainsLoaded_) return TVL_NO_ERROR;
    // Set before the work, so a call that comes back here during the load returns at once. A
    // failure clears it at the end, and the next call tries again.
    chainsLoaded_ = 1;
    tvlLocalModule* m = localModule();
    // Held to the end of the load: the chains are built from the file.
    const std::shared_ptr<tvlModuleSource> source = m != nullptr ? m->source() : nullptr;
    {
        tvlCurrentConfig config;
        // Kept in a member only for the load, so that describeReference can use it while the
        // chains are built.
        loadTokens_ = config.local() != nullptr ? config.local()->tokenSource() : nullptr;
    }
    TVLStatus s = TVL_FILE_FMT;
    if (source != nullptr && loadTokens_ != nullptr) {
        s = TVL_NO_ERROR;
        if (moduleInfo_.mask & tvlModuleTokenInfo::kReadExp) {
            if (info_.type.type == TVL_NONE) {
                tvlError("%s: Token %lu Array %lu: No-type tokens cannot have ReadExp",
                         source->fileName().at(0), (unsigned long)token(), (unsigned long)array());
                s = TVL_FILE_FMT;
            } else {
                // An earlier load that failed may have left a chain; it is replaced, not reused.
                delete readChain_;
                readChain_ = new (std::nothrow) tvlReadChain(&m->store(), info_.type, count_, this);
                if (readChain_ == nullptr) s = TVL_MEM_ERR;
            }
        }
        // An application item outside an array gets a write chain even without a write expression,
        // so it can hold desired values.
        const bool writable = (moduleInfo_.mask & tvlModuleTokenInfo::kWriteExp) != 0 ||
                              (isAppItem() && array() == 0);
        if (s == TVL_NO_ERROR && writable) {
            delete writeChain_;
            // A token without a type has nothing to hold as a desired value and gets the plain
            // chain. The data chain also receives the read chain, which is null for a token that
            // cannot be read; the read chain must therefore be created first.
            if (info_.type.type == TVL_NONE)
                writeChain_ = new (std::nothrow) tvlWriteChain(&m->store(), count_, this);
            else
                writeChain_ = new (std::nothrow)
                    tvlDataWriteChain(&m->store(), info_.type, count_, readChain_, this);
            if (writeChain_ == nullptr) s = TVL_MEM_ERR;
        }
        if (s == TVL_NO_ERROR) {
            // Set only around buildChains; outside it describeReference answers TVL_INV_CTX. The
            // ids are cleared as well, since an earlier failed load may have left some.
            loadSource_ = source.get();
            references_.clear();
            s = source->buildChains(*this, moduleInfo_);
            loadSource_ = nullptr;
        }
    }
    loadTokens_ = nullptr;
    // The file is released: the references add their items now, each element found again
    // in the store, as a failed load freed its elements.
    std::vector<uint16_t> references;
    // Moved to a local list, so ids deferred while items are attached cannot disturb the loop, and
    // the member is left empty.
    references.swap(references_);
    for (size_t i = 0; s == TVL_NO_ERROR && i < references.size(); ++i) {
        // An id whose element is no longer there, or is no item reference, is passed over. The
        // first attach that fails ends the loop and makes the whole load fail.
        tvlMARBELElem* e = m->store().find(references[i]);
        if (auto* r = dynamic_cast<tvlItemReference*>(e); r != nullptr) s = r->attach();
    }
    if (s != TVL_NO_ERROR) chainsLoaded_ = 0;
    return s;
}

void tvlActualItem::deferReference(uint16_t id) {
    // Only the id is kept, not a pointer; loadChains looks the element up after the build.
    references_.push_back(id);
}

TVLStatus tvlActualItem::describeReference(uint32_t token, uint16_t array, tvlTokenInfo& info,
                                           tvlModuleTokenInfo& moduleInfo) {
    // Both pointers are set only while loadChains runs buildChains, so a call at another time is
    // refused instead of reading from a source no longer held.
    if (loadTokens_ == nullptr || loadSource_ == nullptr) return TVL_INV_CTX;
    return describeToken(*loadTokens_, *loadSource_, token, array, info, moduleInfo);
}

tvlMARBELStore& tvlActualItem::store() {
    // The entry must have a local module: the pointer is not tested here.
    return localModule()->store();
}
tvlMARBELElem* tvlActualItem::dimensionElement(uint32_t dimension) {
    // The expressions of an array's token address its element through the array's current
    // indexes.
    tvlLocalModule* m = localModule();
    // Array 0 means that the token belongs to no array, so it has no dimension elements and the
    // result is null.
    tvlArray* a = m != nullptr && array() != 0 ? m->findArray(array()) : nullptr;
    tvlLocalArray* local = a != nullptr && a->obj() != nullptr ? a->obj()->localArray() : nullptr;
    return local != nullptr ? local->dimension(dimension) : nullptr;
}
tvlMARBELElem* tvlActualItem::desiredValue() {
    tvlDataWriteChain* chain = dataWriteChain();
    // Null for a token that takes no desired value.
    return chain != nullptr ? chain->variable() : nullptr;
}
TVLStatus tvlActualItem::takeReadExpression(tvlMARBELElem& root) {
    // Without a chain the expression is passed over and this is no error. The read chain exists
    // before buildChains runs if the module file gives the token a read expression.
    return readChain_ != nullptr ? readChain_->setRoot(&root) : TVL_NO_ERROR;
}
TVLStatus tvlActualItem::takeWriteExpression(tvlMARBELElem& root) {
    return writeChain_ != nullptr ? writeChain_->setRoot(&root) : TVL_NO_ERROR;
}

// ---- Dependencies ---------------------------------------------------------------------------

TVLStatus tvlActualItem::checkReadDeps(uint16_t& count,
                                       const std::vector<tvlDependency*>& dependencies) {
    if (readChain_ == nullptr) return TVL_INV_TKN;
    // Direction 0 stands for reading and 1 for writing, the same numbers that runChains takes as
    // its mode.
    return countBlockingDeps(0, count, dependencies);
}

TVLStatus tvlActualItem::checkWriteDeps(uint16_t& count,
                                        const std::vector<tvlDependency*>& dependencies) {
    if (writeChain_ == nullptr) return TVL_INV_TKN;
    // A token with a type but no desired value has nothing to write, so no dependency is
    // evaluated. A token without a type never has desired values and must go on to the count.
    if (desiredValueCount() == 0 && info_.type.type != TVL_NONE) {
        count = 0;
        return TVL_NO_ERROR;
    }
    return countBlockingDeps(1, count, dependencies);
}

TVLStatus tvlActualItem::countBlockingDeps(short direction, uint16_t& count,
                                           const std::vector<tvlDependency*>& dependencies) {
    uint16_t n = 0;
    for (tvlDependency* d : dependencies) {
        const TVLComType type = d->getComType();
        // Dependencies for the other direction are skipped without being evaluated; TVL_COM_ALL
        // applies to both.
        if (type != direction && type != TVL_COM_ALL) continue;
        // Evaluated before isBlocking is asked. The first error ends the count and leaves the
        // caller's number untouched.
        const TVLStatus r = d->check();
        if (d->isBlocking() == TVL_BLK_TRUE) ++n;
        if (r != TVL_NO_ERROR) return r;
    }
    count = n;
    return TVL_NO_ERROR;
}

TVLStatus tvlActualItem::resolveWriteDeps(const std::vector<tvlDependency*>& dependencies) {
    uint16_t n = 0;
    const TVLStatus s = checkWriteDeps(n, dependencies);
    // When nothing blocks, the desired values stay as they are, even if there are bounds.
    if (s != TVL_NO_ERROR || n == 0) return s;
    tvlValue lower;
    tvlValue upper;
    bool hasLower = false;
    bool hasUpper = false;
    for (tvlDependency* d : dependencies) {
        const TVLDepRule rule = d->getRule();
        // Only a bound can be met by moving the desired value. Any other rule that still blocks
        // ends the attempt with TVL_DEP_BLK.
        if (rule != TVL_DEP_LOWER && rule != TVL_DEP_UPPER) {
            if (d->isBlocking() == TVL_BLK_TRUE) return TVL_DEP_BLK;
            continue;
        }
        tvlItem* reference = d->getRefItem();
        if (reference == nullptr) continue;
        // What the reference holds: nothing is read from the module here.
        tvlValue v{tvlTypeSize(TVL_NONE)};
        // A desired value goes before the value last read, so the bound follows what the reference
        // is about to be set to.
        if (reference->hasDesiredValue()) {
            reference->getDesiredValue(v);
        } else {
            tvlLock guard(*reference);
            if (reference->obj() == nullptr || reference->obj()->getValue(v) != TVL_NO_ERROR)
                v = tvlValue{tvlTypeSize(TVL_NONE)};
        }
        // The tightest bounds win: upper bounds of 80 and 60 leave 60, lower bounds of 10 and 20
        // leave 20.
        if (rule == TVL_DEP_UPPER && (!hasUpper || tvlValue::compare(v, upper) < 0)) {
            upper = v;
            hasUpper = true;
        } else if (rule == TVL_DEP_LOWER && (!hasLower || tvlValue::compare(v, lower) > 0)) {
            lower = v;
            hasLower = true;
        }
    }
    return applyWriteBounds(hasLower ? &lower : nullptr, hasUpper ? &upper : nullptr);
}

TVLStatus tvlActualItem::applyWriteBounds(const tvlValue* lower, const tvlValue* upper) {
    // No value can meet a lower bound of 20 and an upper one of 15, so the write stays blocked and
    // nothing is changed. Equal bounds are allowed and leave one value.
    if (lower != nullptr && upper != nullptr && tvlValue::compare(*lower, *upper) > 0)
        return TVL_DEP_BLK;
    tvlDataWriteChain* chain = dataWriteChain();
    if (chain == nullptr) return TVL_NO_ERROR;
    TVLStatus s = TVL_NO_ERROR;
    // Stops at the first error; elements already moved to a bound keep their new value.
    for (uint16_t e = 0; e < count_ && s == TVL_NO_ERROR; ++e) {
        // An element without a desired value is not written; a bound must not make one.
        if (!chain->hasDesiredValue(e)) continue;
        tvlValue d;
        s = chain->getDesiredValue(d, e);
        if (s != TVL_NO_ERROR) break;
        // With bounds of 20 and 60, a desired 5 becomes 20, 90 becomes 60, and 40 is left as it
        // is.
        if (lower != nullptr && tvlValue::compare(d, *lower) < 0)
            s = chain->setDesiredValue(*lower, e);
        else if (upper != nullptr && tvlValue::compare(d, *upper) > 0)
            s = chain->setDesiredValue(*upper, e);
    }
    return s;
}

// ---- Reads and writes -----------------------------------------------------------------------

TVLStatus tvlActualItem::runChains(short mode, uint32_t maximumAge) {
    tvlLocalModule* m = localModule();
    if (m == nullptr) return TVL_MEM_ERR;
    // The iterator's locks (groups, items) rank before the port's.
    tvlItemIterator iterator(*this, mode);
    tvlModuleDLACheck context(m->port(), module_, m->getType(), m->localAddress(), m->getAddress(),
                              m->dlRecord());
    // Takes the iterator and the context by name, so both must be declared before it; they are
    // then destroyed after it, in reverse order.
    tvlChainExecutor executor(iterator, context);
    return executor.run(maximumAge, m->comIsEnabled());
}

TVLStatus tvlActualItem::read(uint32_t maximumAge) {
    // Tests the module file's mask, not the chain, so a token without a read expression is refused
    // before the module or its port is touched.
    if (!(moduleInfo_.mask & tvlModuleTokenInfo::kReadExp)) return TVL_INV_TKN;
    return runChains(0, maximumAge);
}

TVLStatus tvlActualItem::write() {
    if (!(moduleInfo_.mask & tvlModuleTokenInfo::kWriteExp)) return TVL_INV_TKN;
    // Only tokens without a type are written from here; one with a type gets TVL_INV_CTX. The
    // maximum age has no meaning for a write and is passed as 0.
    if (info_.type.type != TVL_NONE) return TVL_INV_CTX;
    return runChains(1, 0);
}

// ---- Values ---------------------------------------------------------------------------------

TVLStatus tvlActualItem::getValue(tvlValue& value, uint16_t element) {
    // Tokens without a read chain answer TVL_INV_TKN here, and 0 in the two queries that follow.
    return readChain_ != nullptr ? readChain_->getValue(value, element) : TVL_INV_TKN;
}
short tvlActualItem::hasValue(uint16_t element) {
    return readChain_ != nullptr ? readChain_->hasValue(element) : 0;
}
short tvlActualItem::isReadComplete() {
    return readChain_ != nullptr ? readChain_->isComplete() : 0;
}
uint32_t tvlActualItem::readInterval() {
    // A read time of 0 counts as never read, and the largest number then stands for "no interval".
    // Otherwise a value of time 1250 read at 1000 gives 250.
    if (readChain_ == nullptr || readChain_->readTime() == 0) return 0xFFFFFFFFu;
    return readChain_->valueTime() - readChain_->readTime();
}
TVLStatus tvlActualItem::setDesiredValue(const tvlValue& value, uint16_t element) {
    tvlDataWriteChain* chain = dataWriteChain();
    // TVL_INV_TKN covers both a token that cannot be written and one without a type; see
    // dataWriteChain.
    return chain != nullptr ? chain->setDesiredValue(value, element) : TVL_INV_TKN;
}
TVLStatus tvlActualItem::getDesiredValue(tvlValue& value, uint16_t element) {
    tvlDataWriteChain* chain = dataWriteChain();
    return chain != nullptr ? chain->getDesiredValue(value, element) : TVL_INV_TKN;
}
TVLStatus tvlActualItem::clearDesiredValue(uint16_t element) {
    tvlDataWriteChain* chain = dataWriteChain();
    return chain != nullptr ? chain->clearDesiredValue(element) : TVL_INV_TKN;
}
short tvlActualItem::hasDesiredValue(uint16_t element) {
    tvlDataWriteChain* chain = dataWriteChain();
    return chain != nullptr ? chain->hasDesiredValue(element) : 0;
}
uint16_t tvlActualItem::desiredValueCount() {
    tvlDataWriteChain* chain = dataWriteChain();
    // A count of 0 is also the answer for a token that takes no desired values, which is why
    // checkWriteDeps looks at the type as well.
    return chain != nullptr ? chain->desiredCount() : 0;
}

// ---- Features and usages --------------------------------------------------------------------

const std::vector<uint16_t>& tvlActualItem::features() {
    // The list is built on the first call and kept for the life of the entry. The returned
    // reference points to the member, so it must not outlive the entry.
    if (featuresLoaded_) return features_;
    features_.clear();
    tvlLocalModule* m = localModule();
    if (const std::shared_ptr<tvlModuleSource> source = m != nullptr ? m->source() : nullptr) {
        const uint16_t n = source->numFeatures();
        // The limit counts the features that contain this token, not those looked at; matches past
        // kMaxFeatures are left out.
        for (uint16_t i = 0; i < n && features_.size() < kMaxFeatures; ++i) {
            const uint16_t f = source->featureAt(i);
            if (source->tokenInFeature(token(), f)) features_.push_back(f);
        }
    }
    featuresLoaded_ = 1;
    return features_;
}

const std::vector<uint16_t>& tvlActualItem::usages() {
    // Built once and kept, in the same way as the features.
    if (usagesLoaded_) return usages_;
    usages_.clear();
    tvlLocalModule* m = localModule();
    if (const std::shared_ptr<tvlModuleSource> source = m != nullptr ? m->source() : nullptr) {
        const uint16_t n = source->numUsages();
        // Ends at the last usage of the file or at kMaxUsages matches, whichever comes first.
        for (uint16_t i = 0; i < n && usages_.size() < kMaxUsages; ++i) {
            const uint16_t u = source->usageAt(i);
            if (source->tokenHasUsage(token(), u)) usages_.push_back(u);
        }
    }
    usagesLoaded_ = 1;
    return usages_;
}

short tvlActualItem::inFeature(uint16_t feature) {
    // The first call may have to go through the module file; later ones only search the kept list.
    for (uint16_t f : features())
        if (f == feature) return 1;
    return 0;
}

short tvlActualItem::hasUsage(uint16_t usage) {
    // Bounded by the same list, so a usage left out at kMaxUsages is answered with 0.
    for (uint16_t u : usages())
        if (u == usage) return 1;
    return 0;
}

// ---- Events ---------------------------------------------------------------------------------

void tvlActualItem::valueChanged(const tvlValue& value, uint16_t position, uint32_t time,
                                 uint32_t interval) {
    // The event is a temporary that lives only until post returns, here and in the two functions
    // below.
    post(tvlItemEvValueChange(value, position, time, interval));
}
void tvlActualItem::desiredValueSet(const tvlValue& value, uint16_t position) {
    post(tvlItemEvDesValueChange(value, position));
}
void tvlActualItem::desiredValueCleared(uint16_t position, short written) {
    // The written flag goes on to the listeners unchanged; this event carries the position but no
    // value.
    post(tvlItemEvDesValueClear(position, written));
}
