// Millisecond timers of the data-link library. They fire only inside the service pass
// (kernel/service.h), on the thread that runs it, with the kernel lock released.
//
// Modes: 0 stopped, 1 periodic, 2 one-shot with a grace of 55 ms added to the time asked for
// (the answer and link timeouts), 3 one-shot; 5 given to tmrStart keeps the timer's mode.
// Four queues hold the timers: 0 idle (stopped), 1-3 one per mode, ordered by expiry, equal
// expiries in the order they were started. Restarting a running timer moves it to its new place.
// The service wait sleeps until the first expiry of queues 2 and 3; a periodic timer fires at the
// first pass after its expiry (and catches up missed periods within that pass).
//
// Timers exist only while the service runs: their owners create them after a set or link
// exists and destroy them before. All calls take the kernel lock (channel 16).
#pragma once

#include <cstdint>

namespace datalink {

struct Timer;
using TimerCallback = void (*)(void* userData);

inline constexpr int32_t kTimerStopped = 0;
inline constexpr int32_t kTimerPeriodic = 1;
inline constexpr int32_t kTimerOneShotGrace = 2;
inline constexpr int32_t kTimerOneShot = 3;
inline constexpr int32_t kTimerKeepMode = 5;
// What mode 2 adds to the time asked for.
inline constexpr uint32_t kTimerGraceMs = 55;

// A timer started with (ms, mode); none when out of memory or the service does not run.
Timer* tmrCreate(TimerCallback callback, void* userData, uint32_t ms, int32_t mode);
void tmrStart(Timer* timer, uint32_t ms, int32_t mode);
// Milliseconds until expiry; 0 when stopped or due.
uint32_t tmrRemaining(Timer* timer);
int32_t tmrMode(Timer* timer);
// Unlinks and frees the timer; it never fires afterwards. A callback of the timer running on
// another thread is waited for, so its owner may go at once afterwards: the caller must hold no
// lock that the callback takes. Called from the timer's own callback, the timer is freed when
// the callback returns.
void tmrDestroy(Timer* timer);
// How many tmrDestroy calls wait for a running callback (tests hand-shake on it).
uint32_t tmrDestroyWaiters();

// Service start and stop: 0, or 2 when a queue cannot be made.
int16_t tmrQueuesCreate();
void tmrQueuesDestroy();
// Fires every expired timer (queues 3, 2, 1); the number fired.
uint32_t tmrFireExpired();
// Milliseconds to the first one-shot expiry; false when none is pending.
bool tmrNextExpiry(uint32_t* ms);

}  // namespace datalink
