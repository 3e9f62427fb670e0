// Read, write and data-write chains (see chain.h).
#include "commlib/chain.h"

#include <new>
#include <utility>

#include "commlib/platform.h"

// ---- tvlMARBELChain ------------------------------------------------------------------------

tvlMARBELChain::~tvlMARBELChain() {
    // Gives back the reference that setRoot took. In a destructor the call reaches this class's
    // own setRoot, not an override.
    setRoot(nullptr);
}

// The age and flag arguments are ignored: the plain chain passes 1 to the root every time.
// tvlReadChain overrides this to honour them.
TVLStatus tvlMARBELChain::prepare(tvlEvalContext& ctx, uint32_t, short) {
    return root_ != nullptr ? root_->prepare(ctx, 1) : TVL_NO_ERROR;
}

// The new root is referenced before the old one is released, so setting the same root again cannot
// drop its last reference. root_ is also replaced before the release, so it does not point to an
// element that is going away.
TVLStatus tvlMARBELChain::setRoot(tvlMARBELElem* root) {
    if (root != nullptr) root->addRef();
    tvlMARBELElem* old = std::exchange(root_, root);
    if (old != nullptr) old->release(0);
    return TVL_NO_ERROR;
}

TVLStatus tvlMARBELChain::evaluate(tvlEvalContext& ctx) {
    return root_ != nullptr ? root_->evaluate(ctx) : TVL_NO_ERROR;
}

// ---- tvlReadChain --------------------------------------------------------------------------

tvlReadChain::tvlReadChain(tvlMARBELStore* elements, const tvlTypeSize& type, uint16_t count,
                           tvlChainOwner* item)
    : tvlMARBELChain(elements, item), type_(type), count_(count) {
    setup_ = 2;
    try {
        slots_.resize(count);
        for (Slot& slot : slots_) slot.value.setType(type);
    } catch (const std::bad_alloc&) {
        // Out of memory leaves a chain with no slots. With count_ 0 every position is out of
        // range, so evaluate, getValue and setSlotValue answer TVL_INV_INDEX.
        slots_.clear();
        count_ = 0;
    }
    setup_ = 0;
}

TVLStatus tvlReadChain::setRoot(tvlMARBELElem* root) {
    // Checked when the root is attached, since evaluate stores the root's value into slots of
    // type_. A null root is allowed and detaches the chain.
    if (root != nullptr && !root->normalType().promotableTo(type_)) return TVL_INV_TYPE;
    return tvlMARBELChain::setRoot(root);
}

// Decides whether the values held are recent enough, prepares the root accordingly, and clears the
// slots that evaluate has to fill again.
TVLStatus tvlReadChain::prepare(tvlEvalContext& ctx, uint32_t maxAge, short flag) {
    tvlMARBELElem* r = root();
    if (r == nullptr) return TVL_NO_ERROR;
    const uint32_t now = tvlTimeStamp();
    // A maxAge of 0 forces a new read, and a time of 0 means there has been none yet. With maxAge
    // 100 and readTime_ 1000, now 1100 is still fresh by that time and 1101 is not.
    const bool fresh = maxAge != 0 && ((readTime_ != 0 && now - readTime_ <= maxAge) ||
                                       (valueTime_ != 0 && now - valueTime_ <= maxAge));
    TVLStatus s;
    if (fresh) {
        s = r->prepare(ctx, 0);
    } else {
        s = r->prepare(ctx, 1);
        // On any other status the old values and readTime_ are kept. Fixed slots keep their value
        // through a new read.
        if (s == TVL_NO_ERROR || s == TVL_NO_VAL) {
            readTime_ = now;
            for (Slot& slot : slots_)
                if (!(slot.flags & kFixed)) slot.flags &= uint8_t(~kHasValue);
        }
    }
    // This also applies when the values were fresh: the root has no value, so the current position
    // alone is made to evaluate again.
    if (flag != 0 && s == TVL_NO_VAL) {
        const uint16_t i = slotOf(count_, ctx.linearIndex());
        if (i < count_) slots_[i].flags &= uint8_t(~kHasValue);
    }
    return s;
}

