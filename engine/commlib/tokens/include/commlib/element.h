// The elements of a token expression and the store that finds them by identifier.
//
// An element (constant, variable or operator) has an identifier, a kind, a typed value with
// a has-value flag, two 2-bit evaluation levels and a reference count. Elements of one owner
// (a module, a system, one detection walk) are registered in that owner's store, so that an
// expression naming an element already loaded shares it. The store does not own its
// elements: the last release of an element deletes it and takes it out of the store.
//
// An element whose registration was refused (its identifier is taken) keeps the refusal as
// its registration status and holds no store, so its deletion never unregisters the element
// that owns the identifier.
//
// No element or store has a lock: they are used under the lock of the object that owns the
// store.
#pragma once

#include <cstdint>

#include "commlib/eval_context.h"
#include "commlib/hash_table.h"
#include "commlib/list.h"
#include "commlib/ref_count.h"
#include "commlib/status.h"
#include "commlib/value.h"

class tvlMARBELStore;
class tvlMasterOp;
struct tvlScopeWalk;

class tvlElemKey : public tvlHashKey {
  public:
    explicit tvlElemKey(uint16_t id) : id_(id) {}
    uint32_t hash() const override { return uint32_t(id_) * 54631u; }
    short equals(const tvlHashKey& other) const override;
    uint16_t id() const { return id_; }

  private:
    uint16_t id_;
};

// Element kinds beside the operators (19 to 107): constants take their data type (0 to 11).
inline constexpr int32_t kTvlVariableKind = 108;

class tvlMARBELElem : public tvlHashable, public tvlRefCount {
  public:
    // Registers in `store` when one is given; the outcome is the registration status.
    tvlMARBELElem(uint16_t id, tvlMARBELStore* store, int32_t kind);
    ~tvlMARBELElem() override;

    const tvlHashKey& key() const override { return key_; }
    uint16_t id() const { return key_.id(); }
    int32_t kind() const { return kind_; }
    tvlMARBELStore* store() const { return store_; }

    // TVL_NO_VAL when the second level is not 0, else TVL_NO_ERROR.
    virtual TVLStatus prepare(tvlEvalContext& ctx, short mode);
    virtual uint16_t firstLevel() const { return flags1_ & 3u; }
    virtual uint16_t secondLevel() const { return (flags2_ >> 1) & 3u; }
    // A plain element takes no master: TVL_INV_CTX.
    virtual TVLStatus attachMaster(tvlMasterOp* master);
    virtual void invalidateScope(tvlEvalContext& ctx, tvlMARBELElem* root);
    // One step of a master's scope walk: `found` tells whether one of the master's slaves
    // lies below this element. A plain element never leads to one.
    virtual TVLStatus bindScope(tvlScopeWalk& walk, short& found);
    // TVL_NO_ERROR with a value, else TVL_NO_VAL.
    virtual TVLStatus evaluate(tvlEvalContext& ctx);
    virtual TVLStatus registrationStatus() const { return registration_; }
    virtual void invalidate() { flags2_ &= uint16_t(~1u); }
    // The master whose scope holds this element; none for a plain element.
    virtual tvlMasterOp* master() const { return nullptr; }

    // The value's setValue; the has-value flag is set on TVL_NO_ERROR.
    TVLStatus setValue(const tvlValue& v);
    const tvlValue& value() const { return value_; }
    short hasValue() const { return short(flags2_ & 1u); }
    TVLStatus getReadStatus() const { return value_.getReadStatus(); }
    void setReadStatus(TVLStatus s) { value_.setReadStatus(s); }
    tvlTypeSize normalType() const { return value_.getType(); }

    void raiseFirstLevel(uint16_t n);
    void raiseSecondLevel(uint16_t n);
    void dropFirstLevel();
    void dropSecondLevel();

  protected:
    // The declared result type of the value (kept by later setValue calls).
    void setType(const tvlTypeSize& t) { value_.setType(t); }
    tvlValue& valueRef() { return value_; }
    void setKind(int32_t kind) { kind_ = kind; }

  private:
    uint16_t flags1_ = 0;
    TVLStatus registration_ = TVL_NO_ERROR;
    int32_t kind_;
    uint16_t flags2_ = 0;
    tvlElemKey key_;
    tvlMARBELStore* store_ = nullptr;
    tvlValue value_;
};

// A variable: a constant of an expression, or the value holder a data-write chain embeds.
class tvlVariable : public tvlMARBELElem {
  public:
    // Identifier 0 and no store; holds a reference on itself, so the expressions that use
    // it never delete it.
    tvlVariable();
    // Registered in `store`, typed as given; its kind is that of the constant descriptor
    // registered for the type, or the variable kind when there is none.
    tvlVariable(uint16_t id, tvlMARBELStore* store, const tvlTypeSize& type);
};

class tvlMARBELStore {
  public:
    static constexpr uint32_t kBuckets = 1024;

    tvlMARBELStore() : table_(kBuckets, 0) {}
    virtual ~tvlMARBELStore() = default;
    tvlMARBELStore(const tvlMARBELStore&) = delete;
    tvlMARBELStore& operator=(const tvlMARBELStore&) = delete;

    tvlMARBELElem* find(uint16_t id) const { return table_.find(tvlElemKey(id)); }
    uint32_t count() const { return table_.count(); }

  private:
    friend class tvlMARBELElem;
    TVLStatus insert(tvlMARBELElem* e) { return table_.insert(e); }
    TVLStatus remove(const tvlHashKey& key) { return table_.remove(key); }

    tvlHashTable<tvlMARBELElem> table_;
};

// The loader's stack of built elements: push takes a reference, pop drops it without
// deleting (whoever keeps the element takes its own reference), clear releases them all.
// keep holds an element for the rest of the load without putting it on the stack: a master
// loaded through its slave lives until the expression that may name it next has been read.
class tvlElementStack {
  public:
    tvlElementStack() = default;
    ~tvlElementStack() { clear(); }
    tvlElementStack(const tvlElementStack&) = delete;
    tvlElementStack& operator=(const tvlElementStack&) = delete;

    TVLStatus push(tvlMARBELElem* e);
    // The first element, or null on an empty stack.
    tvlMARBELElem* pop();
    tvlMARBELElem* at(uint16_t index) const;
    TVLStatus keep(tvlMARBELElem* e);
    void clear();
    uint16_t count() const { return list_.count(); }

  private:
    tvlList list_;
    tvlList kept_;
};
