/*
 * Keeps each timer's single list node in one of four circular queues and runs the callbacks of due
 * timers with the kernel lock released. Starting, stopping and firing move the node between the
 * idle queue and the queue of the timer's mode. Before a pass lets the kernel lock go, it marks
 * the timer as firing under a second mutex. tmrDestroy reads that mark to choose between freeing
 * at once, waiting for the callback, and leaving the freeing to the firing thread. The queues must
 * exist before a timer can be created.
 */
#include "kernel/timer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "base/clock.h"
#include "kernel/list.h"
#include "kernel/os_lock.h"
#include "kernel/service.h"

namespace datalink {

struct Timer {
    int32_t mode = kTimerStopped;
    uint32_t expiry = 0;  // tick count at which it fires
    uint32_t period = 0;  // periodic timers only
    TimerCallback callback = nullptr;
    void* userData = nullptr;
    ListNode* node = nullptr;  // in one of the four queues
    // Guarded by firingMutex: the thread running the callback now (none when it does not
    // run), and whether that callback destroyed its own timer (freed once it returns).
    std::thread::id firingThread;
    bool destroyedWhileFiring = false;
};

namespace {

// Queue numbers equal the mode constants, so a mode indexes the array directly.
constexpr int kQueueCount = 4;
constexpr int kIdleQueue = 0;

// Guarded by the kernel lock, like the flag.
ListNode* queues[kQueueCount] = {};
// Set by a start and cleared by a pass that leaves queues 1 to 3 empty; a pass with nothing to do
// returns on it without taking the kernel lock.
std::atomic<uint16_t> timersActive{0};

// A timer whose callback runs is freed only once the callback has returned: its owner may
// destroy it (and itself) on another thread at any moment. Taken after the kernel lock.
std::mutex firingMutex;
std::condition_variable firingDone;
std::atomic<uint32_t> destroyWaiters{0};

// Called with the kernel lock still held. tmrDestroy needs that lock to unlink, so it either
// removes the timer before a pass picks it or finds this mark.
void beginFiring(Timer* timer) {
    std::lock_guard<std::mutex> guard(firingMutex);
    timer->firingThread = std::this_thread::get_id();
}

// Frees the timer when its own callback destroyed it.
void endFiring(Timer* timer) {
    // Copied out under the mutex: once firingThread is cleared, a waiting tmrDestroy may free the
    // timer, so it may be touched afterwards only if this flag leaves the delete to this thread.
    bool free = false;
    {
        std::lock_guard<std::mutex> guard(firingMutex);
        free = timer->destroyedWhileFiring;
        timer->firingThread = std::thread::id();
    }
    firingDone.notify_all();
    if (free) delete timer;
}

// The signed difference keeps the order across the wrap of the tick count: 5 against 0xFFFFFFFB
// gives 10, so 5 is later. This holds while the two lie less than 2^31 ms apart.
bool laterThan(uint32_t a, uint32_t b) {
    return int32_t(a - b) > 0;
}

Timer* timerAt(const ListNode* node) {
    return static_cast<Timer*>(node->data);
}

void moveToIdleFrontLocked(Timer* timer) {
    listMoveBefore(timer->node, queues[kIdleQueue]->next);
}

// Behind the last timer of the queue whose expiry is not later than the timer's.
void queueByExpiryLocked(Timer* timer, int queue) {
    // Leaving the target queue first keeps the walk below from meeting the timer itself when it
    // restarts in the same mode.
    moveToIdleFrontLocked(timer);
    ListNode* list = queues[queue];
    // Searches from the tail: with 100, 200, 200 queued, a new 200 goes behind both and a new 150
    // behind the 100. Reaching the list head puts the timer in front.
    ListNode* n = list->prev;
    while (n != list && laterThan(timerAt(n)->expiry, timer->expiry)) n = n->prev;
    listMoveBefore(timer->node, n->next);
}

bool queuesExistLocked() {
    return queues[kIdleQueue] != nullptr;
}

void startLocked(Timer* timer, uint32_t ms, int32_t mode) {
    // Resolved before the range check, which would refuse 5. A stopped timer started with 5
    // therefore stays stopped.
    if (mode == kTimerKeepMode) mode = timer->mode;
    if (mode < kTimerStopped || mode > kTimerOneShot) return;
    const bool wasRunning = timer->mode != kTimerStopped;
    if (mode == kTimerStopped) {
        timer->expiry = timer->period = 0;
        if (wasRunning) moveToIdleFrontLocked(timer);
        timer->mode = kTimerStopped;
        return;
    }
    const uint32_t now = base::tickCount();
    const uint32_t oldExpiry = timer->expiry;
    timer->period = mode == kTimerPeriodic ? ms : 0;
    // At tick 1000, 200 ms gives expiry 1255 in mode 2 and 1200 in mode 3.
    timer->expiry = now + ms + (mode == kTimerOneShotGrace ? kTimerGraceMs : 0);
    queueByExpiryLocked(timer, mode);
    timer->mode = mode;
    timersActive.store(1);
    // A sleeping service wait must recompute its time when this timer now heads its queue or a
    // running timer did not move later; otherwise its current sleep still ends early enough.
    const bool first = queues[mode]->next == timer->node;
    if (first || (wasRunning && !laterThan(timer->expiry, oldExpiry))) osWakeService(1);
}

}  // namespace

Timer* tmrCreate(TimerCallback callback, void* userData, uint32_t ms, int32_t mode) {
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || !queuesExistLocked()) return nullptr;
    auto* timer = new (std::nothrow) Timer;
    if (!timer) return nullptr;
    timer->callback = callback;
    timer->userData = userData;
    // The node must exist before startLocked, which only moves it. A mode out of range still
    // yields a timer, left stopped.
    if (!listAppend(queues[kIdleQueue]->next, timer, &timer->node)) {
        delete timer;
        return nullptr;
    }
    startLocked(timer, ms, mode);
    return timer;
}

