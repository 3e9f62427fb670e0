// Logical and relational operators: the connectives AND, OR, XOR and NOT over values of any
// type, and the comparisons == != >= > <= < of operand 0 with operand 1 in the type both
// meet in. Every result is a UCHAR 0 or 1.
//
// A value is empty as the value's ! finds it (0, 0.0, an empty text, all-zero bytes, a
// relative time of (0, 0) ...). Both operands are evaluated before a connective looks at
// them, so a failing operand fails AND and OR even where the other one decides. Operands
// that meet in no type (a text and a number) cannot be compared and are refused at load.
#include "value_op_support.h"

using namespace commlib_ops;

namespace {

class TruthOp : public tvlOperator {
  public:
    TruthOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        setType(tvlTypeSize(TVL_UCHAR));
    }

  protected:
    virtual bool holds() const = 0;
    TVLStatus compute(tvlEvalContext&) override {
        return setValue(tvlValue(static_cast<unsigned char>(holds() ? 1 : 0)));
    }
    bool empty(uint16_t i) const { return !operand(i)->value() != 0; }
};

// ---- AND, OR, XOR, NOT ----------------------------------------------------------------------

class LogicalAndOp final : public TruthOp {
  public:
    using TruthOp::TruthOp;

  protected:
    bool holds() const override { return !empty(1) && !empty(0); }
};

class LogicalOrOp final : public TruthOp {
  public:
    using TruthOp::TruthOp;

  protected:
    bool holds() const override { return !empty(1) || !empty(0); }
};

class LogicalXorOp final : public TruthOp {
  public:
    using TruthOp::TruthOp;

  protected:
    bool holds() const override { return empty(0) != empty(1); }
};

class LogicalNotOp final : public TruthOp {
  public:
    using TruthOp::TruthOp;

  protected:
    bool holds() const override { return empty(0); }
};

// ---- == != >= > <= < ------------------------------------------------------------------------

class RelationalOp : public TruthOp {
  public:
    using TruthOp::TruthOp;

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        return types_.admit(index, typeOf(e)) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    virtual bool holdsFor(short order) const = 0;
    bool holds() const override {
        return holdsFor(tvlValue::compare(operand(0)->value(), operand(1)->value()));
    }

  private:
    tvlMeetingType types_;  // the type the operands meet in
};

class IsEqualOp final : public RelationalOp {
  public:
    using RelationalOp::RelationalOp;

  protected:
    bool holdsFor(short order) const override { return order == 0; }
};

class NotEqualOp final : public RelationalOp {
  public:
    using RelationalOp::RelationalOp;

  protected:
    bool holdsFor(short order) const override { return order != 0; }
};

class GreaterOrEqualOp final : public RelationalOp {
  public:
    using RelationalOp::RelationalOp;

  protected:
    bool holdsFor(short order) const override { return order >= 0; }
};

class GreaterThanOp final : public RelationalOp {
  public:
    using RelationalOp::RelationalOp;

  protected:
    bool holdsFor(short order) const override { return order > 0; }
};

class LessOrEqualOp final : public RelationalOp {
  public:
    using RelationalOp::RelationalOp;

  protected:
    bool holdsFor(short order) const override { return order <= 0; }
};

class LessThanOp final : public RelationalOp {
  public:
    using RelationalOp::RelationalOp;

  protected:
    bool holdsFor(short order) const override { return order < 0; }
};

}  // namespace

// Registered when the library loads.
using LOGICALAND_OpCtor = tvlValueOpCtor<LogicalAndOp, 58, tvlCommutativeCtor>;
using LOGICALNOT_OpCtor = tvlValueOpCtor<LogicalNotOp, 59>;
using LOGICALOR_OpCtor = tvlValueOpCtor<LogicalOrOp, 60, tvlCommutativeCtor>;
using LOGICALXOR_OpCtor = tvlValueOpCtor<LogicalXorOp, 61, tvlCommutativeCtor>;
using ISEQUAL_OpCtor = tvlValueOpCtor<IsEqualOp, 42, tvlCommutativeCtor>;
using NOTEQUAL_OpCtor = tvlValueOpCtor<NotEqualOp, 66, tvlCommutativeCtor>;
using GREATEROREQUAL_OpCtor = tvlValueOpCtor<GreaterOrEqualOp, 47>;
using GREATERTHAN_OpCtor = tvlValueOpCtor<GreaterThanOp, 48>;
using LESSOREQUAL_OpCtor = tvlValueOpCtor<LessOrEqualOp, 56>;
using LESSTHAN_OpCtor = tvlValueOpCtor<LessThanOp, 57>;

static const LOGICALAND_OpCtor theLogicalAndCtor;
static const LOGICALNOT_OpCtor theLogicalNotCtor;
static const LOGICALOR_OpCtor theLogicalOrCtor;
static const LOGICALXOR_OpCtor theLogicalXorCtor;
static const ISEQUAL_OpCtor theIsEqualCtor;
static const NOTEQUAL_OpCtor theNotEqualCtor;
static const GREATEROREQUAL_OpCtor theGreaterOrEqualCtor;
static const GREATERTHAN_OpCtor theGreaterThanCtor;
static const LESSOREQUAL_OpCtor theLessOrEqualCtor;
static const LESSTHAN_OpCtor theLessThanCtor;