// Runs the root only for a slot without a value; later calls reuse the result until prepare clears
// it.
TVLStatus tvlReadChain::evaluate(tvlEvalContext& ctx) {
    const uint16_t i = slotOf(count_, ctx.linearIndex());
    if (i >= count_) return TVL_INV_INDEX;
    Slot& slot = slots_[i];
    tvlMARBELElem* r = root();
    if (r != nullptr && !(slot.flags & kHasValue)) {
        TVLStatus s = r->evaluate(ctx);
        // Copied before the error return, so getValue can pass on the read status of a failed
        // evaluation too.
        slot.value.setReadStatus(r->getReadStatus());
        if (s != TVL_NO_ERROR) return s;
        if ((s = slot.value.setValue(r->value())) != TVL_NO_ERROR) return s;
        slot.flags |= kHasValue;
    }
    // True for the first slot evaluated after a new read; the following slots find valueTime_
    // caught up, so the interval between reads is not overwritten slot by slot.
    if (valueTime_ < readTime_) {
        previousValueTime_ = valueTime_;
        valueTime_ = tvlTimeStamp();
    }
    // The owner is told on each successful call, including when the slot's value was reused.
    if (item_ != nullptr)
        item_->valueChanged(slot.value, i, valueTime_, valueTime_ - previousValueTime_);
    return TVL_NO_ERROR;
}

TVLStatus tvlReadChain::getValue(tvlValue& value, uint16_t position) const {
    const uint16_t i = slotOf(count_, position);
    if (i >= count_) return TVL_INV_INDEX;
    const Slot& slot = slots_[i];
    // Set before the value test, so a caller that gets TVL_NO_VAL still receives the read status.
    value.setReadStatus(slot.value.getReadStatus());
    if (!(slot.flags & kHasValue)) return TVL_NO_VAL;
    return value.setValue(slot.value);
}

TVLStatus tvlReadChain::setSlotValue(const tvlValue& value, uint16_t position) {
    const uint16_t i = slotOf(count_, position);
    if (i >= count_) return TVL_INV_INDEX;
    Slot& slot = slots_[i];
    const TVLStatus s = slot.value.setValue(value);
    // kFixed shields the value from the clearing after a new read, and kHasValue keeps evaluate
    // from running the root over it.
    if (s == TVL_NO_ERROR) slot.flags |= kFixed | kHasValue;
    return s;
}

short tvlReadChain::hasValue(uint16_t position) const {
    const uint16_t i = slotOf(count_, position);
    return i < count_ && (slots_[i].flags & kHasValue) ? 1 : 0;
}

short tvlReadChain::isComplete() const {
    // One slot without a value is enough for 0; a chain without slots answers 1.
    for (const Slot& slot : slots_)
        if (!(slot.flags & kHasValue)) return 0;
    return 1;
}

// ---- tvlWriteChain -------------------------------------------------------------------------

tvlWriteChain::tvlWriteChain(tvlMARBELStore* elements, uint16_t count, tvlChainOwner* item)
    : tvlMARBELChain(elements, item), count_(count), written_(count, 1) {}

TVLStatus tvlWriteChain::setRoot(tvlMARBELElem* root) {
    if (root != nullptr && !root->normalType().promotableTo(tvlTypeSize(TVL_UCHAR)))
        return TVL_INV_TYPE;
    return tvlMARBELChain::setRoot(root);
}

TVLStatus tvlWriteChain::evaluate(tvlEvalContext& ctx) {
    const uint16_t i = slotOf(count_, ctx.linearIndex());
    if (i >= count_) return TVL_INV_INDEX;
    // Cleared before the run, so a failure does not leave the mark of an earlier success.
    written_[i] = 0;
    const TVLStatus s = tvlMARBELChain::evaluate(ctx);
    if (s == TVL_NO_ERROR) written_[i] = 1;
    return s;
}

