// The in-process dependencies (see dependency_imp.h).
#include "commlib/dependency_imp.h"

#include "commlib/actual_item.h"
#include "commlib/dependency.h"
#include "commlib/event.h"
#include "commlib/group.h"
#include "commlib/group_imp.h"
#include "commlib/item.h"
#include "commlib/item_imp.h"
#include "commlib/module.h"
#include "commlib/module_file.h"
#include "commlib/module_imp.h"
#include "commlib/session_types.h"
#include "local_item_of.h"
#include "quelt/quelt.h"

namespace {

// Top bit of a reference token. The error text tests it and strips it, so 0x80000005 is reported
// as "Internal Token 5".
constexpr uint32_t kInternalBit = 0x80000000u;

tvlLocalGroup* localOf(tvlGroup* group) {
    return group != nullptr && group->obj() != nullptr ? group->obj()->localImp() : nullptr;
}

// The library's own use of a group: hidden items are found and nothing is posted.
class InternalCall {
  public:
    // Takes the local group once, so the destructor ends the call on the same group it began on.
    // Without a local group both steps do nothing.
    explicit InternalCall(tvlGroup* group) : group_(localOf(group)) {
        if (group_ != nullptr) group_->beginInternal();
    }
    ~InternalCall() {
        if (group_ != nullptr) group_->endInternal();
    }
    // A copy would run endInternal a second time for one beginInternal and leave the group's count
    // too low.
    InternalCall(const InternalCall&) = delete;
    InternalCall& operator=(const InternalCall&) = delete;

  private:
    tvlLocalGroup* group_;
};

}  // namespace

// The outcome is left in status_. Any failure ends with reference_ at 0, which tells the
// destructor that no reference is held.
tvlLocalDependency::tvlLocalDependency(tvlDependency* facade, tvlItem* item, uint32_t reference,
                                       TVLDepRule rule, TVLComType comType)
    : tvlDependencyImp(facade), item_(item), reference_(reference), rule_(rule), comType_(comType) {
    tvlGroup* group = dependencyGroup();
    if (group == nullptr) {
        status_ = TVL_MEM_ERR;
        return;
    }
    tvlLock guard(*group);
    {
        InternalCall internal(group);
        status_ = group->addItem(reference_, &refItem_);
        if (status_ == TVL_NO_ERROR && !refItem_->canRead()) {
            // Undone while the internal call is still open. Outside it, a local group's removeItem
            // would find a user count of 0 for a hidden item and return TVL_NO_VAL without
            // releasing the reference.
            group->removeItem(reference_);
            tvlError("Dependency cannot be on a token that has no ReadExp");
            status_ = TVL_FILE_FMT;
        }
    }
    if (status_ != TVL_NO_ERROR) {
        tvlModuleImp* module = group->obj()->getModule()->obj();
        const std::shared_ptr<tvlModuleSource> source =
            module->localModule() != nullptr ? module->localModule()->source() : nullptr;
        // Stays empty when the module has no open source, so the message still goes out, only
        // without a file name.
        tvlString path;
        if (source != nullptr) path = source->fileName();
        tvlGroupImp* guarded = item_->obj()->getGroup()->obj();
        tvlError("%s: Error adding %sToken %lu for dependency on Token %lu/%lu", path.at(0),
                 (reference_ & kInternalBit) ? "Internal " : "",
                 (unsigned long)(reference_ & ~kInternalBit),
                 (unsigned long)item_->obj()->getToken(),
                 (unsigned long)guarded->getArrayToken());
        // Zero means "nothing held": the destructor then skips the removal and getRefItem returns
        // null. Whatever the add returned, the caller sees TVL_FILE_FMT.
        reference_ = 0;
        refItem_ = nullptr;
        status_ = TVL_FILE_FMT;
    }
}

tvlLocalDependency::~tvlLocalDependency() {
    if (reference_ == 0) return;
    tvlGroup* group = dependencyGroup();
    if (group == nullptr) return;
    tvlLock guard(*group);
    // The reference was taken in an internal call, without raising the user count, so it has to be
    // given back the same way.
    InternalCall internal(group);
    // Drops this dependency's reference; the item goes with the last one.
    group->removeItem(reference_);
}

// Finds the group that holds the reference item. When the guarded item sits in an array's group
// (nonzero array token), that is the module itself, otherwise the item's own group. Returns null
// when a link on the way is missing.
tvlGroup* tvlLocalDependency::dependencyGroup() {
    tvlItemImp* item = item_ != nullptr ? item_->obj() : nullptr;
    tvlGroup* group = item != nullptr ? item->getGroup() : nullptr;
    if (group == nullptr || group->obj() == nullptr) return nullptr;
    if (group->obj()->getArrayToken() != 0) return group->obj()->getModule();
    return group;
}

tvlItem* tvlLocalDependency::getRefItem() {
    // The dependency's own reference keeps the item while reference_ is set.
    return reference_ != 0 ? refItem_ : nullptr;
}

