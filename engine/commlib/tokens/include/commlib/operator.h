// tvlOperator: the base of every operator of a token expression, and the master and slave
// operators that enclose a part of an expression in a scope.
//
// Evaluation runs in two phases driven by the chain executor: prepare (decides which values
// must be computed again, so that device reads can be batched), then evaluate, bottom-up and
// cycle by cycle. An operator that failed in the current cycle answers TVL_COMP_INC when asked
// again in that cycle, and the three data-link failures (TVL_DL_TIME, TVL_DL_ERR,
// TVL_MOD_REJ) stick until the operator is invalidated. A concrete operator adds its result
// type, an operand check and compute.
//
// Scopes: a master (error catch, iterator) lists its slaves; its scope is every element on a
// path from its operands down to one of its slaves. Scoped elements are driven from the
// master, and they mirror their references onto it: taking or releasing a reference on a
// scoped element takes or releases one on the master, so a scope lives while anything outside
// refers to any of its elements, and the master's teardown frees each scoped element once.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "commlib/element.h"

class tvlOperator;

// Status combination of several operands: the first non-zero status wins, except that
// `weak` (TVL_NO_VAL or TVL_COMP_INC) gives way to a later non-zero status.
TVLStatus tvlCombineStatus(TVLStatus sofar, TVLStatus next, TVLStatus weak);
inline TVLStatus tvlCombineNoVal(TVLStatus a, TVLStatus b) {
    return tvlCombineStatus(a, b, TVL_NO_VAL);
}
inline TVLStatus tvlCombineCompInc(TVLStatus a, TVLStatus b) {
    return tvlCombineStatus(a, b, TVL_COMP_INC);
}

// The state of one master's scope walk: the elements decided so far and those found in scope.
struct tvlScopeWalk {
    tvlMasterOp* master;
    std::unordered_map<const tvlMARBELElem*, short> decided;
    std::vector<tvlOperator*> scope;

    // Walks below `e` once: a second visit answers what the first found.
    TVLStatus visit(tvlMARBELElem* e, short& found);
};

class tvlInputSource {
  public:
    virtual ~tvlInputSource() = default;
    // Operand i, or null when i is not below the count.
    virtual tvlMARBELElem* operand(uint16_t i) const = 0;
    virtual uint16_t operandCount() const = 0;
};

class tvlOperator : public tvlMARBELElem, public tvlInputSource {
  public:
    // Pass stamps beside the executor's pass values.
    static constexpr uint32_t kStampInvalid = 0xFF00;
    static constexpr uint32_t kStampTimeOut = 0xFE00;
    static constexpr uint32_t kStampLinkError = 0xFC00;
    static constexpr uint32_t kStampRejected = 0xFD00;

    tvlOperator(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t operandCount,
                uint32_t parameter);
    ~tvlOperator() override;

    uint32_t addRef() override;
    uint32_t release(short keep) override;

    TVLStatus prepare(tvlEvalContext& ctx, short mode) override;
    uint16_t firstLevel() const override;
    uint16_t secondLevel() const override;
    TVLStatus attachMaster(tvlMasterOp* master) override;
    void invalidateScope(tvlEvalContext& ctx, tvlMARBELElem* root) override;
    TVLStatus bindScope(tvlScopeWalk& walk, short& found) override;
    TVLStatus evaluate(tvlEvalContext& ctx) override;
    void invalidate() override;
    tvlMasterOp* master() const override { return master_; }

    virtual uint32_t parameter() const { return parameter_; }
    // TVL_INV_INDEX for an index not below the count; else the operand check's failure, or
    // the element stored with a reference (the previous operand released).
    TVLStatus setOperand(uint16_t index, tvlMARBELElem* e);

    tvlMARBELElem* operand(uint16_t i) const override {
        return i < operandCount_ ? operands_[i] : nullptr;
    }
    uint16_t operandCount() const override { return operandCount_; }
    uint32_t passStamp() const { return stamp_; }

