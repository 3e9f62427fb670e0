// tvlAutoReadThread: reads a group over and over on a thread of its own, one pass per interval
// of the clock, cycling through `levels` read-priority levels (0, 1, ..., levels - 1, 0, ...)
// so that an item of priority p is read in levels - p passes of each cycle and an item of a
// higher priority only while it has no complete value.
//
// A pass takes the module's lock and then the group's only when both are free at once; when
// another thread holds either it is skipped and the next follows after the interval. So the
// thread never waits for a lock, and whoever stops it (ending auto-read, or destroying the
// group while holding those locks) can wait for its end without waiting on each other. The
// sleep ends early on a stop; a stop is seen between passes.
#pragma once

#include <cstdint>

#include "commlib/thread.h"

class tvlGroup;
class tvlModule;

class tvlAutoReadThread : public tvlThread {
  public:
    // `levels` 0 counts as 1.
    tvlAutoReadThread(tvlGroup* group, tvlModule* module, uint32_t interval, uint16_t levels)
        : group_(group), module_(module), interval_(interval), levels_(levels != 0 ? levels : 1) {}
    ~tvlAutoReadThread() override { stop(); }

  protected:
    void run() override;

  private:
    tvlGroup* group_;
    tvlModule* module_;
    uint32_t interval_;
    uint16_t levels_;
};