// A desired value on the reference wins over the value read, so the dependency is judged against
// what the reference is about to become. Only without one is the reference read.
TVLStatus tvlLocalDependency::referenceValue(tvlValue& value) {
    if (refItem_->hasDesiredValue()) return refItem_->getDesiredValue(value);
    const TVLStatus s = refItem_->read(0xFFFFFFFFu);
    if (s != TVL_NO_ERROR) return s;
    // Taken from the implementation: the configuration's auto-read must not read again.
    tvlLock guard(*refItem_);
    return refItem_->obj()->getValue(value);
}

TVLStatus tvlLocalDependency::check() {
    // Reached again through its own reference read: the module file makes the dependencies a
    // cycle. The inner read is refused as blocked, which the outer judgement counts as not
    // blocking, instead of recursing without end.
    if (checking_) return TVL_DEP_BLK;
    // Set before judging, because the reference read in judgeNow can come back to this same
    // dependency. judgeNow has several returns, but all come back here, so the flag is cleared on
    // each of them.
    checking_ = 1;
    const TVLStatus s = judgeNow();
    checking_ = 0;
    return s;
}

// The return value says whether a judgement could be made; the judgement itself is in blocking_.
// When the reference is missing or cannot be read, blocking_ becomes unknown and the function
// returns before the change event.
TVLStatus tvlLocalDependency::judgeNow() {
    const TVLBlocking old = blocking_;
    tvlModule& module = item_->obj()->getGroup()->getModule();
    // An ignored dependency, or a module with dependencies switched off, blocks nothing, and the
    // reference is not read at all.
    if (!enforced_ || module.obj() == nullptr || !module.obj()->depIsEnabled()) {
        blocking_ = TVL_BLK_FALSE;
    } else if (refItem_ == nullptr) {
        blocking_ = TVL_BLK_UNKNOWN;
        return TVL_NO_VAL;
    } else {
        tvlValue v;
        const TVLStatus s = referenceValue(v);
        if (s == TVL_DEP_BLK) {
            // The reference is blocked itself: no judgement, nothing blocks.
            blocking_ = TVL_BLK_FALSE;
        } else if (s != TVL_NO_ERROR) {
            blocking_ = TVL_BLK_UNKNOWN;
            return s;
        } else {
            judge(v);
        }
    }
    if (blocking_ != old) postChange();
    return TVL_NO_ERROR;
}

// Starts from "not blocking" and looks for a reason to block, so a rule outside the four cases
// never blocks.
void tvlLocalDependency::judge(const tvlValue& reference) {
    blocking_ = TVL_BLK_FALSE;
    switch (rule_) {
        case TVL_DEP_TRUE:
            // With TVL_DEP_TRUE a reference of 0 blocks and 3 does not; TVL_DEP_FALSE is the
            // reverse.
            if (reference.asInt32() == 0) blocking_ = TVL_BLK_TRUE;
            return;
        case TVL_DEP_FALSE:
            if (reference.asInt32() != 0) blocking_ = TVL_BLK_TRUE;
            return;
        case TVL_DEP_LOWER:
        case TVL_DEP_UPPER:
            break;
        default:
            return;
    }
    tvlLocalItem* guarded = localOf(item_);
    tvlActualItem* entry = guarded != nullptr ? guarded->entry() : nullptr;
    // The bound rules judge desired values only. With none set there is nothing to compare and the
    // item is not blocked.
    if (entry == nullptr || entry->desiredValueCount() == 0) return;
    for (uint16_t e = 0; e < entry->count(); ++e) {
        if (!entry->hasDesiredValue(e)) continue;
        tvlValue d;
        if (entry->getDesiredValue(d, e) != TVL_NO_ERROR) continue;
        const short c = tvlValue::compare(d, reference);
        // Equality passes both rules. With a reference of 10, TVL_DEP_UPPER blocks a desired 12
        // and TVL_DEP_LOWER blocks a desired 8. One entry out of bounds is enough to block the
        // whole item.
        if (rule_ == TVL_DEP_UPPER ? c > 0 : c < 0) {
            blocking_ = TVL_BLK_TRUE;
            return;
        }
    }
}

// The event goes out through the guarded item, not the reference, and is dropped when the guarded
// item is not a local one.
void tvlLocalDependency::postChange() {
    if (tvlLocalItem* guarded = localOf(item_))
        guarded->post(tvlItemEvDepChange(reference_, rule_, comType_, enforced_, blocking_));
}

// Enforcing again makes the old judgement void: it stays unknown until the next check. Both fields
// are set before the event, which carries them.
void tvlLocalDependency::enforce() {
    if (enforced_) return;
    const TVLBlocking old = blocking_;
    blocking_ = TVL_BLK_UNKNOWN;
    enforced_ = 1;
    if (old != TVL_BLK_UNKNOWN) postChange();
}

TVLStatus tvlLocalDependency::ignore(uint32_t key) {
    // The key is tested first, so a wrong one is refused even when the dependency is already
    // ignored.
    if (key != TVL_DEP_OVERRIDE_KEY) return TVL_INV_KEY;
    if (enforced_) {
        const TVLBlocking old = blocking_;
        blocking_ = TVL_BLK_FALSE;
        enforced_ = 0;
        if (old != TVL_BLK_FALSE) postChange();
    }
    return TVL_NO_ERROR;
}