  protected:
    virtual TVLStatus prepareOperands(tvlEvalContext& ctx, short mode);
    virtual TVLStatus evaluateOperands(tvlEvalContext& ctx);
    virtual TVLStatus compute(tvlEvalContext& ctx) = 0;
    // The base accepts every operand; TVL_INV_TYPE refuses one.
    virtual TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e);

    // Whether this element or one of its masters up the chain lacks a value.
    bool chainLacksValue() const;
    // Releases the operands (the master's teardown, the destructor).
    void releaseOperands();

  private:
    friend class tvlMasterOp;
    friend class tvlSlaveOp;

    tvlMasterOp* master_ = nullptr;
    bool scoped_ = false;  // in master_'s scope: references mirror onto it
    std::vector<tvlMARBELElem*> operands_;
    uint16_t operandCount_;
    uint32_t stamp_ = kStampInvalid;
    uint32_t parameter_;
};

class tvlMasterOp : public tvlOperator {
  public:
    // `slaveKinds`: the kinds of slave this master accepts.
    tvlMasterOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t operandCount,
                uint32_t parameter, uint16_t slaveCount, std::vector<int32_t> slaveKinds);
    ~tvlMasterOp() override;

    TVLStatus prepare(tvlEvalContext& ctx, short mode) override;
    TVLStatus evaluate(tvlEvalContext& ctx) override;
    TVLStatus bindScope(tvlScopeWalk& walk, short& found) override;

    tvlOperator* slave(uint16_t i) const { return i < slaves_.size() ? slaves_[i] : nullptr; }
    uint16_t slaveCount() const { return uint16_t(slaves_.size()); }
    // Accepts a slave of one of this master's slave kinds, while a place is free, and takes
    // a reference on it.
    bool attachSlave(tvlOperator* slave);
    void detachSlave(tvlOperator* slave);
    int32_t slaveKind(uint16_t i) const { return i < slaveKinds_.size() ? slaveKinds_[i] : -1; }
    virtual TVLStatus checkSlave(tvlOperator* slave);

    // Binds the scope once all operands are set: TVL_INV_CTX when a slave reaches its
    // master, an element is claimed by another master, or the master lies in its own scope.
    TVLStatus closeScope();

    bool busy() const { return (bits_ & kBusy) != 0; }
    bool scopeClosed() const { return (bits_ & kClosed) != 0; }
    bool tearingDown() const { return (bits_ & kTearingDown) != 0; }
    // References held on scoped elements from outside the scope.
    uint32_t internalCount() const { return internal_; }
    // Whether `e` belongs to this master's scope.
    static bool inScopeOf(const tvlMARBELElem* e, const tvlMasterOp* master);

  protected:
    TVLStatus prepareOperands(tvlEvalContext& ctx, short mode) override;
    TVLStatus evaluateOperands(tvlEvalContext& ctx) override;
    // Told of each slave attachSlave refuses (unknown kind, no place left, checkSlave).
    virtual void slaveRefused(const tvlOperator* slave) { (void)slave; }
    // While busy, the scope's elements are driven by the master itself.
    void setBusy(bool on) { bits_ = on ? uint8_t(bits_ | kBusy) : uint8_t(bits_ & ~kBusy); }

  private:
    friend class tvlOperator;
    static constexpr uint8_t kTearingDown = 1;
    static constexpr uint8_t kClosed = 2;
    static constexpr uint8_t kBusy = 4;

    void tearDown();
    bool inSlaves(const tvlOperator* e) const;

    std::vector<tvlOperator*> slaves_;
    uint16_t slaveSlots_;
    std::vector<int32_t> slaveKinds_;
    uint32_t internal_ = 0;
    uint8_t bits_ = 0;
};

class tvlSlaveOp : public tvlOperator {
  public:
    // Attaches itself to `master` when given; a slave left without master reports it
    // through its registration status.
    tvlSlaveOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t operandCount,
               tvlMARBELElem* master);

    uint32_t parameter() const override;
    TVLStatus registrationStatus() const override;
    void invalidateScope(tvlEvalContext& ctx, tvlMARBELElem* root) override;
    TVLStatus bindScope(tvlScopeWalk& walk, short& found) override;
    bool bound() const { return bound_; }

  protected:
    // The master sets a slave's value.
    TVLStatus compute(tvlEvalContext&) override { return TVL_NO_ERROR; }

  private:
    bool bound_ = false;
};
