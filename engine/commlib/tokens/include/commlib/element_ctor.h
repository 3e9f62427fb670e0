// Element descriptors and the process-wide registry that turns an element code of a compiled
// file into the descriptor that builds the element.
//
// Descriptors are static objects: each registers on construction (in ascending byte order of
// its symbol, equal symbols in registration order) and unregisters on destruction. The code
// table is built once, under the registry's lock, on the first lookup after a registration
// changed. Two descriptors of one code make every lookup report the clash and answer none, so
// every element load fails until one of them is gone.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/element_table.h"
#include "commlib/status.h"
#include "commlib/value.h"

class tvlLoadContext;
class tvlMARBELElem;
class tvlOperator;

class tvlElementCtor {
  public:
    tvlElementCtor(int32_t kind, uint8_t code, uint8_t flags, const char* symbol);
    virtual ~tvlElementCtor();
    tvlElementCtor(const tvlElementCtor&) = delete;
    tvlElementCtor& operator=(const tvlElementCtor&) = delete;

    virtual bool isMaster() const { return false; }
    virtual bool isSlave() const { return false; }
    // Reads the rest of the record (the code is read), builds the element and pushes it on
    // the context's stack. The base refuses: TVL_FILE_FMT.
    virtual TVLStatus build(tvlLoadContext& ctx, uint16_t id) const;

    // The descriptor of an element code, or null.
    static const tvlElementCtor* lookup(uint8_t code);
    // The first registered descriptor of a kind, or null.
    static const tvlElementCtor* findKind(int32_t kind);

    int32_t kind() const { return kind_; }
    uint8_t code() const { return code_; }
    uint8_t flags() const { return flags_; }
    const char* symbol() const { return symbol_; }
    int32_t lower() const { return lower_; }
    int32_t upper() const { return upper_; }
    int32_t mark() const { return mark_; }
    uint16_t operatorFlag() const { return operatorFlag_; }

  protected:
    void setFigures(int32_t lower, int32_t upper, int32_t mark, uint16_t operatorFlag);

  private:
    int32_t kind_;
    uint8_t code_;
    uint8_t flags_;
    char symbol_[4] = {};
    int32_t lower_ = -1;
    int32_t upper_ = -1;
    int32_t mark_ = 0;
    uint16_t operatorFlag_ = 0;
};

class tvlOperatorCtor : public tvlElementCtor {
  public:
    tvlOperatorCtor(int32_t kind, uint16_t arity, const char* symbol, uint8_t code, uint8_t flags,
                    tvlArityRule rule = tvlArityRule::Fixed);
    // Every field from the table row of the code.
    explicit tvlOperatorCtor(const tvlElementRow& row);

    TVLStatus build(tvlLoadContext& ctx, uint16_t id) const override;

    // The new operator, or null when out of memory. A slave gets its master (or null).
    virtual tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                                tvlMARBELElem* master) const = 0;
    // The slave identifiers of a master's record (0: no slave at that place).
    virtual TVLStatus readSlaves(tvlLoadContext& ctx, std::vector<uint16_t>& ids) const;
    virtual TVLStatus readParameter(tvlLoadContext& ctx, uint32_t& parameter) const;
    virtual uint16_t operandCount(uint32_t parameter) const;

    uint16_t arity() const { return arity_; }

  protected:
    // TVL_FILE_FMT, reported, for a parameter that gives no usable operand count.
    TVLStatus checkCount(tvlLoadContext& ctx, uint32_t parameter) const;

  private:
    uint16_t arity_;
    tvlArityRule rule_;
};

class tvlMasterOpCtor : public tvlOperatorCtor {
  public:
    tvlMasterOpCtor(int32_t kind, uint16_t slaveCount, uint16_t arity, const char* symbol,
                    uint8_t code, uint8_t flags, uint16_t mask);
    explicit tvlMasterOpCtor(const tvlElementRow& row);

    bool isMaster() const override { return true; }
    TVLStatus readSlaves(tvlLoadContext& ctx, std::vector<uint16_t>& ids) const override;

    uint16_t slaveCount() const { return slaveCount_; }
    uint16_t parameterMask() const { return mask_; }
    // The slave kinds the table links to this master's kind.
    std::vector<int32_t> slaveKinds() const;

  private:
    uint16_t slaveCount_;
    uint16_t mask_;
};

class tvlSlaveOpCtor : public tvlOperatorCtor {
  public:
    tvlSlaveOpCtor(int32_t kind, int32_t masterKind, uint16_t arity, const char* symbol,
                   uint8_t code, uint8_t flags);
    explicit tvlSlaveOpCtor(const tvlElementRow& row);

    bool isSlave() const override { return true; }
    int32_t masterKind() const { return masterKind_; }

  private:
    int32_t masterKind_;
};

class tvlCommutativeCtor : public tvlOperatorCtor {
  public:
    tvlCommutativeCtor(int32_t kind, uint16_t arity, const char* symbol, uint8_t code,
                       uint8_t flags, uint16_t leading, uint16_t trailing);
    explicit tvlCommutativeCtor(const tvlElementRow& row);

    uint16_t leading() const { return leading_; }
    uint16_t trailing() const { return trailing_; }

  private:
    uint16_t leading_;
    uint16_t trailing_;
};

// Constants: kind and code are the data type.
class BINConstant_Ctor : public tvlElementCtor {
  public:
    explicit BINConstant_Ctor(TVLDataType type);
    // Builds a registered variable holding `value` and pushes it.
    static TVLStatus makeConstant(tvlLoadContext& ctx, uint16_t id, const tvlValue& value);
};
