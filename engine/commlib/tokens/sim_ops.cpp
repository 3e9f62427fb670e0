// The simulated array of a simulator file: SR# selects as TS# does, counting from its last
// entry downward, and each of its entries can be overwritten by an SWA of the same item's
// expressions; a written entry hides its operand from then on. Written entries live in
// variables of the SR#, which make every later read of the SR# compute afresh.
#include "quelt/quelt.h"
#include "table_select.h"

using namespace commlib_ops;

namespace {

constexpr int32_t kSimReadArrKind = 84;

class SimReadArrOp final : public tvlTableSelectBase {
  public:
    using tvlTableSelectBase::tvlTableSelectBase;

    ~SimReadArrOp() override {
        for (tvlVariable* v : simulated_) v->release(0);
    }

    TVLStatus registrationStatus() const override {
        const TVLStatus s = tvlTableSelectBase::registrationStatus();
        return s != TVL_NO_ERROR ? s : status_;
    }
    tvlTypeSize entryType() const { return value().getRawType(); }

    // Stores `v` as the entry of selection `index` (beyond the last: the last).
    TVLStatus write(const tvlValue& v, uint32_t index) {
        const uint16_t last = uint16_t(entryCount() - 1);
        const uint16_t k = uint16_t(last - std::min<uint32_t>(index, last));
        if (k >= simulated_.size()) return TVL_INV_INDEX;
        return tvlStoreResult(*simulated_[k], v);
    }

  protected:
    tvlMARBELElem* entryFor(uint16_t s) const override {
        const uint16_t last = uint16_t(entryCount() - 1);
        const uint16_t k = uint16_t(last - std::min(s, last));
        if (k < simulated_.size() && simulated_[k]->hasValue()) return simulated_[k];
        return operand(k);
    }

    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const TVLStatus s = tvlTableSelectBase::checkOperand(index, e);
        if (s == TVL_NO_ERROR && index == entryCount() && simulated_.empty()) makeEntries();
        return s;
    }

    // A written entry is a variable outside the operands: every prepare looks at it again.
    TVLStatus prepareOperands(tvlEvalContext& ctx, short mode) override {
        const TVLStatus s = tvlTableSelectBase::prepareOperands(ctx, mode);
        raiseSecondLevel(2);
        return s;
    }

  private:
    void makeEntries() {
        for (uint16_t i = 0; i < entryCount(); ++i) {
            auto* v = new (std::nothrow) tvlVariable(0, nullptr, entryType());
            if (v == nullptr) {
                status_ = TVL_MEM_ERR;
                return;
            }
            v->addRef();
            v->raiseSecondLevel(2);
            simulated_.push_back(v);
        }
    }

    std::vector<tvlVariable*> simulated_;
    TVLStatus status_ = TVL_NO_ERROR;
};

class SimWriteArrOp final : public tvlOperator {
  public:
    SimWriteArrOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                  tvlMARBELElem* array)
        : tvlOperator(id, store, kind, n, p), array_(dynamic_cast<SimReadArrOp*>(array)) {
        setType(tvlTypeSize(TVL_UCHAR));
        if (array_ != nullptr) array_->addRef();
    }
    ~SimWriteArrOp() override {
        if (array_ != nullptr) array_->release(0);
    }

    TVLStatus registrationStatus() const override {
        const TVLStatus s = tvlOperator::registrationStatus();
        if (s != TVL_NO_ERROR || array_ != nullptr) return s;
        tvlError("  SWA operators must have a corresponding SR# operator");
        return TVL_FILE_FMT;
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        if (array_ == nullptr) return TVL_FILE_FMT;
        if (index == 0 && typeOf(e).promotableTo(array_->entryType()) == 0) {
            tvlError("\n  SWA operator's Input 0 not compatible with SR# operator");
            return TVL_FILE_FMT;
        }
        if (index == 1 && !promotableToLong(e)) {
            tvlError("\n  SWA operator's Input 1 must be promotable to int32");
            return TVL_FILE_FMT;
        }
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        const long index = operand(1)->value().asInt32();
        if (index < 0) {
            tvlError("SWA operator Input 1 evaluates to a negative value");
            return TVL_FILE_FMT;
        }
        if (TVLStatus s = array_->write(operand(0)->value(), uint32_t(index)); s != TVL_NO_ERROR)
            return s;
        return setValue(tvlValue(static_cast<unsigned char>(1)));
    }

  private:
    SimReadArrOp* array_;
};

class SIMREADARR_OpCtor final : public tvlOperatorCtor {
  public:
    SIMREADARR_OpCtor() : tvlOperatorCtor(*tvlElementRowByCode(70)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        auto* op = new (std::nothrow)
            SimReadArrOp(id, &ctx.store(), kind(), operandCount(parameter), parameter);
        // The item's SWA operators write into the SR# loaded last for it.
        if (op != nullptr) ctx.setSimulatedArray(id);
        return op;
    }
};

class SIMWRITEARR_OpCtor final : public tvlOperatorCtor {
  public:
    SIMWRITEARR_OpCtor() : tvlOperatorCtor(*tvlElementRowByCode(72)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        tvlMARBELElem* array = ctx.simulatedArray();
        if (array != nullptr && array->kind() != kSimReadArrKind) array = nullptr;
        return new (std::nothrow)
            SimWriteArrOp(id, &ctx.store(), kind(), operandCount(parameter), parameter, array);
    }
};

}  // namespace

// Registered when the library loads.
static const SIMREADARR_OpCtor theSimReadArrCtor;
static const SIMWRITEARR_OpCtor theSimWriteArrCtor;
