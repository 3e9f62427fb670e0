// tvlEvalContext: what an element sees of the run that evaluates it. The chain executor
// implements it; an element only reads the current pass, raises the device classes it wants
// for the next cycle, and marks itself visited in the current cycle. Chains also read the
// array position and the maximum age of the run, and hand back read chains to refresh.
//
// The pass is 0 in a cycle in which operators only announce what they need, else the device
// class mask of the cycle. Visited marks are per element identifier and are cleared by the
// executor at the start of each cycle.
#pragma once

#include <cstdint>

class tvlReadChain;

class tvlEvalContext {
  public:
    virtual ~tvlEvalContext() = default;

    virtual uint32_t pass() const = 0;
    // Keeps the larger of the classes wanted so far and `classes`.
    virtual void raiseDeviceClasses(uint32_t classes) = 0;
    // 1 when the identifier was marked in this cycle already; marks it either way.
    virtual short testAndSetVisited(uint16_t id) = 0;
    virtual void clearVisited() = 0;

    // The array position the run stands at (0 outside arrays).
    virtual uint16_t linearIndex() const { return 0; }
    // The maximum age of the run's values in milliseconds (0: always read again).
    virtual uint32_t maximumAge() const { return 0; }
    // A read chain whose values a write made stale: the run refreshes it at its end.
    virtual void refreshAfterRun(tvlReadChain* chain) { (void)chain; }
};
