// Chains: one token's compiled expression tied to the values it produces per array position.
//
// A read chain keeps one value slot per position; a fresh read (older than the run's maximum
// age) drops every slot that was not fixed from outside, so the next evaluation reads the
// device again. A write chain records per position whether its expression wrote. A data-write
// chain also keeps the desired value of each position and hands it to its expression through
// the variable the expression loaded as its desired-value source.
//
// The item value cache entry that owns the chains hears of new values and desired values
// through tvlChainOwner; chains built without one (detection rules, tests) tell nobody.
//
// Chains have no lock: they are used under the locks their iterator holds.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/element.h"
#include "commlib/eval_context.h"
#include "commlib/status.h"
#include "commlib/value.h"

// What a chain tells the entry it belongs to: a value a read delivered (with the value time
// and the time since the previous value), a desired value that appeared, one that went
// (written: 1 when a write sent it).
class tvlChainOwner {
  public:
    virtual ~tvlChainOwner() = default;
    virtual void valueChanged(const tvlValue& value, uint16_t position, uint32_t time,
                              uint32_t interval) = 0;
    virtual void desiredValueSet(const tvlValue& value, uint16_t position) = 0;
    virtual void desiredValueCleared(uint16_t position, short written) = 0;
};

class tvlMARBELChain {
  public:
    tvlMARBELChain(tvlMARBELStore* elements, tvlChainOwner* item)
        : item_(item), elements_(elements) {}
    virtual ~tvlMARBELChain();
    tvlMARBELChain(const tvlMARBELChain&) = delete;
    tvlMARBELChain& operator=(const tvlMARBELChain&) = delete;

    // The root's prepare in mode 1; 0 without root.
    virtual TVLStatus prepare(tvlEvalContext& ctx, uint32_t maxAge, short flag);
    // Takes a reference on the new root and releases the old one.
    virtual TVLStatus setRoot(tvlMARBELElem* root);
    // The root's evaluate; 0 without root.
    virtual TVLStatus evaluate(tvlEvalContext& ctx);

    tvlMARBELElem* root() const { return root_; }
    tvlChainOwner* item() const { return item_; }
    tvlMARBELStore* elements() const { return elements_; }

  protected:
    // The slot a position addresses: 0 for a chain of one position.
    static uint16_t slotOf(uint16_t count, uint16_t position) { return count == 1 ? 0 : position; }

    tvlChainOwner* item_;
    uint32_t setup_ = 0;

  private:
    tvlMARBELStore* elements_;
    tvlMARBELElem* root_ = nullptr;
};

class tvlReadChain : public tvlMARBELChain {
  public:
    static constexpr uint8_t kFixed = 1;
    static constexpr uint8_t kHasValue = 2;

    tvlReadChain(tvlMARBELStore* elements, const tvlTypeSize& type, uint16_t count,
                 tvlChainOwner* item);

    // TVL_INV_TYPE when the root's type does not promote to the chain's type.
    TVLStatus setRoot(tvlMARBELElem* root) override;
    TVLStatus prepare(tvlEvalContext& ctx, uint32_t maxAge, short flag) override;
    TVLStatus evaluate(tvlEvalContext& ctx) override;

    TVLStatus getValue(tvlValue& value, uint16_t position) const;
    // A value fixed from outside: it survives fresh reads.
    TVLStatus setSlotValue(const tvlValue& value, uint16_t position);
    short hasValue(uint16_t position) const;
    short isComplete() const;

    uint16_t count() const { return count_; }
    const tvlTypeSize& type() const { return type_; }
    uint32_t readTime() const { return readTime_; }
    uint32_t valueTime() const { return valueTime_; }

  private:
    struct Slot {
        uint8_t flags = 0;
        tvlValue value;
    };

    tvlTypeSize type_;
    uint16_t count_;
    uint32_t readTime_ = 0;
    uint32_t previousValueTime_ = 0;
    uint32_t valueTime_ = 0;
    std::vector<Slot> slots_;
};

class tvlWriteChain : public tvlMARBELChain {
  public:
    tvlWriteChain(tvlMARBELStore* elements, uint16_t count, tvlChainOwner* item);

    // TVL_INV_TYPE when the root's type does not promote to an unsigned byte.
    TVLStatus setRoot(tvlMARBELElem* root) override;
    TVLStatus evaluate(tvlEvalContext& ctx) override;
    // 1 when the expression wrote at the position; 0 out of range.
    uint8_t written(uint16_t position) const;

  protected:
    uint16_t count_;
    std::vector<uint8_t> written_;
};

class tvlDataWriteChain : public tvlWriteChain {
  public:
    // The variable's identifier: no element of a compiled file takes it.
    static constexpr uint16_t kVariableId = 0xFFFF;

    tvlDataWriteChain(tvlMARBELStore* elements, const tvlTypeSize& type, uint16_t count,
                      tvlReadChain* readChain, tvlChainOwner* item);
    ~tvlDataWriteChain() override;

    TVLStatus setDesiredValue(const tvlValue& value, uint16_t position);
    TVLStatus clearDesiredValue(uint16_t position);
    TVLStatus getDesiredValue(tvlValue& value, uint16_t position) const;
    short hasDesiredValue(uint16_t position) const;
    uint16_t desiredCount() const { return desiredCount_; }
    // The desired-value source the write expression loads.
    tvlMARBELElem* variable() const { return variable_; }
    tvlReadChain* readChain() const { return readChain_; }

    TVLStatus evaluate(tvlEvalContext& ctx) override;

  private:
    tvlTypeSize type_;
    std::vector<tvlValue> desired_;
    std::vector<uint8_t> flags_;
    uint16_t desiredCount_ = 0;
    tvlReadChain* readChain_;
    tvlVariable* variable_;
};
