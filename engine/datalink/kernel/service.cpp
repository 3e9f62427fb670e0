#include "kernel/service.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "base/clock.h"
#include "datalink/wnx.h"
#include "kernel/event.h"
#include "kernel/library.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "kernel/timer.h"

namespace datalink {
namespace {

enum { kEventSemaphore = 0, kTimerSemaphore = 1 };

// Users on different API channels (sets under 2, adapter connections under 3) may come and go
// at once, so the start and stop of the service between them are serialised here.
std::mutex serviceMutex;
std::atomic<uint16_t> userCount{0};
std::atomic<WorkerThread*> serviceThread{nullptr};
std::atomic<bool> running{false};

std::atomic<uint32_t> idleStamp{0};
constexpr uint32_t kIdleInterval = 0;  // always 0 in this library

void noIdleHook(uint32_t) {}
std::atomic<IdleHook> idleHook{noIdleHook};

// The service wait's objects: the two semaphores, and the event the stop sets. Made at library
// start and dropped at its stop, after the stop has ended the service thread (osShutdown's stop
// of every worker: its stop signal wakes it, within the stop's grace). A wait may still be under
// way then: a thread the stop gave up on when its grace ran out, or a caller's blocking run on
// its own thread. So a wait takes its own references to the objects, and the stop sets `ended`,
// which wakes every such wait; the objects go with the last reference. A wake takes the lock
// around its release, so it never reaches a semaphore being dropped.
//
// Lock order: `objectsMutex`, then the platform's wait lock (a release takes it); nothing else is
// taken under it. The stop of a library loaded at run time may come after the process's static
// objects are gone: the holder is made and freed by start and stop alone, and the mutex has
// nothing to tear down.
struct ServiceObjects {
    std::shared_ptr<win::Semaphore> semaphores[2];
    std::shared_ptr<win::Event> ended;
};
std::mutex objectsMutex;
ServiceObjects* serviceObjects = nullptr;  // under objectsMutex
static_assert(std::is_trivially_destructible_v<std::mutex>);

// The service thread holds channel 2 for a pass. The flag lets a stop tell a pass under way
// (given its grace) from a thread that waits for the channel or heads for it: the last release
// usually comes from a call that holds channel 2 itself, and such a thread would wait for it
// until the stop signal, which must then come at once (svcStopLocked). The thread raises the
// flag before it looks at its stop request and the stop asks before it looks at the flag, so at
// least one of them sees the other.
std::atomic<bool> serviceThreadInPass{false};

// One pass under channel 2, as wnxServiceEx runs it; 102 when the channel cannot be had.
wnxStatus passUnderApiChannel(uint16_t housekeeping, bool onServiceThread) {
    LibraryCall call;
    if (osLock(kChannelApi) != kLockTaken) return 102;
    if (onServiceThread) {
        serviceThreadInPass.store(true);
        if (currentStopRequested()) {  // the stop may have signalled already: no pass now
            serviceThreadInPass.store(false);
            osUnlock(kChannelApi);
            return 102;
        }
    }
    svcPass(housekeeping);
    if (onServiceThread) serviceThreadInPass.store(false);
    if (osUnlock(kChannelApi) != kLockTaken) return 102;
    return 0;
}

uint16_t svcThreadMain(void*) {
    osWaitService();
    if (currentStopRequested()) return 0;  // woken to end: no pass for a stopping service
    passUnderApiChannel(1, true);  // a stopping thread ends after it, having seen its state
    return 1;
}

int16_t svcStartLocked() {
    // A library that failed ended the service without its stop: the table and queues it left
    // (with the failed service's events and timers) go before this service makes its own, under
    // `serviceMutex` as the stop drops them: the kernel lock (16) alone, then channel 9 and 7.
    tmrQueuesDestroy();
    evtTableDestroy();
    if (evtTableCreate() != 0) return 63;
    if (tmrQueuesCreate() != 0) {
        evtTableDestroy();
        return 2;
    }
    WorkerThread* thread = nullptr;
    if (int16_t r = osCreateThread(kNoInterval, svcThreadMain, nullptr, &thread, 0)) {
        tmrQueuesDestroy();
        evtTableDestroy();
        return r;
    }
    serviceThread.store(thread);
    running.store(true);
    return 0;
}

// False when the thread was abandoned in a pass that outlasted its grace.
bool endThreadLocked() {
    WorkerThread* thread = serviceThread.exchange(nullptr);
    // Asked before it is woken, the service thread ends without waiting for channel 2, which
    // the caller of the last release may hold. Woken earlier, it may wait for that channel
    // already: outside a pass its stop is signalled at once, as its wait cannot end otherwise
    // (and no grace runs out on a clock that stands still).
    osRequestThreadStop(thread);
    osWakeService(kEventSemaphore);
    if (!serviceThreadInPass.load()) osSignalThreadStop(thread);
    return osStopThread(thread);
}

void svcStopLocked() {
    endThreadLocked();
    tmrQueuesDestroy();
    evtTableDestroy();
    running.store(false);
}

}  // namespace

int16_t svcAcquire() {
    if (wnxBuild()) watchProcessExit();  // before anything a caller could leave open exists
    std::lock_guard lock(serviceMutex);
    if (userCount.load() == 0) {
        userCount.store(1);  // a new service thread sees its user at once
        if (int16_t r = svcStartLocked()) {
            userCount.store(0);
            return r;
        }
        return 0;
    }
    userCount.fetch_add(1);
    return 0;
}

void svcRelease() {
    std::lock_guard lock(serviceMutex);
    // A failure zeroes the count without the mutex (svcForgetThread): it goes down only from a
    // count above 0, which a decrement made after the zeroing must not wrap.
    uint16_t users = userCount.load();
    do {
        if (users == 0) return;
    } while (!userCount.compare_exchange_weak(users, uint16_t(users - 1)));
    if (users == 1) svcStopLocked();
}

bool svcEndThread() {
    std::lock_guard lock(serviceMutex);
    return endThreadLocked();
}

void svcForgetThread() {
    serviceThread.store(nullptr);
    running.store(false);
    // The users of the failed service never release it (every API call answers 102 then): the
    // next start's first user must start a service of its own.
    userCount.store(0);
}

uint16_t svcUserCount() {
    return userCount.load();
}
bool svcRunning() {
    return running.load();
}

void svcPass(uint16_t housekeeping) {
    PassSummary pass;
    uint32_t next = 0;
    bool hasNext = false;
    if (userCount.load() != 0) {
        pass.timersFired = tmrFireExpired();
        DispatchSummary dispatched = evtDispatch(kServiceDispatchLimit);
        pass.eventsBelowLimit = dispatched.belowLimit;
        pass.eventsAtLimit = dispatched.atLimit;
        pass.limitEventPendingAgain = dispatched.limitEventPendingAgain;
        hasNext = tmrNextExpiry(&next);
    }
    if (housekeeping) {
        uint32_t now = base::tickCount();
        if (now > idleStamp.load() + kIdleInterval) {
            idleHook.load()(hasNext ? next : 0);
            idleStamp.store(now);
        }
    }
    if (WaitObserver* o = waitObserver()) o->passFinished(pass);
}

void osWakeService(int32_t which) {
    if (which < 0 || which > 1) return;
    {
        std::lock_guard lock(objectsMutex);
        if (!serviceObjects) return;
        // Past the maximum the wake-up is already remembered.
        serviceObjects->semaphores[which]->release(1);
    }
    osNotifyWaiters();
}

void osWaitService() {
    ServiceObjects mine;
    {
        std::lock_guard lock(objectsMutex);
        if (!serviceObjects) return;
        mine = *serviceObjects;
    }
    win::Waitable* objects[] = {mine.semaphores[kEventSemaphore].get(),
                                mine.semaphores[kTimerSemaphore].get(), mine.ended.get()};
    uint32_t ms = 0;
    osWaitObjects(objects, tmrNextExpiry(&ms) ? ms : win::INFINITE);
}

void svcResetIdleStamp() {
    idleStamp.store(base::tickCount());
}
uint32_t svcIdleStamp() {
    return idleStamp.load();
}

IdleHook setIdleHook(IdleHook hook) {
    return idleHook.exchange(hook ? hook : noIdleHook);
}

bool serviceSemaphoresCreate() {
    serviceSemaphoresDestroy();
    auto* made = new (std::nothrow) ServiceObjects;
    if (!made) return false;
    made->semaphores[kEventSemaphore] = win::Semaphore::create(0, 3);
    made->semaphores[kTimerSemaphore] = win::Semaphore::create(0, 1);
    made->ended = win::Event::create(true, false);
    if (!made->semaphores[0] || !made->semaphores[1] || !made->ended) {
        delete made;
        return false;
    }
    std::lock_guard lock(objectsMutex);
    serviceObjects = made;
    return true;
}

void serviceSemaphoresDestroy() {
    ServiceObjects* gone = nullptr;
    {
        std::lock_guard lock(objectsMutex);
        gone = std::exchange(serviceObjects, nullptr);
    }
    if (!gone) return;
    osSetEvent(*gone->ended);  // a wait still under way ends, keeping its own references
    delete gone;
}

}  // namespace datalink

using namespace datalink;

extern "C" {

WNX_EXPORT wnxStatus wnxServiceEx(uint16_t housekeeping) {
    return passUnderApiChannel(housekeeping == 1 ? 1 : 0, false);
}

WNX_EXPORT wnxStatus wnxService(void) {
    return wnxServiceEx(1);
}

}  // extern "C"
