// The chain iterators over the library's objects: one cache entry (tvlItemIterator), the due
// items of a group (tvlGroupIterator) and everything of a module (tvlModuleIterator). Each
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
class tvlLocalGroup;
class tvlModule;

// Hands out a list of chains at one position.
class tvlListChainIterator : public tvlChainIterator {
  public:
    tvlMARBELChain* firstChain() override;
    tvlMARBELChain* nextChain() override;
    short firstPosition() override { return 1; }
    short nextPosition() override { return 0; }
    short mode() override { return mode_; }

    size_t size() const { return chains_.size(); }

  protected:
    explicit tvlListChainIterator(short mode) : mode_(mode) {}
    void hold(const tvlSynchBase& object);
    void add(tvlMARBELChain* chain);
    // The group's chains that qualify, as the class comment says.
    void collect(tvlLocalGroup& group, uint16_t level);

  private:
    std::vector<std::unique_ptr<tvlLock>> locks_;
    std::vector<tvlMARBELChain*> chains_;
    size_t at_ = 0;
    short mode_;
};

class tvlItemIterator : public tvlListChainIterator {
  public:
    tvlItemIterator(tvlActualItem& entry, short mode);
};

class tvlGroupIterator : public tvlListChainIterator {
  public:
    tvlGroupIterator(tvlGroup& group, short mode, uint16_t level);
};

// The module's own items, then each group in turn; arrays are walked as their own steps.
class tvlModuleIterator : public tvlListChainIterator {
  public:
    tvlModuleIterator(tvlModule& module, short mode, uint16_t level);
};
