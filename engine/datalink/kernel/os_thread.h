// Worker threads of the data-link library: the service thread and the adapter drivers' reader
// and polling threads. A worker calls its work function over and over (after a sleep of its
// interval, unless the interval is 255) until the function answers 0, its state leaves
// "running", or the service has no user left (the last set and adapter connection are gone),
// so adapter workers end by themselves when nothing uses the library any more.
//
// Stopping (osStopThread): the state becomes "stop requested" and the thread gets 100 ms to end;
// then its stop signal is set (every lock wait and service wait of that thread answers at once,
// osLock gives 7) and it gets 500 ms more at high priority. A thread still running then is
// abandoned: this platform cannot end a thread by force, so it runs on until its work function
// returns, and the part of its record that its body uses stays alive with it.
//
// Suspension: a thread created suspended runs once resumed; a running thread asked to suspend
// parks itself before its next call of the work function, until resumed or stopped.
//
// Every worker is in the library's thread list from creation to osStopThread. In the Brastle
// build workers run at the time-critical priority hint; in the Wnx build at normal priority.
#pragma once

#include <atomic>
#include <cstdint>

#include "win/sync.h"

namespace datalink {

struct WorkerThread;  // the thread record (osThreadRecord)

// Thread states.
inline constexpr int32_t kThreadEnded = 0;
inline constexpr int32_t kThreadRunning = 1;
inline constexpr int32_t kThreadStopRequested = 2;

// The work function: 0 ends the thread.
using WorkFunction = uint16_t (*)(void* argument);
// The interval that means "no sleep before each call".
inline constexpr uint16_t kNoInterval = 255;

// 0 and the thread; 2 no memory (or the library is not started); 102 the thread did not start.
int16_t osCreateThread(uint16_t intervalMs, WorkFunction work, void* argument,
                       WorkerThread** thread, uint16_t startSuspended);
// A running thread gets the state "stop requested"; it ends after its current call.
void osRequestThreadStop(WorkerThread* thread);
// Sets the thread's stop signal now, without the grace, for a caller that knows the thread
// cannot finish its work: it holds what the thread waits for. osStopThread still follows.
void osSignalThreadStop(WorkerThread* thread);
// Ends the thread (see the top of this file), removes it from the thread list and frees its
// record. Called by the thread on itself, it only asks and abandons the thread to end on its own.
// False when the thread was abandoned (it may still be running), true otherwise.
bool osStopThread(WorkerThread* thread);
void osSuspendThread(WorkerThread* thread);
void osResumeThread(WorkerThread* thread);
int32_t osThreadState(const WorkerThread* thread);
void osSleep(uint16_t ms);

// The calling worker's stop signal; none on a thread that is not a library worker.
win::Event* currentStopSignal();
namespace detail {
extern std::atomic<uint32_t> stopSignalsSet;  // workers whose stop signal is set, not yet ended
bool currentStopSignalledSlow();
}  // namespace detail
// The calling worker's stop signal is set. Asked by every lock call: while no worker has been
// signalled this is one load.
inline bool currentStopSignalled() {
    return detail::stopSignalsSet.load(std::memory_order_acquire) != 0 &&
           detail::currentStopSignalledSlow();
}
// The calling worker has been asked to stop (its state is no longer "running").
bool currentStopRequested();

// Library start and stop.
bool threadListCreate();
void threadListDestroy();
// Stops every worker in the thread list, first to last (the library's shutdown).
void osStopAllThreads();
// Workers in the thread list.
uint32_t osThreadCount();

}  // namespace datalink
