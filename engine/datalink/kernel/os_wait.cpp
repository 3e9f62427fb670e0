/*
 * Blocks the calling thread on a set of objects plus, for a worker, its own stop signal, and
 * leaves the wait to the observer when one is installed. Otherwise it waits in slices and reads
 * base::clock() between them to judge the deadline. osSetEvent sets first and announces
 * afterwards, so an observer that looks again finds the event ready.
 */
#include "kernel/os_wait.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/clock.h"
#include "kernel/os_thread.h"

namespace datalink {
namespace {

std::atomic<WaitObserver*> observer{nullptr};

}  // namespace

WaitObserver* setWaitObserver(WaitObserver* o) {
    return observer.exchange(o);
}
WaitObserver* waitObserver() {
    return observer.load(std::memory_order_acquire);
}

uint32_t osWaitObjects(std::span<win::Waitable* const> objects, uint32_t timeoutMs) {
    // One place of the list is kept free for the stop signal.
    if (objects.size() >= win::MAXIMUM_WAIT_OBJECTS) {
        win::setLastError(win::ERROR_INVALID_PARAMETER);
        return win::WAIT_FAILED;
    }
    win::Waitable* list[win::MAXIMUM_WAIT_OBJECTS];
    std::copy(objects.begin(), objects.end(), list);
    size_t count = objects.size();
    if (win::Event* stop = currentStopSignal()) list[count++] = stop;
    std::span<win::Waitable* const> all(list, count);

    auto mapStop = [&](uint32_t r) {
        // The stop signal sits last: with 3 objects it is index 3, and WAIT_OBJECT_0 + 3 becomes
        // kWaitStopped.
        return r == win::WAIT_OBJECT_0 + objects.size() && count > objects.size() ? kWaitStopped
                                                                                  : r;
    };
    const bool forever = timeoutMs == win::INFINITE;
    const uint64_t end = forever ? kNoDeadline : base::clock().monotonicMs() + timeoutMs;

    if (WaitObserver* o = waitObserver()) return mapStop(o->wait(all, end));

    if (all.empty()) {
        if (!forever) base::sleepMs(timeoutMs);
        return win::WAIT_TIMEOUT;
    }
    for (;;) {
        uint32_t slice = kWaitSliceMs;
        if (!forever) {
            uint64_t now = base::clock().monotonicMs();
            // A time-out of 0 must still look at the objects once, so it passes here.
            if (now >= end && timeoutMs != 0) return win::WAIT_TIMEOUT;
            // A time-out of 700 ms runs as slices of about 300, 300 and 100.
            slice = uint32_t(std::min<uint64_t>(slice, end - std::min(now, end)));
        }
        uint32_t r = win::waitForObjects(all, false, slice);
        if (r != win::WAIT_TIMEOUT) return mapStop(r);
        if (!forever && (timeoutMs == 0 || base::clock().monotonicMs() >= end))
            return win::WAIT_TIMEOUT;
    }
}

void osNotifyWaiters() {
    if (WaitObserver* o = waitObserver()) o->released();
}

void osSetEvent(win::Event& event) {
    event.set();
    osNotifyWaiters();
}

LibraryCall::LibraryCall() : observer_(waitObserver()) {
    if (observer_) observer_->threadEntered(false);
}

LibraryCall::LibraryCall(WaitObserver* announcedTo) : observer_(announcedTo) {
    if (observer_) observer_->threadEntered(true);
}

LibraryCall::~LibraryCall() {
    // Uses the observer remembered at entry, so entering and leaving are told to the same one.
    if (observer_) observer_->threadLeft();
}

}  // namespace datalink
