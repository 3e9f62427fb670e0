// tvlEvalContext: what an element sees of the run that evaluates it. The chain executor
// implements it; an element only reads the current pass, raises the device classes it wants
// for the next cycle, and marks itself visited in the current cycle.
//
// The pass is 0 in a cycle in which operators only announce what they need, else the device
// class mask of the cycle. Visited marks are per element identifier and are cleared by the
// executor at the start of each cycle.
#pragma once

#include <cstdint>

class tvlEvalContext {
  public:
    virtual ~tvlEvalContext() = default;

    virtual uint32_t pass() const = 0;
    // Keeps the larger of the classes wanted so far and `classes`.
    virtual void raiseDeviceClasses(uint32_t classes) = 0;
    // 1 when the identifier was marked in this cycle already; marks it either way.
    virtual short testAndSetVisited(uint16_t id) = 0;
    virtual void clearVisited() = 0;
};
