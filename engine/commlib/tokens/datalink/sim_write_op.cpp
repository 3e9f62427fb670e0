// SMW: the write of a simulator file's item. The written value becomes the value every later
// read of the item gives, fixed in the item's read chain at the run's position, where fresh
// reads do not drop it.
#include "../value_op_support.h"
#include "expression_context.h"
#include "quelt/quelt.h"

using namespace commlib_ops;

namespace {

class SimWriteOp final : public tvlOperator {
  public:
    SimWriteOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
               tvlActualItem* item)
        : tvlOperator(id, store, kind, n, p), item_(item) {
        setType(tvlTypeSize(TVL_UCHAR));
    }

  protected:
    TVLStatus compute(tvlEvalContext& ctx) override {
        tvlReadChain* chain = item_ != nullptr ? item_->readChain() : nullptr;
        if (chain == nullptr) {
            tvlError("Token %lu has an SMW operator but no read expression",
                     static_cast<unsigned long>(item_ != nullptr ? item_->token() : 0));
            return TVL_FILE_FMT;
        }
        if (TVLStatus s = chain->setSlotValue(operand(0)->value(), ctx.linearIndex());
            s != TVL_NO_ERROR)
            return s;
        return setValue(tvlValue(static_cast<unsigned char>(1)));
    }

  private:
    tvlActualItem* item_;
};

class SIMWRITE_OpCtor final : public tvlOperatorCtor {
  public:
    SIMWRITE_OpCtor() : tvlOperatorCtor(*tvlElementRowByCode(71)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        return new (std::nothrow) SimWriteOp(id, &ctx.store(), kind(), operandCount(parameter),
                                             parameter, ctx.loadingItem());
    }
};

}  // namespace

// Registered when the library loads.
static const SIMWRITE_OpCtor theSimWriteCtor;
