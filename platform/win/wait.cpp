// The wait on one or many Waitables.
//
// Lock order: syncMutex() is the only lock held while objects are looked at; an object's
// notifyWaitersLocked() runs under it and touches only the waiters' condition variables.
// Cross-process objects are taken with non-blocking attempts while syncMutex() is held.
//
// A waiting thread registers one Waiter with every in-process object of its list and sleeps on
// the waiter's condition variable; a state change of any of them wakes it to look again.
// Objects shared with other processes cannot wake it that way (their state changes in another
// process), so a wait that includes them among other objects looks again every
// kCrossProcessPoll at the latest. A wait on one cross-process object alone blocks on that
// object's own shared primitive and does not poll.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <optional>

#include "base/clock.h"
#include "win/sync.h"
#include "win/wait_until.h"

namespace win {

namespace detail {

struct Waiter {
    std::condition_variable wake;

    static void attachLocked(Waiter& w, std::span<Waitable* const> objects) {
        for (Waitable* o : objects) {
            o->waiters_.push_back(&w);
            o->waiterCount_.fetch_add(1);
        }
    }
    static void detachLocked(Waiter& w, std::span<Waitable* const> objects) {
        for (Waitable* o : objects) {
            auto& list = o->waiters_;
            auto it = std::find(list.begin(), list.end(), &w);
            if (it == list.end()) continue;
            list.erase(it);
            o->waiterCount_.fetch_sub(1);
        }
    }
};

}  // namespace detail

namespace {

constexpr std::chrono::milliseconds kCrossProcessPoll{2};

// Wait-any: the first object in array order that can be taken.
std::optional<uint32_t> tryAnyLocked(std::span<Waitable* const> objects) {
    for (size_t i = 0; i < objects.size(); ++i) {
        switch (objects[i]->tryTakeLocked()) {
            case Waitable::Take::taken:
                return WAIT_OBJECT_0 + uint32_t(i);
            case Waitable::Take::abandoned:
                return WAIT_ABANDONED_0 + uint32_t(i);
            case Waitable::Take::busy:
                break;
        }
    }
    return std::nullopt;
}

// Wait-all: every object whose take cannot fail must be ready; then the others (cross-process
// objects, mutexes) are taken one by one (given back if one of them is busy), then the rest,
// which cannot fail now. Across processes this is not atomic: another process may see a
// cross-process object taken for a moment by a wait-all that then gives it back; a thread of
// this process may likewise find a mutex busy for that moment.
std::optional<uint32_t> tryAllLocked(std::span<Waitable* const> objects) {
    for (Waitable* o : objects)
        if (!o->takeMayFail() && !o->readyLocked()) return std::nullopt;
    std::optional<size_t> abandoned;
    struct Taken {
        Waitable* object;
        Waitable::Take take;
    };
    std::array<Taken, MAXIMUM_WAIT_OBJECTS> taken;
    size_t takenCount = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]->takeMayFail()) continue;
        auto take = objects[i]->tryTakeLocked();
        if (take == Waitable::Take::busy) {
            while (takenCount > 0) {
                const Taken& t = taken[--takenCount];
                t.object->undoTake(t.take);
            }
            return std::nullopt;
        }
        taken[takenCount++] = {objects[i], take};
        if (take == Waitable::Take::abandoned && !abandoned) abandoned = i;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->takeMayFail()) continue;
        if (objects[i]->tryTakeLocked() == Waitable::Take::abandoned &&
            (!abandoned || i < *abandoned))
            abandoned = i;
    }
    return abandoned ? WAIT_ABANDONED_0 + uint32_t(*abandoned) : WAIT_OBJECT_0;
}

bool validList(std::span<Waitable* const> objects, bool waitAll) {
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) {
            setLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (waitAll &&
            std::find(objects.begin(), objects.begin() + i, objects[i]) != objects.begin() + i) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    return true;
}

// A wait's end: for ever, or when the clock reads `at`.
struct WaitEnd {
    bool infinite;
    uint64_t at;
};

WaitEnd endAfter(uint32_t timeoutMs) {
    if (timeoutMs == INFINITE) return {true, 0};
    return {false, base::clock().monotonicMs() + timeoutMs};
}

uint32_t waitLoop(std::span<Waitable* const> objects, bool waitAll, WaitEnd end) {
    std::unique_lock lock(syncMutex());
    // Whatever is ready now is taken without registering as a waiter.
    if (auto done = waitAll ? tryAllLocked(objects) : tryAnyLocked(objects)) return *done;
    if (!end.infinite && base::clock().monotonicMs() >= end.at) return WAIT_TIMEOUT;

    const bool infinite = end.infinite;
    const bool polls =
        std::any_of(objects.begin(), objects.end(), [](Waitable* o) { return o->crossProcess(); });
    const uint64_t deadline = end.at;

    std::vector<Waitable*> inProcess;
    for (Waitable* o : objects)
        if (!o->crossProcess() &&
            std::find(inProcess.begin(), inProcess.end(), o) == inProcess.end())
            inProcess.push_back(o);

    detail::Waiter self;
    detail::Waiter::attachLocked(self, inProcess);
    uint32_t result = WAIT_TIMEOUT;
    for (;;) {
        auto done = waitAll ? tryAllLocked(objects) : tryAnyLocked(objects);
        if (done) {
            result = *done;
            break;
        }
        std::chrono::nanoseconds slice = std::chrono::hours(1);
        if (!infinite) {
            const uint64_t now = base::clock().monotonicMs();
            if (now >= deadline) break;
            slice = base::clock().waitSlice(deadline - now);
        }
        if (polls) slice = std::min<std::chrono::nanoseconds>(slice, kCrossProcessPoll);
        self.wake.wait_for(
            lock, std::max<std::chrono::nanoseconds>(slice, std::chrono::microseconds(100)));
    }
    detail::Waiter::detachLocked(self, inProcess);
    return result;
}

}  // namespace

std::mutex& syncMutex() {
    // Never destroyed: mutexes are still abandoned from thread-exit destructors at exit.
    static auto* m = new std::mutex;
    return *m;
}

void Waitable::notifyWaitersLocked() {
    for (detail::Waiter* w : waiters_) w->wake.notify_one();
}

uint32_t Waitable::wait(uint32_t timeoutMs) {
    Waitable* self = this;
    return waitLoop(std::span<Waitable* const>(&self, 1), false, endAfter(timeoutMs));
}

uint32_t waitForObjects(std::span<Waitable* const> objects, bool waitAll, uint32_t timeoutMs) {
    if (!validList(objects, waitAll)) return WAIT_FAILED;
    if (objects.size() == 1) return objects[0]->wait(timeoutMs);
    return waitLoop(objects, waitAll, endAfter(timeoutMs));
}

uint32_t waitForObjectsUntil(std::span<Waitable* const> objects, bool waitAll, uint64_t deadlineMs) {
    if (!validList(objects, waitAll)) return WAIT_FAILED;
    return waitLoop(objects, waitAll, WaitEnd{false, deadlineMs});
}

}  // namespace win
