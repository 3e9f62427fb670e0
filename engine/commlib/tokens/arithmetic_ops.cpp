// Arithmetic, scaling, extreme-value and sign operators: + - * / % through the value
// operators (operand 1 is the left operand, so - gives operand 1 minus operand 0), the
// rounded integer scaling NKQ, the largest and smallest of P operands (MX#, MN#), the
// absolute value (ABS) and the change of sign (CHS).
//
// NKQ computes in 32-bit two's complement as the devices' scalings expect: the product and
// the rounding add wrap, and the one quotient that does not fit (-2147483648 / -1) wraps to
// -2147483648 instead of trapping.
#include "quelt/quelt.h"
#include "value_op_support.h"

using namespace commlib_ops;

namespace {

// A numeric type once generic types count as their unsigned type: UCHAR to DOUBLE.
bool isNumericResult(const tvlTypeSize& t) {
    const TVLDataType n = t.normal().type;
    return n >= TVL_UCHAR && n <= TVL_DOUBLE;
}

// Operators whose result is the numeric type all their operands meet in.
class MeetingNumericOp : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const tvlTypeSize t = types_.candidate(index, typeOf(e));
        if (index >= operandCount() || !isNumericResult(t)) return TVL_INV_TYPE;
        types_.accept(t);
        setType(t.normal());
        return TVL_NO_ERROR;
    }

  private:
    tvlMeetingType types_;
};

// ---- + - * / % ------------------------------------------------------------------------------

class MathOp : public MeetingNumericOp {
  public:
    using MeetingNumericOp::MeetingNumericOp;

  protected:
    virtual tvlValue apply(const tvlValue& left, const tvlValue& right) const = 0;
    TVLStatus compute(tvlEvalContext&) override {
        return tvlStoreResult(*this, apply(operand(1)->value(), operand(0)->value()));
    }
};

class AddOp final : public MathOp {
  public:
    using MathOp::MathOp;

  protected:
    tvlValue apply(const tvlValue& l, const tvlValue& r) const override { return l + r; }
};

class SubtractOp final : public MathOp {
  public:
    using MathOp::MathOp;

  protected:
    tvlValue apply(const tvlValue& l, const tvlValue& r) const override { return l - r; }
};

class MultOp final : public MathOp {
  public:
    using MathOp::MathOp;

  protected:
    tvlValue apply(const tvlValue& l, const tvlValue& r) const override { return l * r; }
};

class DivideOp final : public MathOp {
  public:
    using MathOp::MathOp;

  protected:
    tvlValue apply(const tvlValue& l, const tvlValue& r) const override { return l / r; }
};

class ModOp final : public MathOp {
  public:
    using MathOp::MathOp;

  protected:
    tvlValue apply(const tvlValue& l, const tvlValue& r) const override { return l % r; }
};

// ---- NKQ ------------------------------------------------------------------------------------

// (value x multiplier) / divisor, rounded half away from zero for a positive divisor; a
// divisor of 0 gives 0.
int32_t intScale(int32_t value, int32_t multiplier, int32_t divisor) {
    if (divisor == 0) return 0;
    const auto product = int32_t(uint32_t(value) * uint32_t(multiplier));
    const uint32_t magnitude = divisor < 0 ? 0u - uint32_t(divisor) : uint32_t(divisor);
    const uint32_t half = magnitude >> 1;
    const auto rounded =
        int32_t(product >= 0 ? uint32_t(product) + half : uint32_t(product) - half);
    if (divisor == -1) return int32_t(0u - uint32_t(rounded));
    return rounded / divisor;
}

// Operands 0 divisor, 1 multiplier, 2 value; the result has the value's type.
class IntScaleOp final : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        if (index < 2) return promotableToLong(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
        const tvlTypeSize t = typeOf(e);
        if (index != 2 || !t.isInteger()) return TVL_INV_TYPE;
        setType(t.normal());
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        long multiplier = 0, divisor = 0;
        const long value = operand(2)->value().asInt32();
        if (TVLStatus s = operand(1)->value().getValue(multiplier); s != TVL_NO_ERROR) return s;
        if (TVLStatus s = operand(0)->value().getValue(divisor); s != TVL_NO_ERROR) return s;
        const int32_t scaled = intScale(int32_t(value), int32_t(multiplier), int32_t(divisor));
        return setValue(tvlIntegerValue(this->value().getRawType().type, uint32_t(scaled)));
    }
};

// ---- MX#, MN# -------------------------------------------------------------------------------

// P operands; ties keep the earlier operand.
template <bool Largest>
class ExtremeOp final : public MeetingNumericOp {
  public:
    using MeetingNumericOp::MeetingNumericOp;

