// The lazy selection shared by the table select TS# and the simulated array read SR#: operands
// 0 .. P-1 are the entries, operand P the selector, and only the selected entry is prepared
// and evaluated, at the cost of one more cycle in which the selector is read.
//
// A selector below 0 or above P-1 selects P-1. The selection is forgotten at each prepare and
// when an enclosing master invalidates its scope.
//
// Private to the token engine.
#pragma once

#include "value_op_support.h"

namespace commlib_ops {

class tvlTableSelectBase : public tvlOperator {
  public:
    static constexpr uint16_t kNotSelected = 0xFFFF;

    using tvlOperator::tvlOperator;

    void invalidateScope(tvlEvalContext& ctx, tvlMARBELElem* root) override;

  protected:
    uint16_t entryCount() const { return uint16_t(operandCount() - 1); }
    tvlMARBELElem* selector() const { return operand(entryCount()); }
    // The element that gives the value of selection `s` (already clamped).
    virtual tvlMARBELElem* entryFor(uint16_t s) const { return operand(s); }

    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override;
    TVLStatus prepareOperands(tvlEvalContext& ctx, short mode) override;
    TVLStatus evaluateOperands(tvlEvalContext& ctx) override;
    TVLStatus compute(tvlEvalContext&) override;

  private:
    // The selector's value, clamped; its read failure is answered.
    TVLStatus readSelection(uint16_t& selection) const;

    uint16_t selected_ = kNotSelected;
    tvlMeetingType types_;
};

}  // namespace commlib_ops
