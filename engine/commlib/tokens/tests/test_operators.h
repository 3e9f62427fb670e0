// The test operators the loader and scope tests load: an adder, two sums of a counted number
// of operands, and a master with its slave. Registered when the test binary loads
// (test_operators.cpp), so every test source of the binary finds them by code.
#pragma once

#include "token_fixture.h"

namespace tokens_test {

class AddCtor final : public tvlOperatorCtor {
  public:
    AddCtor() : tvlOperatorCtor(kAddKind, 2, "T+", kAddCode, 0) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t, tvlMARBELElem*) const override {
        return new AddOp(id, &ctx.store());
    }
};

class SumCtor final : public tvlOperatorCtor {
  public:
    SumCtor(int32_t kind, const char* symbol, uint8_t code, tvlArityRule rule)
        : tvlOperatorCtor(kind, 0, symbol, code, tvldata::kEncParam2, rule) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t p,
                        tvlMARBELElem*) const override {
        return new SumOp(id, &ctx.store(), kind(), operandCount(p));
    }
};

class MasterCtor final : public tvlMasterOpCtor {
  public:
    MasterCtor() : tvlMasterOpCtor(kMasterKind, 1, 1, "TM", kMasterCode, 0, 0x7FFF) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t, tvlMARBELElem*) const override {
        return new TestMaster(id, &ctx.store());
    }
};

class SlaveCtor final : public tvlSlaveOpCtor {
  public:
    SlaveCtor() : tvlSlaveOpCtor(kSlaveKind, kMasterKind, 0, "TS", kSlaveCode, 0) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t,
                        tvlMARBELElem* master) const override {
        return new TestSlave(id, &ctx.store(), master);
    }
};

extern const AddCtor theAddCtor;
extern const SumCtor theSumCtor;
extern const SumCtor theSumPlusCtor;
extern const MasterCtor theMasterCtor;
extern const SlaveCtor theSlaveCtor;

}  // namespace tokens_test
