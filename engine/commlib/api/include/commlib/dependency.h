// tvlDependency: an interlock of an item on another token of its module, made from the module
// file when the item joins a group and deleted with the item. Rule 0 blocks while the
// reference value is 0, rule 1 while it is not, rule 2 while a desired value of the item is
// below it, rule 3 while one is above it. A caller may ignore a dependency with the
// dependency-override key (session_types.h) and enforce it again.
//
// check, enforce and ignore lock the item's module before the dependency; the others lock the
// dependency alone.
#pragma once

#include <cstdint>

#include "commlib/dependency_types.h"
#include "commlib/status.h"
#include "commlib/sync.h"

class tvlDependencyImp;
class tvlItem;

class tvlDependency : public tvlSynchronous {
  public:
    ~tvlDependency() override;
    tvlDependency(const tvlDependency&) = delete;
    tvlDependency& operator=(const tvlDependency&) = delete;

    // Judges anew, reading the reference item when it holds no desired value; posts
    // DepChange when the judgement changed. A failed reference read leaves it unknown.
    TVLStatus check();
    void enforce();
    // TVL_INV_KEY, and nothing changes, for any key but the dependency-override key.
    TVLStatus ignore(uint32_t key);
    TVLBlocking isBlocking();
    TVLDepRule getRule();
    TVLComType getComType();
    // 0 when the reference item could not be added.
    uint32_t getRefToken();
    tvlItem* getRefItem();
    tvlItem& getItem();

    tvlDependencyImp* obj() { return imp_; }
    const tvlDependencyImp* obj() const { return imp_; }

  private:
    friend class tvlLocalItem;
    tvlDependency(tvlItem& item, uint32_t reference, TVLDepRule rule, TVLComType comType);

    template <class R, class F>
    R forward(R none, F call);
    template <class R, class F>
    R forwardWithModule(R none, F call);

    tvlDependencyImp* imp_ = nullptr;
};
