// The chain iterators over the library's objects: one cache entry (tvlItemIterator), the due
// items of a group or of an array (tvlGroupIterator) and everything of a module
// (tvlModuleIterator). Each
// collects its chains when it is made and holds the locks of what it walks (module, then
// group, then item) until it is destroyed, for the whole executor run.
//
// Mode 0 hands out read chains: those of the visible items whose read priority is at most the
// level or whose value is not complete, and that are not blocked from reading. Mode 1 hands out
// the write chains of the items holding a desired value, each entry once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "commlib/chain_iterator.h"
#include "commlib/sync.h"

class tvlActualItem;
class tvlGroup;
class tvlLocalArray;
class tvlLocalGroup;
class tvlLocalModule;
class tvlModule;

// Hands out a list of chains at one position.
class tvlListChainIterator : public tvlChainIterator {
  public:
    ~tvlListChainIterator() override;

    tvlMARBELChain* firstChain() override;
    tvlMARBELChain* nextChain() override;
    short firstPosition() override;
    short nextPosition() override;
    TVLStatus prepareArrayRead(uint32_t maxAge) override;
    short hasArray() override { return array_ != nullptr ? 1 : 0; }
    uint16_t linearIndex() override;
    uint32_t arrayToken() override;
    short mode() override { return mode_; }

    size_t size() const { return chains_.size(); }

  protected:
    explicit tvlListChainIterator(short mode) : mode_(mode) {}
    void hold(const tvlSynchBase& object);
    void add(tvlMARBELChain* chain);
    // The group's chains that qualify, as the class comment says.
    void collect(tvlLocalGroup& group, uint16_t level);
    // Steps the positions of the array (null: one position) from now on, holding its lock
    // until the next array or the end; the previous array gets its position back.
    void useArray(tvlLocalArray* array);
    void clearChains();

  private:
    std::vector<std::unique_ptr<tvlLock>> locks_;
    std::vector<tvlMARBELChain*> chains_;
    size_t at_ = 0;
    short mode_;
    tvlLocalArray* array_ = nullptr;
    uint16_t savedLinearIndex_ = 0;
    std::unique_ptr<tvlLock> arrayLock_;
};

class tvlItemIterator : public tvlListChainIterator {
  public:
    tvlItemIterator(tvlActualItem& entry, short mode);
};

class tvlGroupIterator : public tvlListChainIterator {
  public:
    tvlGroupIterator(tvlGroup& group, short mode, uint16_t level);
};

// The module's own items, then each group in turn; then each array as a step of its own.
class tvlModuleIterator : public tvlListChainIterator {
  public:
    tvlModuleIterator(tvlModule& module, short mode, uint16_t level);

    short restart() override;
    short nextArray() override;

  private:
    void collectModule();

    tvlLocalModule* module_ = nullptr;
    uint16_t level_;
    size_t nextArray_ = 0;
};
