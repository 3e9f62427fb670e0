/*
 * Runs each worker on a thread of its own and settles how it starts, parks and ends. The
 * WorkerThread record is what callers hold and the list links; the WorkerBody it points to is
 * shared with the running thread, and the two sides talk through its state, flags and events.
 * osCreateThread builds and links the record, launch lets the thread run once, osThreadMain loops
 * over the work function, and osStopThread asks, wakes, waits, then unlinks and frees. A record
 * must not be used after osStopThread, whatever that returned.
 */
#include "kernel/os_thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "base/clock.h"
#include "kernel/library.h"
#include "kernel/list.h"
#include "kernel/os_wait.h"
#include "kernel/service.h"
#include "win/thread.h"

namespace datalink {

std::atomic<uint32_t> detail::stopSignalsSet{0};

// The part of a worker's record that its body uses. The body co-owns it, so it stays valid for
// an abandoned thread that runs on after osStopThread has freed the record.
struct WorkerBody {
    // Running from the start, even for a thread made suspended, so that a stop request takes hold
    // before the thread was ever let run.
    std::atomic<int32_t> state{kThreadRunning};
    uint16_t interval = kNoInterval;
    WorkFunction work = nullptr;
    void* argument = nullptr;
    std::shared_ptr<win::Event> stopSignal = win::Event::create(true, false);
    std::shared_ptr<win::Event> ended = win::Event::create(true, false);
    std::shared_ptr<win::Event> resume = win::Event::create(false, false);
    // Mirrors stopSignal as a flag that can be read without a wait, and makes sure the body is
    // counted in stopSignalsSet once.
    std::atomic<bool> stopSignalled{false};
    std::atomic<bool> parkRequested{false};
    // Set once the thread is let run; the observer it was announced to then (if any).
    std::atomic<bool> launched{false};
    WaitObserver* announcedTo = nullptr;  // written by the one launch, before the thread runs

