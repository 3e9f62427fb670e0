// The implementation behind an item. tvlLocalItem is a view on its module's cache entry
// (tvlActualItem) for one group: it adds the user count (how often the caller added it), the
// read-blocked flag, the read priority and its own event source (600-609; the entry's events
// reach its listeners too). tvlGroupItem addresses element 0; an array's item addresses the
// array's current position.
//
// Reference counting: every add of the item to its group, by the caller or by the library,
// takes one reference; the last release destroys the item (its facade and this).
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/actual_item.h"
#include "commlib/dependency_types.h"
#include "commlib/event_source.h"
#include "commlib/hash_table.h"
#include "commlib/ref_count.h"
#include "commlib/status.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

class tvlDependency;
class tvlGroup;
class tvlItem;
class tvlListener;
class tvlLocalItem;

class tvlItemImp {
  public:
    explicit tvlItemImp(tvlItem* facade) : facade_(facade) {}
    virtual ~tvlItemImp() = default;
    tvlItemImp(const tvlItemImp&) = delete;
    tvlItemImp& operator=(const tvlItemImp&) = delete;

    virtual short canRead() = 0;
    virtual short canWrite() = 0;
    virtual TVLStatus checkReadDeps(uint16_t& count) = 0;
    virtual TVLStatus checkWriteDeps(uint16_t& count) = 0;
    virtual TVLStatus clearDesiredValue() = 0;
    virtual tvlDependency* dependency(uint16_t position) = 0;
    virtual short getDecimal() = 0;
    virtual TVLStatus getDesiredValue(tvlValue& value) = 0;
    virtual uint16_t getDesiredValueCount() = 0;
    virtual uint16_t getFeature(uint16_t position) = 0;
    virtual tvlGroup* getGroup() = 0;
    virtual double getPrecision() = 0;
    virtual uint32_t getReadInterval() = 0;
    virtual uint16_t getReadPriority() = 0;
    virtual uint16_t getSet() = 0;
    virtual uint32_t getToken() = 0;
    virtual tvlTypeSize getType() = 0;
    virtual uint16_t getUnits() = 0;
    virtual uint16_t getUsage(uint16_t position) = 0;
    virtual TVLStatus getValue(tvlValue& value) = 0;
    virtual short hasDesiredValue() = 0;
    virtual short hasUsage(uint16_t usage) = 0;
    virtual short hasValue() = 0;
    virtual short inFeature(uint16_t feature) = 0;
    virtual uint16_t numDependencies() = 0;
    virtual uint16_t numFeatures() = 0;
    virtual uint16_t numUsages() = 0;
    virtual TVLStatus read(uint32_t maximumAge) = 0;
    virtual TVLStatus resolveWriteDeps() = 0;
    virtual TVLStatus setDesiredValue(const tvlValue& value) = 0;
    virtual void setReadPriority(uint16_t priority) = 0;
    virtual TVLStatus write() = 0;
    virtual uint16_t getUnitsFamily() = 0;
    virtual TVLStatus getMin(tvlValue& value, uint32_t& token) = 0;
    virtual TVLStatus getMax(tvlValue& value, uint32_t& token) = 0;
    virtual tvlLocalItem* localImp() { return nullptr; }

    tvlItem* facade() const { return facade_; }
    TVLStatus status() const { return status_; }

  protected:
    TVLStatus status_ = TVL_NO_ERROR;

  private:
    tvlItem* facade_;
};

class tvlLocalItem : public tvlItemImp,
                     public tvlHashable,
                     public tvlRefCount,
                     public tvlEventSource {
  public:
    // Acquires the cache entry and joins the group's item table; status() says whether both
    // worked.
    tvlLocalItem(tvlItem* facade, tvlGroup* group, uint32_t token, uint16_t array);
    ~tvlLocalItem() override;

    short canRead() override;
    short canWrite() override;
    TVLStatus checkReadDeps(uint16_t& count) override;
    TVLStatus checkWriteDeps(uint16_t& count) override;
    tvlDependency* dependency(uint16_t position) override;
    short getDecimal() override;
    uint16_t getDesiredValueCount() override;
    uint16_t getFeature(uint16_t position) override;
    tvlGroup* getGroup() override { return group_; }
    double getPrecision() override;
    uint32_t getReadInterval() override;
    uint16_t getReadPriority() override { return priority_; }
    uint16_t getSet() override;
    uint32_t getToken() override { return key_.token(); }
    tvlTypeSize getType() override;
    uint16_t getUnits() override;
    uint16_t getUsage(uint16_t position) override;
    short hasUsage(uint16_t usage) override;
    short inFeature(uint16_t feature) override;
    uint16_t numDependencies() override;
    uint16_t numFeatures() override;
    uint16_t numUsages() override;
    TVLStatus read(uint32_t maximumAge) override;
    TVLStatus resolveWriteDeps() override;
    void setReadPriority(uint16_t priority) override;
    TVLStatus write() override;
    uint16_t getUnitsFamily() override;
    TVLStatus getMin(tvlValue& value, uint32_t& token) override;
    TVLStatus getMax(tvlValue& value, uint32_t& token) override;
    tvlLocalItem* localImp() override { return this; }

    // The element-addressed operations at element().
    TVLStatus clearDesiredValue() override;
    TVLStatus getDesiredValue(tvlValue& value) override;
    TVLStatus getValue(tvlValue& value) override;
    short hasDesiredValue() override;
    short hasValue() override;
    TVLStatus setDesiredValue(const tvlValue& value) override;

    // Listeners of the item hear the entry's events too.
    TVLStatus addListener(tvlListener* listener) override;
    TVLStatus removeListener(tvlListener* listener) override;

    const tvlHashKey& key() const override { return key_; }
    // Drops one reference; the last (unless kept) shuts the item down and deletes its facade.
    uint32_t release(short keep) override;
    // Destroy (603), then forget the listeners.
    void shutDown();
    // Loads the entry's chains once (and keeps the entry for the module's life when its token
    // asks for that), then makes the dependencies the module file gives the token.
    TVLStatus loadDependencies();
    // The items the dependencies hold a reference on, one per dependency that holds one.
    std::vector<tvlLocalItem*> referencedItems() const;
    // Deletes the dependencies, each dropping its reference item again.
    void deleteDependencies();

    tvlActualItem* entry() const { return entry_; }
    uint16_t userCount() const { return users_; }
    void setUserCount(uint16_t users) { users_ = users; }
    short readBlocked() const { return readBlocked_; }

  protected:
    // The element the value operations address: 0 for a group's item.
    virtual uint16_t element() { return 0; }

  private:
    TVLStatus extremeOf(TVLDepRule rule, tvlValue& value, uint32_t& token);

    tvlActualItem* entry_ = nullptr;
    tvlGroup* group_;
    tvlItemKey key_;
    short readBlocked_ = 0;
    uint16_t users_ = 0;
    short dependenciesLoaded_ = 0;
    std::vector<tvlDependency*> dependencies_;  // owned, in the module file's order
    uint16_t priority_ = 0;
    std::vector<tvlListener*> entryListeners_;
};

class tvlGroupItem : public tvlLocalItem {
  public:
    tvlGroupItem(tvlItem* facade, tvlGroup* group, uint32_t token)
        : tvlLocalItem(facade, group, token, 0) {}
};

// An item of an array: addresses the element at the array's current position, asked anew on
// each call.
class tvlArrayItem : public tvlLocalItem {
  public:
    tvlArrayItem(tvlItem* facade, tvlGroup* array, uint32_t token, uint16_t arrayToken)
        : tvlLocalItem(facade, array, token, arrayToken) {}

  protected:
    uint16_t element() override;
};
