// tvlItem: one token of a module as a caller sees it in one group: its description, its
// value, the desired value to write, its read priority and dependencies. Every item of the
// same token in one module shares the module's cache entry, so a value read or a desired value
// set through one is seen through all. Groups make and delete items.
//
// Members marked "module" lock the module before the item; the others lock the item alone.
#pragma once

#include <cstdint>

#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/type_size.h"
#include "commlib/value.h"

class tvlDependency;
class tvlGroup;
class tvlItemImp;

class tvlItem : public tvlSynchronous {
  public:
    ~tvlItem() override;
    tvlItem(const tvlItem&) = delete;
    tvlItem& operator=(const tvlItem&) = delete;

    short canRead();
    short canWrite();
    TVLStatus checkReadDeps(uint16_t& count);   // module
    TVLStatus checkWriteDeps(uint16_t& count);  // module
    TVLStatus clearDesiredValue();              // module
    tvlDependency* dependency(uint16_t position);
    short getDecimal();
    TVLStatus getDesiredValue(tvlValue& value);  // module
    tvlValue getDesiredValue();                  // module
    uint16_t getDesiredValueCount();             // module
    uint16_t getFeature(uint16_t position);
    tvlGroup& getGroup();
    // The greatest reference value of the minimum dependencies (the least of the maximum
    // ones); TVL_NO_VAL and a TVL_SHORT 0 without any.
    TVLStatus getMax(tvlValue& value, uint32_t& token);  // module
    TVLStatus getMin(tvlValue& value, uint32_t& token);  // module
    double getPrecision();
    uint32_t getReadInterval();  // module
    uint16_t getReadPriority();
    uint16_t getSet();
    uint32_t getToken();
    tvlTypeSize getType();
    uint16_t getUnits();
    uint16_t getUnitsFamily();
    uint16_t getUsage(uint16_t position);
    // module: with the configuration's auto-read on, reads first.
    TVLStatus getValue(tvlValue& value);
    tvlValue getValue();
    short hasDesiredValue();  // module
    short hasUsage(uint16_t usage);
    short hasValue();  // module
    short inFeature(uint16_t feature);
    uint16_t numDependencies();
    uint16_t numFeatures();
    uint16_t numUsages();
    TVLStatus read(uint32_t maximumAge);               // module
    TVLStatus resolveWriteDeps();                      // module
    TVLStatus setDesiredValue(const tvlValue& value);  // module
    void setReadPriority(uint16_t priority);
    // module: sends a command token; TVL_INV_CTX for a token with a data type.
    TVLStatus write();

    tvlItemImp* obj() { return imp_; }
    const tvlItemImp* obj() const { return imp_; }

  private:
    friend class tvlLocalGroup;
    tvlItem(tvlGroup* group, uint32_t token);

    template <class R, class F>
    R forward(R none, F call);
    template <class R, class F>
    R forwardWithModule(R none, F call);

    tvlItemImp* imp_ = nullptr;
};