    // Gives back the count taken by signalStop when the last owner goes. An abandoned thread still
    // owns its body, so the count stays above 0 until that thread has returned.
    ~WorkerBody() {
        if (stopSignalled.load()) detail::stopSignalsSet.fetch_sub(1);
    }
};

struct WorkerThread {
    std::shared_ptr<WorkerBody> body;
    win::Thread thread;
    ListNode* node = nullptr;
};

namespace {

// Set for the length of osThreadMain and null on other threads. The raw pointer stays valid
// because the thread's own function holds a reference to the body.
thread_local WorkerBody* currentWorker = nullptr;

std::mutex threadListMutex;
ListNode* threadList = nullptr;  // guarded by threadListMutex

// The stop grace of osStopThread.
constexpr uint32_t kStopGraceMs = 100;
constexpr uint32_t kStopSignalGraceMs = 500;

// May be called repeatedly: the exchange lets the first call alone raise the count. Flag and count
// go up before the event, so a worker woken by the event already finds currentStopSignalled true.
void signalStop(WorkerBody& body) {
    if (!body.stopSignalled.exchange(true)) detail::stopSignalsSet.fetch_add(1);
    osSetEvent(*body.stopSignal);
}

void parkWhileAsked(WorkerBody& body) {
    // The loop is needed because osResumeThread also sets the event for a thread that is not
    // parked. Such a leftover ends the next park's first wait at once; the flag is still up, so
    // the thread waits again.
    while (body.parkRequested.load() && body.state.load() == kThreadRunning) {
        win::Waitable* resume[] = {body.resume.get()};
        if (osWaitObjects(resume, win::INFINITE) == kWaitStopped) return;
    }
}

// Lets a thread made suspended run; false when it was let run already (by another caller).
// The observer learns of the start before the thread can enter, so that it never takes a worker
// the system has yet to schedule for one that waits.
bool launch(WorkerThread& thread) {
    WorkerBody& body = *thread.body;
    if (body.launched.exchange(true)) return false;
    body.announcedTo = waitObserver();
    if (body.announcedTo) body.announcedTo->workerStarting();
    return thread.thread.start();
}

uint32_t osThreadMain(const std::shared_ptr<WorkerBody>& body) {
    currentWorker = body.get();
    {
        LibraryCall worker(body->announcedTo);
        // A thread first let run by osStopThread finds "stop requested" here and ends without
        // calling its work.
        while (body->state.load() == kThreadRunning) {
            if (body->interval != kNoInterval) osSleep(body->interval);
            parkWhileAsked(*body);
            // The sleep and the park can both last long, so the state is read again before the
            // work function is called.
            if (body->state.load() != kThreadRunning) break;
            if (body->work(body->argument) == 0) break;
            // Asked after the call, so a worker started while there is no user still runs its work
            // once.
            if (svcUserCount() == 0) break;
        }
        // The state must change before the event is set: osStopThread wakes on the event and then
        // reads the state to tell whether the thread ended.
        body->state.store(kThreadEnded);
        osSetEvent(*body->ended);
    }
    currentWorker = nullptr;
    return 0;
}

// False on a time-out, and also when the caller is itself a worker whose stop signal cuts the wait
// short.
bool waitEnded(WorkerBody& body, uint32_t ms) {
    win::Waitable* ended[] = {body.ended.get()};
    return osWaitObjects(ended, ms) == win::WAIT_OBJECT_0;
}

void unlinkRecord(WorkerThread* thread) {
    std::lock_guard lock(threadListMutex);
    if (thread->node) listUnlink(thread->node);
    thread->node = nullptr;
}

}  // namespace

int16_t osCreateThread(uint16_t intervalMs, WorkFunction work, void* argument,
                       WorkerThread** thread, uint16_t startSuspended) {
    if (!thread || !work) return 2;
    auto* record = new (std::nothrow) WorkerThread;
    if (!record) return 2;
    try {
        record->body = std::make_shared<WorkerBody>();
    } catch (const std::bad_alloc&) {
        delete record;
        return 2;
    }
    WorkerBody& body = *record->body;
    if (!body.stopSignal || !body.ended || !body.resume) {
        delete record;
        return 2;
    }
    {
        // Linked before the thread exists, so the failure path below has to unlink the record
        // again before freeing it.
        std::lock_guard lock(threadListMutex);
        if (!threadList || !listAppend(threadList, record, &record->node)) {
            delete record;
            return 2;
        }
    }
    body.interval = intervalMs;
    body.work = work;
    body.argument = argument;
    win::Thread::Options options;
    options.suspended = true;  // let run below, once the observer knows of it
    options.priority = variant() == Variant::Brastle ? win::ThreadPriority::TimeCritical
                                                     : win::ThreadPriority::Normal;
    try {
        record->thread = win::Thread(
            [shared = record->body](const win::StopToken&) { return osThreadMain(shared); },
            options);
    } catch (const std::system_error&) {
        body.state.store(kThreadEnded);
        unlinkRecord(record);
        delete record;
        return 102;
    }
    // The worker may run, or even end, before the caller's pointer is written below, so its work
    // function cannot count on that pointer.
    if (startSuspended == 0) launch(*record);
    *thread = record;
    return 0;
}

void osRequestThreadStop(WorkerThread* thread) {
    if (!thread) return;
    int32_t running = kThreadRunning;
    // Changes the state only from "running", so a thread that has already ended is never marked as
    // still stopping.
    thread->body->state.compare_exchange_strong(running, kThreadStopRequested);
}

void osSignalThreadStop(WorkerThread* thread) {
    if (thread) signalStop(*thread->body);
}

bool osStopThread(WorkerThread* thread) {
    if (!thread) return true;
    WorkerBody& body = *thread->body;
    bool ended = true;
    if (thread->thread.valid()) {
        osRequestThreadStop(thread);
        // After the request the state is either "stop requested" or "ended"; an ended thread needs
        // no grace and is simply joined.
        if (body.state.load() == kThreadStopRequested) {
            if (currentWorker == &body) {
                signalStop(body);
                thread->thread.stop(0);  // cannot wait for itself: it ends on its own
                ended = false;
            } else {
                // A thread never let run is started now, as it can only reach its end by running;
                // its wait below then succeeds like that of another thread.
                if (!launch(*thread)) {  // started already: it may be parked
                    body.parkRequested.store(false);
                    osSetEvent(*body.resume);
                }
                // A call that needs 300 ms more misses the first 100 ms but ends within the next
                // 500, giving true; one that needs 700 ms is abandoned after 600, giving false.
                if (!waitEnded(body, kStopGraceMs)) {
                    signalStop(body);
                    thread->thread.setPriority(win::ThreadPriority::Highest);
                    waitEnded(body, kStopSignalGraceMs);
                }
                // The state decides, not the wait's result: the thread may have ended just after
                // the time-out, or the wait may have been cut short.
                ended = body.state.load() == kThreadEnded;
                if (ended)
                    thread->thread.join();
                else
                    thread->thread.stop(0);
            }
        } else {
            thread->thread.join();
        }
    }
    unlinkRecord(thread);
    delete thread;
    return ended;
}

void osSuspendThread(WorkerThread* thread) {
    if (thread) thread->body->parkRequested.store(true);
}

void osResumeThread(WorkerThread* thread) {
    if (!thread) return;
    if (launch(*thread)) return;
    thread->body->parkRequested.store(false);
    osSetEvent(*thread->body->resume);
}

int32_t osThreadState(const WorkerThread* thread) {
    return thread ? thread->body->state.load() : kThreadEnded;
}

void osSleep(uint16_t ms) {
    if (WaitObserver* o = waitObserver()) {
        // With an observer the sleep is a wait on no objects up to a deadline, so the observer's
        // clock decides when it is over.
        o->wait({}, base::clock().monotonicMs() + ms);
        return;
    }
    base::sleepMs(ms);
}

win::Event* currentStopSignal() {
    return currentWorker ? currentWorker->stopSignal.get() : nullptr;
}

bool detail::currentStopSignalledSlow() {
    // A count above 0 may come from another worker, so the caller's own flag settles it. Relaxed
    // is enough: the flag is raised before the count, which the caller has read with acquire.
    return currentWorker && currentWorker->stopSignalled.load(std::memory_order_relaxed);
}

bool currentStopRequested() {
    return currentWorker && currentWorker->state.load() != kThreadRunning;
}

bool threadListCreate() {
    std::lock_guard lock(threadListMutex);
    if (!threadList) threadList = listCreate();
    return threadList != nullptr;
}

void threadListDestroy() {
    std::lock_guard lock(threadListMutex);
    listDestroy(&threadList);
}

void osStopAllThreads() {
    for (;;) {
        WorkerThread* first = nullptr;
        {
            std::lock_guard lock(threadListMutex);
            if (!threadList || listIsEmpty(threadList)) return;
            first = static_cast<WorkerThread*>(threadList->next->data);
        }
        // Called without the mutex, which osStopThread takes itself to unlink the record. That
        // unlinking, done for abandoned threads too, is what brings the loop to its end.
        osStopThread(first);
    }
}

uint32_t osThreadCount() {
    std::lock_guard lock(threadListMutex);
    uint32_t count = 0;
    if (threadList)
        for (ListNode* n = threadList->next; n != threadList; n = n->next) ++count;
    return count;
}

}  // namespace datalink
