// The process-wide list of configurations, front first, with its lock (the configuration
// lock) and the cache of the last current-configuration look-up. The configuration lock is
// recursive; it guards the list and the cache and serialises the making and deleting of
// every public object. Lock order: a facade's own lock, then this lock, then the
// configuration facade's lock.
#pragma once

#include <cstdint>

#include "commlib/status.h"
#include "commlib/sync.h"

class tvlConfig;

class tvlConfigList {
  public:
    static const tvlSynchronous& lock();

    // Each clears the cache; under the lock.
    static TVLStatus insertFront(tvlConfig* config, uint32_t processId, uint32_t threadId);
    static void remove(tvlConfig* config);
    // Moves a listed configuration to the front; TVL_NO_VAL when it is not listed.
    static TVLStatus moveToFront(tvlConfig* config);

    // The current configuration of the thread: the first made by that thread, else the
    // first of the process; null when the process has none. Under the lock.
    static tvlConfig* current(uint32_t processId, uint32_t threadId);
};
