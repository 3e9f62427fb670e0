// The implementation behind a dependency: an item's interlock on another token of its module.
// tvlLocalDependency keeps the reference token's item, hidden, in the dependency group (the
// guarded item's group, or the module for an item of an array), judges on each check whether
// it blocks the guarded item, and posts DepChange (602) on the guarded item when that
// judgement changes.
//
// Rules 0 and 1 look at the reference value alone; rules 2 (minimum) and 3 (maximum) compare
// it with the desired values of the guarded item. A dependency that is ignored (with the
// dependency-override key) or whose module has its checks switched off does not block.
//
// check, enforce and ignore run under the module's lock and then the dependency's (see the
// lock order in local_module.cpp); the reference item is read on the caller's thread.
#pragma once

#include <cstdint>

#include "commlib/dependency_types.h"
#include "commlib/status.h"

class tvlDependency;
class tvlGroup;
class tvlItem;
class tvlLocalDependency;
class tvlValue;

class tvlDependencyImp {
  public:
    explicit tvlDependencyImp(tvlDependency* facade) : facade_(facade) {}
    virtual ~tvlDependencyImp() = default;
    tvlDependencyImp(const tvlDependencyImp&) = delete;
    tvlDependencyImp& operator=(const tvlDependencyImp&) = delete;

    virtual TVLStatus check() = 0;
    virtual void enforce() = 0;
    virtual TVLComType getComType() = 0;
    virtual tvlItem& getItem() = 0;
    virtual tvlItem* getRefItem() = 0;
    virtual uint32_t getRefToken() = 0;
    virtual TVLDepRule getRule() = 0;
    virtual TVLStatus ignore(uint32_t key) = 0;
    virtual TVLBlocking isBlocking() = 0;
    virtual tvlLocalDependency* localImp() { return nullptr; }

    tvlDependency* facade() const { return facade_; }

  private:
    tvlDependency* facade_;
};

class tvlLocalDependency : public tvlDependencyImp {
  public:
    // Adds the reference item to the dependency group; status() says whether that worked
    // (TVL_FILE_FMT, reported, when the token is unknown or cannot be read).
    tvlLocalDependency(tvlDependency* facade, tvlItem* item, uint32_t reference, TVLDepRule rule,
                       TVLComType comType);
    ~tvlLocalDependency() override;

    TVLStatus check() override;
    void enforce() override;
    TVLComType getComType() override { return comType_; }
    tvlItem& getItem() override { return *item_; }
    tvlItem* getRefItem() override;
    uint32_t getRefToken() override { return reference_; }
    TVLDepRule getRule() override { return rule_; }
    TVLStatus ignore(uint32_t key) override;
    TVLBlocking isBlocking() override { return blocking_; }
    tvlLocalDependency* localImp() override { return this; }

    TVLStatus status() const { return status_; }
    // Where the reference item lives: the guarded item's group, or its module when that group
    // is an array.
    tvlGroup* dependencyGroup();

  private:
    // The reference value: the reference item's desired value, else its value after a read
    // that takes a value read before as it is.
    TVLStatus referenceValue(tvlValue& value);
    // check's judgement, once it is known not to run already on this call chain.
    TVLStatus judgeNow();
    void judge(const tvlValue& reference);
    void postChange();

    tvlItem* item_;
    tvlItem* refItem_ = nullptr;  // held by this dependency while reference_ is set
    uint32_t reference_;
    TVLDepRule rule_;
    TVLComType comType_;
    short enforced_ = 1;
    TVLBlocking blocking_ = TVL_BLK_UNKNOWN;
    TVLStatus status_ = TVL_NO_ERROR;
    short checking_ = 0;  // while check runs (under the module's lock)
};
