// The item value cache of a module: one tvlActualItem per (token, array token) in use, which
// every item of that key in the module shares. An entry holds the token's description from
// the token file and the module file, its read chain and write chain with the values read and
// the desired values to write (one element per array position), the features and usages the
// token belongs to, and the event source through which the chains report values (604, 605,
// 608) to the listeners of all its items.
//
// Entries are counted: each item holds one reference, the module one more for tokens it keeps
// for its life (mask bit 0x40). Construction inserts the entry in the module's cache and the
// last release removes it. Everything here runs under the module's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/chain.h"
#include "commlib/event_source.h"
#include "commlib/hash_table.h"
#include "commlib/module_file.h"
#include "commlib/module_readers.h"
#include "commlib/ref_count.h"
#include "commlib/token_file_records.h"

class tvlDependency;
class tvlModule;
class tvlLocalModule;

// An element of an entry's expressions that makes other tokens of the module items. It is
// made while the module file is locked, and adding an item takes the configuration's and the
// port's locks, which rank before the file's: so the entry attaches it only once the file is
// released.
class tvlItemReference {
  public:
    virtual ~tvlItemReference() = default;
    virtual TVLStatus attach() = 0;
};

// The key of a cache entry and of a group's item: hash = array token * 54631 + token (32-bit,
// wrapping).
class tvlItemKey : public tvlHashKey {
  public:
    tvlItemKey(uint32_t token, uint16_t array) : array_(array), token_(token) {}
    uint32_t hash() const override { return uint32_t(array_) * 54631u + token_; }
    short equals(const tvlHashKey& other) const override;

    uint16_t array() const { return array_; }
    uint32_t token() const { return token_; }

  private:
    uint16_t array_;
    uint32_t token_;
};

class tvlActualItem : public tvlHashable,
                      public tvlRefCount,
                      public tvlEventSource,
                      public tvlChainOwner,
                      private tvlChainTarget {
  public:
    static constexpr uint16_t kMaxFeatures = 80;
    static constexpr uint16_t kMaxUsages = 20;

    // Inserts itself into the module's cache; status() says how the description was read.
    tvlActualItem(tvlModule* module, uint32_t token, uint16_t array, uint16_t count);
    ~tvlActualItem() override;

    const tvlHashKey& key() const override { return key_; }
    TVLStatus status() const { return status_; }

    // Builds the chains from the module file, then attaches the item references made on the
    // way.
    TVLStatus loadChains();
    // While the chains load: the element `id` of the store is a tvlItemReference to attach
    // once the module file is released.
    void deferReference(uint16_t id);
    // While the chains load: another token of the module as its entry would describe it.
    TVLStatus describeReference(uint32_t token, uint16_t array, tvlTokenInfo& info,
                                tvlModuleTokenInfo& moduleInfo);
    // The dependencies are the asking item's (each item of the entry has its own list).
    // Counting checks those of the direction (0 read, 1 write) or of both and counts the
    // blocking ones; a failed check ends it, the count untouched.
    TVLStatus checkReadDeps(uint16_t& count, const std::vector<tvlDependency*>& dependencies);
    TVLStatus checkWriteDeps(uint16_t& count, const std::vector<tvlDependency*>& dependencies);
    TVLStatus countBlockingDeps(short direction, uint16_t& count,
                                const std::vector<tvlDependency*>& dependencies);
    // Moves the desired values into the bounds of the minimum and maximum dependencies, when
    // a write dependency blocks; TVL_DEP_BLK for crossed bounds or another blocking rule.
    TVLStatus resolveWriteDeps(const std::vector<tvlDependency*>& dependencies);
    // Moves each desired value into [lower, upper] (either may be null); elements without a
    // desired value stay without. TVL_DEP_BLK when lower > upper.
    TVLStatus applyWriteBounds(const tvlValue* lower, const tvlValue* upper);
    TVLStatus read(uint32_t maximumAge);
    TVLStatus write();

    TVLStatus getValue(tvlValue& value, uint16_t element);
    short hasValue(uint16_t element);
    short isReadComplete();
    uint32_t readInterval();
    TVLStatus setDesiredValue(const tvlValue& value, uint16_t element);
    TVLStatus getDesiredValue(tvlValue& value, uint16_t element);
    TVLStatus clearDesiredValue(uint16_t element);
    short hasDesiredValue(uint16_t element);
    uint16_t desiredValueCount();
    short inFeature(uint16_t feature);
    short hasUsage(uint16_t usage);
    const std::vector<uint16_t>& features();
    const std::vector<uint16_t>& usages();

    uint32_t token() const { return key_.token(); }
    uint16_t array() const override { return key_.array(); }
    uint16_t count() const { return count_; }
    const tvlTokenInfo& tokenInfo() const { return info_; }
    const tvlModuleTokenInfo& moduleInfo() const { return moduleInfo_; }
    short isAppItem() const { return (info_.typeByte & 0x10) != 0; }
    tvlReadChain* readChain() const { return readChain_; }
    tvlWriteChain* writeChain() const { return writeChain_; }
    tvlDataWriteChain* dataWriteChain() const;
    tvlModule* module() const { return module_; }

    // The module keeps the entry one reference longer (mask bit 0x40); depopulate gives those
    // back.
    void keep();
    void releaseKept();

    // tvlChainOwner: the chains' events for every item of the entry.
    void valueChanged(const tvlValue& value, uint16_t position, uint32_t time,
                      uint32_t interval) override;
    void desiredValueSet(const tvlValue& value, uint16_t position) override;
    void desiredValueCleared(uint16_t position, short written) override;

  private:
    // tvlChainTarget: what the module file's expressions are built into.
    tvlMARBELStore& store() override;
    tvlMARBELElem* dimensionElement(uint32_t dimension) override;
    tvlMARBELElem* desiredValue() override;
    TVLStatus takeReadExpression(tvlMARBELElem& root) override;
    TVLStatus takeWriteExpression(tvlMARBELElem& root) override;
    tvlActualItem* loadingItem() override { return this; }

    TVLStatus runChains(short mode, uint32_t maximumAge);
    tvlLocalModule* localModule() const;

    tvlItemKey key_;
    tvlModule* module_;
    uint16_t count_;
    TVLStatus status_ = TVL_NO_ERROR;
    tvlTokenInfo info_;
    tvlModuleTokenInfo moduleInfo_;
    short chainsLoaded_ = 0;
    // What the chains being loaded need: the token file, and the references made.
    tvlTokenSource* loadTokens_ = nullptr;
    tvlModuleSource* loadSource_ = nullptr;
    std::vector<uint16_t> references_;
    tvlReadChain* readChain_ = nullptr;
    tvlWriteChain* writeChain_ = nullptr;
    std::vector<uint16_t> features_;
    std::vector<uint16_t> usages_;
    short featuresLoaded_ = 0;
    short usagesLoaded_ = 0;
    uint32_t kept_ = 0;
};
