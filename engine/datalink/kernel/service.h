// The service: the event table, the timer queues and the service thread, which together fire
// timers and dispatch signalled events. It runs while at least one user exists (every set and
// every adapter connection is one): the first user starts it, the last one stops it.
//
// A service pass (svcPass) fires the expired timers, dispatches events with the level limit 4
// and, with the housekeeping flag, calls the idle hook once the tick count has passed the idle
// stamp. Passes run on three kinds of thread, always with channel 2 held: the service thread
// (as wnxService runs one, whenever no API call holds channel 2), a caller of wnxService or
// wnxServiceEx, and the caller of a blocking wnxProcessSet, which runs service waits and passes
// itself until its set completes.
//
// The service wait sleeps on the two service semaphores (events, timers) for exactly the time to
// the next one-shot expiry, without limit when none is pending.
#pragma once

#include <cstdint>

namespace datalink {

// 0, or the start failure: 63 (event table), 2 (timer queues), 102 (service thread).
int16_t svcAcquire();
void svcRelease();
uint16_t svcUserCount();
// True while the event table, timer queues and service thread exist.
bool svcRunning();

// One pass; the caller holds channel 2. wnxServiceEx and wnxService (datalink/wnx.h) take
// channel 2 around it.
void svcPass(uint16_t housekeeping);

// Wakes the service wait: 0 events, 1 timers. Nothing when the semaphores do not exist.
void osWakeService(int32_t which);
// Returns when a service semaphore is released, the next timer expires, the calling worker's
// stop signal is set or the library stops (at once when it has stopped).
void osWaitService();

// Starting a set resets the idle stamp (interval 0, current tick).
void svcResetIdleStamp();
uint32_t svcIdleStamp();

// The idle hook, called with the milliseconds to the next expiry (0 when none). It does nothing
// in this library; tests install one to see it called.
using IdleHook = void (*)(uint32_t msToNextExpiry);
IdleHook setIdleHook(IdleHook hook);

// Ends the service thread alone, leaving its users, events and timers (the Wnx unload, before
// it releases what callers left open). A pass under way keeps the stop's grace; false when it
// outlasted it and the thread was abandoned, still inside the pass and holding channel 2.
// Lock order: serviceMutex, then the wait for the thread's end, bounded by the grace (as the
// last svcRelease waits under it).
bool svcEndThread();

// The library's shutdown stops every worker, the service thread among them.
void svcForgetThread();

// Library start and stop: the two semaphores (and the event the stop sets to end the waits
// under way).
bool serviceSemaphoresCreate();
void serviceSemaphoresDestroy();

}  // namespace datalink
