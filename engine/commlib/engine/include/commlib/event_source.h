// tvlEventSource: the posting side of events, a base of every implementation object that
// tells listeners what happened to it. It keeps the registered listener facades in
// registration order under its own lock.
//
// post hands a copy of the event, addressed to each registered listener that listens to its
// code, to the current configuration's queue; the configuration's service delivers it later.
// Lock order while posting: this source, the configuration lock, the listener's own state,
// the configuration facade.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/status.h"
#include "commlib/sync.h"

class tvlEvent;
class tvlListener;
class tvlLocalConfig;

class tvlEventSource : public tvlSynchronous {
  public:
    tvlEventSource() = default;
    // Detaches the listeners still registered.
    ~tvlEventSource() override;

    // TVL_NO_ERROR also when the listener is registered already (it stays there once).
    virtual TVLStatus addListener(tvlListener* listener);
    // TVL_NO_VAL when the listener is not registered.
    virtual TVLStatus removeListener(tvlListener* listener);

    // `event` is the caller's; copies are queued in the current configuration, or in `queue`
    // when one is given.
    void post(const tvlEvent& event, tvlLocalConfig* queue = nullptr);
    // Tells each listener still registered that its source is gone, and forgets it.
    void detachListeners();
    // Takes this source's lock and releases it at once.
    void sync() const;

    uint16_t numListeners() const;

  private:
    std::vector<tvlListener*> listeners_;
};
