// tvlThread: the base of the library's optional threads (the configuration's service thread
// and a group's auto-read thread). A subclass implements run, which loops until
// stopRequested() answers true (or waitForStop returns true) and then returns.
//
// start begins one thread (a second start while one is stored starts nothing); stop asks it
// to stop, through the platform's cooperative stop, and waits for run to return, except when
// called from that thread itself (then it returns at once and the thread ends on its own).
// There is no forced end. A subclass calls stop in its own destructor, before the members
// that run uses go; the destructor here stops as a last resort.
#pragma once

#include <cstdint>
#include <memory>

#include "commlib/sync.h"

namespace win {
class Thread;
}

class tvlThread : public tvlSynchronous {
  public:
    tvlThread();
    ~tvlThread() override;

    // 1 when a thread is running afterwards (also when one already was), 0 when it could
    // not be started.
    short start();
    // Asks the thread to stop and waits for its end; always 1.
    short stop();

  protected:
    virtual void run() = 0;

    // For run, on the thread itself: whether stop has asked it to end.
    static bool stopRequested();
    // For run: waits up to `ms` on the clock for a stop request; true when one came.
    static bool waitForStop(uint32_t ms);

  private:
    std::unique_ptr<win::Thread> thread_;  // guarded by this object's lock
};