void tmrStart(Timer* timer, uint32_t ms, int32_t mode) {
    if (!timer) return;
    ChannelLock lock(kChannelKernel);
    if (lock.taken() && queuesExistLocked()) startLocked(timer, ms, mode);
}

uint32_t tmrRemaining(Timer* timer) {
    if (!timer) return 0;
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || timer->mode == kTimerStopped) return 0;
    // An overdue timer gives a negative value here and is reported as 0 instead of a huge unsigned
    // number.
    int32_t left = int32_t(timer->expiry - base::tickCount());
    return left > 0 ? uint32_t(left) : 0;
}

int32_t tmrMode(Timer* timer) {
    if (!timer) return kTimerStopped;
    ChannelLock lock(kChannelKernel);
    return timer->mode;
}

void tmrDestroy(Timer* timer) {
    if (!timer) return;
    ChannelLock lock(kChannelKernel);
    if (!lock.taken()) return;
    // Unlinked, it is never picked again; a callback picked before may still run.
    listUnlink(timer->node);
    std::unique_lock<std::mutex> guard(firingMutex);
    // Waiting for its own callback would never end, so endFiring does the delete.
    if (timer->firingThread == std::this_thread::get_id()) {
        timer->destroyedWhileFiring = true;
        return;
    }
    // Released before the wait, because the running callback may itself call timer functions that
    // need the kernel lock.
    lock.release();
    if (timer->firingThread != std::thread::id()) {
        destroyWaiters.fetch_add(1);
        // The wait drops firingMutex so that endFiring can clear the mark. The condition is shared
        // by all timers, hence the check of this one.
        firingDone.wait(guard, [timer] { return timer->firingThread == std::thread::id(); });
        destroyWaiters.fetch_sub(1);
    }
    guard.unlock();
    delete timer;
}

uint32_t tmrDestroyWaiters() {
    return destroyWaiters.load();
}

int16_t tmrQueuesCreate() {
    ChannelLock lock(kChannelKernel);
    if (!lock.taken()) return 2;
    timersActive.store(0);
    for (int q = 0; q < kQueueCount; ++q) {
        queues[q] = listCreate();
        if (!queues[q]) {
            for (int made = 0; made < q; ++made) listDestroy(&queues[made]);
            return 2;
        }
    }
    return 0;
}

void tmrQueuesDestroy() {
    ChannelLock lock(kChannelKernel);
    if (!lock.taken()) return;
    timersActive.store(0);
    for (ListNode*& queue : queues) {
        if (!queue) continue;
        // Only the timers are deleted here; their nodes remain until listDestroy, so n->next can
        // still be read.
        for (ListNode* n = queue->next; n != queue; n = n->next) delete timerAt(n);
        listDestroy(&queue);
    }
}

uint32_t tmrFireExpired() {
    if (timersActive.load() == 0) return 0;
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || !queuesExistLocked()) return 0;
    // One tick count serves the whole pass: a timer of period 10 due at 100 fires for 100, 110 and
    // 120 when now is 125, then waits at 130.
    const uint32_t now = base::tickCount();
    uint32_t fired = 0;
    for (int q : {kTimerOneShot, kTimerOneShotGrace, kTimerPeriodic}) {
        for (;;) {
            // Checked anew each round, since a callback ran without the lock and queues may have
            // changed or gone.
            if (!lock.taken() || !queuesExistLocked() || listIsEmpty(queues[q])) break;
            Timer* timer = timerAt(queues[q]->next);
            if (int32_t(now - timer->expiry) < 0) break;
            if (timer->mode == kTimerPeriodic) {
                // A period of 0 would be due again at once and hold the pass for ever.
                timer->expiry = timer->period ? timer->expiry + timer->period : now + 1;
                queueByExpiryLocked(timer, kTimerPeriodic);
            } else {
                // Stopped before the callback runs, so a restart made inside the callback is kept.
                timer->mode = kTimerStopped;
                timer->period = timer->expiry = 0;
                moveToIdleFrontLocked(timer);
            }
            TimerCallback callback = timer->callback;
            void* userData = timer->userData;
            beginFiring(timer);
            lock.release();
            if (callback) callback(userData);
            endFiring(timer);
            ++fired;
            lock.retake();
        }
    }
    // Tested and cleared under the lock that startLocked holds when it sets the flag, so no start
    // is lost.
    if (lock.taken() && queuesExistLocked() && listIsEmpty(queues[1]) && listIsEmpty(queues[2]) &&
        listIsEmpty(queues[3]))
        timersActive.store(0);
    return fired;
}

bool tmrNextExpiry(uint32_t* ms) {
    ChannelLock lock(kChannelKernel);
    if (!lock.taken() || !queuesExistLocked()) return false;
    const uint32_t now = base::tickCount();
    bool found = false;
    uint32_t best = 0;
    // The queues are sorted, so their heads suffice: 80 ms left in one and 30 in the other gives
    // 30, and an overdue head gives 0.
    for (int q : {kTimerOneShot, kTimerOneShotGrace}) {
        if (listIsEmpty(queues[q])) continue;
        int32_t left = int32_t(timerAt(queues[q]->next)->expiry - now);
        uint32_t due = left > 0 ? uint32_t(left) : 0;
        if (!found || due < best) best = due;
        found = true;
    }
    if (found && ms) *ms = best;
    return found;
}

}  // namespace datalink
