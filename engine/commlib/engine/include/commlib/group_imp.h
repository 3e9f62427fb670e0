// The implementation behind a group. tvlLocalGroup keeps the caller's items in the visible
// list in the current sort order and every item of the group, visible or held only by the
// library, in its item table. While the internal-operation counter is raised (the library
// adding, finding or removing items for itself) hidden items are found as well and nothing is
// posted for them. The module's implementation is a tvlLocalGroup too (its loose items).
//
// Fields change only under the group facade's lock; operations that reach the module's data
// hold the module's lock before it (see module_imp.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "commlib/event_source.h"
#include "commlib/hash_table.h"
#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/value.h"

class tvlArrayImp;
class tvlAutoReadThread;
class tvlGroup;
class tvlItem;
class tvlItemImp;
class tvlLocalGroup;
class tvlLocalItem;
class tvlLocalModule;
class tvlModule;
class tvlModuleImp;
class tvlModuleSource;
class tvlNameSource;

class tvlGroupImp {
  public:
    tvlGroupImp() = default;
    virtual ~tvlGroupImp() = default;
    tvlGroupImp(const tvlGroupImp&) = delete;
    tvlGroupImp& operator=(const tvlGroupImp&) = delete;

    virtual TVLStatus addAllItems() = 0;
    virtual TVLStatus addItem(uint32_t token, tvlItem** item) = 0;
    virtual TVLStatus addItemsOfFeature(uint16_t feature) = 0;
    virtual TVLStatus addItemsOfFeatureWithUsage(uint16_t feature, uint16_t usage) = 0;
    virtual TVLStatus addItemsWithUsage(uint16_t usage) = 0;
    virtual TVLStatus beginAutoRead(uint32_t interval, uint16_t levels) = 0;
    virtual TVLStatus checkReadDeps(uint16_t& count) = 0;
    virtual void clearItems() = 0;
    virtual void endAutoRead() = 0;
    virtual tvlItem* findItem(uint32_t token) = 0;
    virtual uint16_t getArrayToken() = 0;
    virtual TVLStatus getItemValue(uint32_t token, tvlValue& value) = 0;
    virtual tvlModule* getModule() = 0;
    virtual tvlItem* item(uint16_t position) = 0;
    virtual uint16_t numItems() = 0;
    virtual TVLStatus read(uint32_t maximumAge, uint16_t level) = 0;
    virtual TVLStatus removeItem(uint32_t token) = 0;
    virtual void setReadPriorities(uint16_t priority) = 0;
    virtual TVLStatus sortItemsByName(uint16_t language, short descending) = 0;
    virtual TVLStatus sortItemsByToken(short descending) = 0;
    // Run by the facade: after construction / before deletion.
    virtual void destroyContents() {}
    virtual void initialise() {}
    virtual tvlLocalGroup* localImp() { return nullptr; }
    virtual tvlModuleImp* moduleImp() { return nullptr; }
    // The array face of an array's implementation; null for a plain group or a module.
    virtual tvlArrayImp* arrayImp() { return nullptr; }
    virtual TVLStatus groupStatus() { return status_; }

  protected:
    TVLStatus status_ = TVL_NO_ERROR;
};

class tvlLocalGroup : public tvlGroupImp, public tvlEventSource {
  public:
    tvlLocalGroup(tvlGroup* facade, tvlModule* module);
    ~tvlLocalGroup() override;

    TVLStatus addAllItems() override;
    TVLStatus addItem(uint32_t token, tvlItem** item) override;
    TVLStatus addItemsOfFeature(uint16_t feature) override;
    TVLStatus addItemsOfFeatureWithUsage(uint16_t feature, uint16_t usage) override;
    TVLStatus addItemsWithUsage(uint16_t usage) override;
    // Ends a running auto-read first. Levels 0 read as 1 (the event carries the 0).
    TVLStatus beginAutoRead(uint32_t interval, uint16_t levels) override;
    TVLStatus checkReadDeps(uint16_t& count) override;
    void clearItems() override;
    // Stops the thread and waits until it no longer touches the group.
    void endAutoRead() override;
    tvlItem* findItem(uint32_t token) override;
    uint16_t getArrayToken() override { return 0; }
    TVLStatus getItemValue(uint32_t token, tvlValue& value) override;
    tvlModule* getModule() override { return module_; }
    tvlItem* item(uint16_t position) override;
    uint16_t numItems() override;
    TVLStatus read(uint32_t maximumAge, uint16_t level) override;
    TVLStatus removeItem(uint32_t token) override;
    void setReadPriorities(uint16_t priority) override;
    TVLStatus sortItemsByName(uint16_t language, short descending) override;
    TVLStatus sortItemsByToken(short descending) override;
    void destroyContents() override;
    void initialise() override;
    tvlLocalGroup* localImp() override { return this; }

    // A new item implementation for the facade and token (an array makes its own kind).
    virtual tvlItemImp* createItemImp(tvlItem* facade, uint32_t token);

    // The item's blocking write dependencies of the visible items with a data type, summed.
    TVLStatus checkItemWriteDeps(uint16_t& total);
    TVLStatus resolveItemWriteDeps();
    // The library's own item operations: hidden items are found and nothing is posted.
    void beginInternal();
    void endInternal();
    short internalCount() const { return internal_; }

    // The item table (every item) and the caller's items in order.
    TVLStatus insertItem(tvlLocalItem* item);
    void removeFromTable(tvlLocalItem* item);
    const std::vector<tvlItem*>& visibleItems() const { return visible_; }
    // Every item of the table, the visible ones first in their order.
    std::vector<tvlLocalItem*> allItems();
    tvlGroup* facade() const { return facade_; }

  protected:
    // The module's own source of the group's data, or null.
    std::shared_ptr<tvlModuleSource> moduleSource();
    tvlLocalModule* localModule() const;
    // One pass of the chain executor over the group's due items.
    TVLStatus runRead(uint32_t maximumAge, uint16_t level);
    // The checks of the module's own items; the module adds those of its groups.
    TVLStatus checkOwnReadDeps(uint16_t& count);

  private:
    template <class Next>
    TVLStatus addEach(uint16_t count, Next next, uint16_t usage, bool withUsage);
    TVLStatus insertSorted(tvlItem* item);
    // Drops one reference on the item; when others remain, ends the items of this group
    // that only a dependency cycle still holds. The new count.
    uint32_t releaseItem(tvlLocalItem* item);
    TVLStatus resort(short byName, short descending);
    // Whether `a` sorts after `b` in the current order.
    bool sortsAfter(tvlItem* a, tvlItem* b);

    tvlGroup* facade_;
    int16_t internal_ = 0;
    std::vector<tvlItem*> visible_;
    short descending_ = 0;
    short byName_ = 0;
    tvlHashTable<tvlLocalItem> items_{64, 0};
    std::unique_ptr<tvlNameSource> names_;
    std::vector<tvlItem*> pending_;
    // Set while a cycle is being ended or the group destroyed: the releases these cause
    // come back here and need no check of their own.
    short endingCycles_ = 0;
    tvlModule* module_;
    // Starting and ending auto-read take this lock alone (never the group's under it), so
    // a start need not hold the group's lock, which the new thread's first pass wants.
    tvlSynchronous autoReadLock_;
    std::unique_ptr<tvlAutoReadThread> autoRead_;  // under autoReadLock_
};