  protected:
    TVLStatus compute(tvlEvalContext&) override {
        tvlValue best(value().getRawType());
        if (TVLStatus s = best.setValue(operand(0)->value()); s != TVL_NO_ERROR) return s;
        for (uint16_t i = 1; i < operandCount(); ++i) {
            const tvlValue& candidate = operand(i)->value();
            const short order = tvlValue::compare(candidate, best);
            if (Largest ? order > 0 : order < 0) {
                if (TVLStatus s = best.setValue(candidate); s != TVL_NO_ERROR) return s;
            }
        }
        return setValue(best);
    }
};

using MaximumOp = ExtremeOp<true>;
using MinimumOp = ExtremeOp<false>;

// A record with P = 0 is refused by the parameter read: an extreme needs an operand to start from.
template <class Op, uint8_t Code>
using ExtremeCtor = tvlValueOpCtor<Op, Code, tvlCommutativeCtor>;

// ---- ABS, CHS -------------------------------------------------------------------------------

// The operand's type, signed types as their unsigned partner.
class AbsValOp final : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const tvlTypeSize t = typeOf(e);
        if (index != 0 || !t.isNumeric()) return TVL_INV_TYPE;
        switch (t.normal().type) {
            case TVL_CHAR:
                setType(tvlTypeSize(TVL_UCHAR));
                break;
            case TVL_SHORT:
                setType(tvlTypeSize(TVL_USHORT));
                break;
            case TVL_LONG:
                setType(tvlTypeSize(TVL_ULONG));
                break;
            default:
                setType(t.normal());
                break;
        }
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        const tvlValue& source = operand(0)->value();
        const tvlValue magnitude =
            tvlValue::compare(source, tvlValue(short(0))) < 0 ? -source : source;
        const TVLDataType type = value().getRawType().type;
        if (!isUnsignedWidth(type) && type != TVL_FLOAT && type != TVL_DOUBLE) return TVL_INV_TYPE;
        return setValue(tvlNumberAs(magnitude, type));
    }
};

// The signed type a change of sign gives each operand type; no type for the others.
TVLDataType signedPartner(TVLDataType t) {
    switch (t) {
        case TVL_UCHAR:
        case TVL_SHORT:
        case TVL_ANY16:
            return TVL_SHORT;
        case TVL_CHAR:
        case TVL_ANY8:
            return TVL_CHAR;
        case TVL_USHORT:
        case TVL_LONG:
        case TVL_ANY32:
            return TVL_LONG;
        case TVL_ULONG:
        case TVL_DOUBLE:
            return TVL_DOUBLE;
        case TVL_FLOAT:
            return TVL_FLOAT;
        default:
            return TVL_NONE;
    }
}

class ChangeSignOp final : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const TVLDataType partner = signedPartner(typeOf(e).type);
        if (index != 0 || partner == TVL_NONE) return TVL_INV_TYPE;
        setType(tvlTypeSize(partner));
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        tvlValue widened(value().getRawType());
        if (TVLStatus s = widened.setValue(operand(0)->value()); s != TVL_NO_ERROR) return s;
        return setValue(-widened);
    }
};

}  // namespace

// Registered when the library loads.
using ADD_OpCtor = tvlValueOpCtor<AddOp, 17, tvlCommutativeCtor>;
using SUBTRACT_OpCtor = tvlValueOpCtor<SubtractOp, 73>;
using MULT_OpCtor = tvlValueOpCtor<MultOp, 65, tvlCommutativeCtor>;
using DIVIDE_OpCtor = tvlValueOpCtor<DivideOp, 41>;
using MOD_OpCtor = tvlValueOpCtor<ModOp, 64>;
using INTSCALE_OpCtor = tvlValueOpCtor<IntScaleOp, 49>;
using MAXIMUM_OpCtor = ExtremeCtor<MaximumOp, 62>;
using MINIMUM_OpCtor = ExtremeCtor<MinimumOp, 63>;
using ABSVAL_OpCtor = tvlValueOpCtor<AbsValOp, 16>;
using CHANGESIGN_OpCtor = tvlValueOpCtor<ChangeSignOp, 29>;

static const ADD_OpCtor theAddCtor;
static const SUBTRACT_OpCtor theSubtractCtor;
static const MULT_OpCtor theMultCtor;
static const DIVIDE_OpCtor theDivideCtor;
static const MOD_OpCtor theModCtor;
static const INTSCALE_OpCtor theIntScaleCtor;
static const MAXIMUM_OpCtor theMaximumCtor;
static const MINIMUM_OpCtor theMinimumCtor;
static const ABSVAL_OpCtor theAbsValCtor;
static const CHANGESIGN_OpCtor theChangeSignCtor;
