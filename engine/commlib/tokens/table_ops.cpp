// Table operators on the expression's own operands: TM# answers the index of the first entry
// equal to its key (P when none is), TS# the entry its selector chooses, reading only that
// entry from the device.
#include "table_select.h"

using namespace commlib_ops;

namespace commlib_ops {

// Table operators work in two phases that meet in selected_. Preparing forgets the old selection
// and, if the selector already has a value, prepares just the chosen entry. Evaluating without a
// selection reads the selector, stores the choice and answers TVL_COMP_INC, so that the entry
// itself is evaluated in a later cycle and its value copied by compute. entryFor is virtual, which
// lets the simulated array put a written variable in an operand's place. The match operator has no
// such phases: it compares its evaluated operands one after another.
void tvlTableSelectBase::invalidateScope(tvlEvalContext& ctx, tvlMARBELElem* root) {
    selected_ = kNotSelected;
    tvlOperator::invalidateScope(ctx, root);
}

// The selector needs a type promotable to long. An entry narrows the common type instead, and
// setType is repeated for each accepted entry, so the result type is final after the last one.
TVLStatus tvlTableSelectBase::checkOperand(uint16_t index, tvlMARBELElem* e) {
    if (index == entryCount()) return promotableToLong(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
    const tvlTypeSize t = types_.candidate(index, typeOf(e));
    if (t.type == TVL_NONE) return TVL_INV_TYPE;
    types_.accept(t);
    setType(t.normal());
    return TVL_NO_ERROR;
}

TVLStatus tvlTableSelectBase::readSelection(uint16_t& selection) const {
    long v = 0;
    const TVLStatus s = selector()->value().getValue(v);
    // With 3 entries a selector of 7 or -1 gives 2. The selection is filled in even when the read
    // fails, so callers test the status first.
    selection = v < 0 || v > long(entryCount()) - 1 ? uint16_t(entryCount() - 1) : uint16_t(v);
    return s;
}

TVLStatus tvlTableSelectBase::prepareOperands(tvlEvalContext& ctx, short mode) {
    selected_ = kNotSelected;
    TVLStatus s = TVL_NO_ERROR;
    if (tvlMARBELElem::firstLevel() == 1 || tvlMARBELElem::secondLevel() == 1) {
        s = tvlOperator::prepareOperands(ctx, mode);
    } else {
        s = selector()->prepare(ctx, mode);
        // Without a selector value the choice is still open, so all entries are prepared and their
        // statuses combined.
        if (s != TVL_NO_ERROR || !selector()->hasValue()) {
            for (uint16_t i = 0; i < entryCount(); ++i)
                s = tvlCombineNoVal(s, entryFor(i)->prepare(ctx, mode));
        } else {
            uint16_t selection = 0;
            if ((s = readSelection(selection)) != TVL_NO_ERROR) return s;
            selected_ = selection;
            s = entryFor(selection)->prepare(ctx, mode);
        }
    }
    if (s == TVL_NO_ERROR && !hasValue()) return TVL_NO_VAL;
    return s;
}

TVLStatus tvlTableSelectBase::evaluateOperands(tvlEvalContext& ctx) {
    TVLStatus s = TVL_NO_ERROR;
    if (selected_ == kNotSelected) {
        s = selector()->evaluate(ctx);
        if (s != TVL_NO_ERROR) return s;
        uint16_t selection = 0;
        if ((s = readSelection(selection)) != TVL_NO_ERROR) return s;
        // In a later pass the selection is dropped and read again in the next pass 0.
        if (ctx.pass() == 0) {
            selected_ = selection;
            ctx.raiseDeviceClasses(1);
        }
        return TVL_COMP_INC;
    }
    tvlMARBELElem* entry = entryFor(selected_);
    s = entry->evaluate(ctx);
    // Sampled before compute, so that storing a new value cannot hide an earlier not-read state.
    const bool wasNotRead = getReadStatus() == TVL_NOT_READ;
    if (s == TVL_NO_ERROR) s = compute(ctx);
    const bool notRead = entry->getReadStatus() == TVL_NOT_READ ||
                         selector()->getReadStatus() == TVL_NOT_READ;
    setReadStatus(wasNotRead || notRead ? TVL_NOT_READ : TVL_NO_ERROR);
    return s;
}

TVLStatus tvlTableSelectBase::compute(tvlEvalContext&) {
    return tvlStoreResult(*this, entryFor(selected_)->value());
}

}  // namespace commlib_ops

namespace {

class TableMatchOp final : public tvlOperator {
  public:
    TableMatchOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        setType(tvlTypeSize(TVL_USHORT));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        return types_.admit(index, typeOf(e)) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext&) override {
        // The key is the last operand. With 3 entries and no match, i stops at 3, which is the
        // answer.
        const uint16_t key = uint16_t(operandCount() - 1);
        uint16_t i = 0;
        while (i < key && tvlValue::compare(operand(i)->value(), operand(key)->value()) != 0) ++i;
        return setValue(tvlValue(static_cast<unsigned short>(i)));
    }

  private:
    tvlMeetingType types_;
};

class TableSelectOp final : public tvlTableSelectBase {
  public:
    using tvlTableSelectBase::tvlTableSelectBase;
};

}  // namespace

// Registered when the library loads.
using TABLEMATCH_OpCtor = tvlValueOpCtor<TableMatchOp, 75>;
using TABLESELECT_OpCtor = tvlValueOpCtor<TableSelectOp, 76>;

static const TABLEMATCH_OpCtor theTableMatchCtor;
static const TABLESELECT_OpCtor theTableSelectCtor;
