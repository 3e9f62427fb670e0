// tvlGroup: a caller's working set of items of one module. Items are added by token or by the
// module file's lists, kept sorted by token or by name, read together in one pass over the
// data link and removed again. A group is made and deleted by its module (addGroup,
// removeGroup, clearGroups); the module itself is a group of its loose items.
//
// Members marked "module" lock the module before the group (see module_imp.h for the lock
// order); the others lock the group alone.
#pragma once

#include <cstdint>

#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/value.h"

class tvlGroupImp;
class tvlItem;
class tvlModule;

class tvlGroup : public tvlSynchronous {
  public:
    ~tvlGroup() override;
    tvlGroup(const tvlGroup&) = delete;
    tvlGroup& operator=(const tvlGroup&) = delete;

    // module: every token of the module file (of the group's array).
    TVLStatus addAllItems();
    // module: a second add of a token hands out the same item and counts one more user.
    TVLStatus addItem(uint32_t token, tvlItem** item = nullptr);
    TVLStatus addItemsOfFeature(uint16_t feature);
    TVLStatus addItemsOfFeatureWithUsage(uint16_t feature, uint16_t usage);
    TVLStatus addItemsWithUsage(uint16_t usage);
    // Reads the group on a thread of its own every `interval` ms, cycling through `levels`
    // read-priority levels (0 counts as 1), until endAutoRead or the group's end; a running
    // auto-read ends first. Passes find the group and its module free or are skipped.
    TVLStatus beginAutoRead(uint32_t interval, uint16_t levels);
    // module: the blocking read dependencies of every item.
    TVLStatus checkReadDeps(uint16_t& count);
    // module: drops the caller's items.
    void clearItems();
    // Returns once the thread no longer touches the group.
    void endAutoRead();
    tvlItem* findItem(uint32_t token);
    uint16_t getArrayToken();
    // module: reads the token once when it has no value, without adding it for the caller.
    TVLStatus getItemValue(uint32_t token, tvlValue& value);
    tvlValue getItemValue(uint32_t token);
    tvlModule& getModule();
    tvlItem* item(uint16_t position);
    uint16_t numItems();
    // module: one pass over the data link for the items due at `level`.
    TVLStatus read(uint32_t maximumAge, uint16_t level);
    // module: TVL_NO_VAL for a token the caller did not add.
    TVLStatus removeItem(uint32_t token);
    void setReadPriorities(uint16_t priority);
    TVLStatus sortItemsByName(uint16_t language, short descending);
    TVLStatus sortItemsByToken(short descending);

    tvlGroupImp* obj() { return imp_; }
    const tvlGroupImp* obj() const { return imp_; }

  protected:
    // For a module (and an array): the implementation comes through init.
    tvlGroup() = default;
    void init(tvlGroupImp* imp);
    void cleanup();

  private:
    friend class tvlLocalModule;
    friend class tvlLocalGroup;
    explicit tvlGroup(tvlModule* module);

    template <class R, class F>
    R forward(R none, F call);
    template <class R, class F>
    R forwardWithModule(R none, F call);

    tvlGroupImp* imp_ = nullptr;
};
