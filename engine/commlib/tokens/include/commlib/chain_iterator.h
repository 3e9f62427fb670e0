// tvlChainIterator: hands the chain executor the chains to run together and steps the array
// positions they run at. The base is an iterator over nothing; each kind of reader (one
// chain, an item, a group, an array, a module) overrides what it offers. Mode 0 reads, 1
// writes, 3 is neither. Truth values are 16-bit 1 or 0.
#pragma once

#include <cstdint>

#include "commlib/chain.h"
#include "commlib/status.h"

class tvlChainIterator {
  public:
    virtual ~tvlChainIterator() = default;

    // Back to the first step (the module's own items, for a module).
    virtual short restart() { return 1; }
    // The first and the next chain of the current step; null when there is none.
    virtual tvlMARBELChain* firstChain() { return nullptr; }
    virtual tvlMARBELChain* nextChain() { return nullptr; }
    // Positions of the current step: 1 while there is one to run at.
    virtual short firstPosition() { return 0; }
    virtual short nextPosition() { return 0; }
    // The next step (a module's next array): 1 when there is one.
    virtual short nextArray() { return 0; }
    // Readies the current array's read plan for the maximum age; 0 without array.
    virtual TVLStatus prepareArrayRead(uint32_t maxAge) {
        (void)maxAge;
        return TVL_NO_ERROR;
    }
    virtual short hasArray() { return 0; }
    virtual uint16_t linearIndex() { return 0; }
    virtual uint32_t arrayToken() { return 0; }
    virtual short mode() { return 3; }
};

// One read chain at one position: a detection rule, a single token.
class tvlOneChainIterator : public tvlChainIterator {
  public:
    explicit tvlOneChainIterator(tvlReadChain* chain) : chain_(chain) {}

    tvlMARBELChain* firstChain() override { return chain_; }
    tvlMARBELChain* nextChain() override { return nullptr; }
    short firstPosition() override { return 1; }
    short nextPosition() override { return 0; }

  private:
    tvlReadChain* chain_;
};