uint8_t tvlWriteChain::written(uint16_t position) const {
    const uint16_t i = slotOf(count_, position);
    return i < count_ ? written_[i] : 0;
}

// ---- tvlDataWriteChain ---------------------------------------------------------------------

tvlDataWriteChain::tvlDataWriteChain(tvlMARBELStore* elements, const tvlTypeSize& type,
                                     uint16_t count, tvlReadChain* readChain, tvlChainOwner* item)
    : tvlWriteChain(elements, count, item),
      type_(type),
      desired_(count),
      flags_(count, 0),
      readChain_(readChain),
      variable_(new tvlVariable(kVariableId, nullptr, type)) {
    // The chain holds its own reference for its whole life, matched by the release in the
    // destructor.
    variable_->addRef();
    // The desired value changes from one write (and one position) to the next: an operator
    // above it must compute again each time rather than keep the first write's result.
    variable_->raiseSecondLevel(2);
    for (tvlValue& v : desired_) v.setType(type);
}

tvlDataWriteChain::~tvlDataWriteChain() {
    // The root goes first, while variable_ is still held, because elements below the root may
    // refer to it. The base destructor's second setRoot(nullptr) then finds nothing to release.
    setRoot(nullptr);
    variable_->release(0);
}

TVLStatus tvlDataWriteChain::setDesiredValue(const tvlValue& value, uint16_t position) {
    const uint16_t i = slotOf(count_, position);
    if (i >= count_) return TVL_INV_INDEX;
    const TVLStatus s = desired_[i].setValue(value);
    // Setting a position again replaces the value but neither counts it twice nor tells the owner
    // again; desiredCount_ stays equal to the number of flags set.
    if (s == TVL_NO_ERROR && flags_[i] == 0) {
        flags_[i] = 1;
        ++desiredCount_;
        if (item_ != nullptr) item_->desiredValueSet(desired_[i], i);
    }
    return s;
}

TVLStatus tvlDataWriteChain::clearDesiredValue(uint16_t position) {
    const uint16_t i = slotOf(count_, position);
    if (i >= count_) return TVL_INV_INDEX;
    if (flags_[i] == 1) {
        flags_[i] = 0;
        --desiredCount_;
        // The 0 marks a value withdrawn without a write; evaluate passes 1 after a successful one.
        if (item_ != nullptr) item_->desiredValueCleared(i, 0);
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlDataWriteChain::getDesiredValue(tvlValue& value, uint16_t position) const {
    const uint16_t i = slotOf(count_, position);
    if (i >= count_) return TVL_INV_INDEX;
    if (flags_[i] == 0) return TVL_NO_VAL;
    return value.setValue(desired_[i]);
}

short tvlDataWriteChain::hasDesiredValue(uint16_t position) const {
    const uint16_t i = slotOf(count_, position);
    return i < count_ && flags_[i] != 0 ? 1 : 0;
}

// Writes the desired value of the current position, if there is one; a position without one counts
// as success.
TVLStatus tvlDataWriteChain::evaluate(tvlEvalContext& ctx) {
    const uint16_t i = slotOf(count_, ctx.linearIndex());
    if (i >= count_ || flags_[i] == 0) return TVL_NO_ERROR;
    // The value has to be in variable_ before the root runs, as that is where the expression finds
    // it.
    TVLStatus s = variable_->setValue(desired_[i]);
    if (s != TVL_NO_ERROR) return s;
    // Without a root the desired value stays pending.
    if (root() == nullptr) return TVL_NO_ERROR;
    s = tvlWriteChain::evaluate(ctx);
    // After a failed write the flag and count are kept, so the next evaluate tries the same value
    // again. The refresh of the read chain is requested only after a successful write.
    if (s == TVL_NO_ERROR) {
        if (readChain_ != nullptr) ctx.refreshAfterRun(readChain_);
        flags_[i] = 0;
        --desiredCount_;
        if (item_ != nullptr) item_->desiredValueCleared(i, 1);
    }
    return s;
}
