// The in-process mutex (contract in win/sync.h).
//
// Taking and releasing: owner_ holds the owner's thread id. An uncontended take is one
// compare-and-swap of owner_ from 0, a last release one store of 0; the recursion count and
// the abandoned mark are the owner's own. A take that must wait goes through the common wait
// (wait.cpp), which registers the thread as a waiter under syncMutex() before it looks at
// owner_; a release frees owner_ before it looks for waiters, and wakes them under
// syncMutex() when there are any. Both steps are sequentially consistent, so either the
// releaser sees the waiter or the waiter sees the mutex free: no wake-up is lost.
//
// Abandonment: each thread counts the mutexes it owns (thread-local, no lock). A thread that
// ends with a count above 0 looks through the set of live mutexes, under the set's lock (which
// creating and destroying a mutex take too), and frees and marks abandoned every one it still
// owns. Threads that end owning a mutex are rare; the look is only paid then.
//
// Lock order: the live set's lock, then syncMutex().
#include <mutex>
#include <unordered_set>

#include "thread_id.h"
#include "thread_ownership.h"
#include "win/sync.h"
#include "win/thread_end.h"

namespace win {
namespace {

struct LiveMutexes {
    std::mutex lock;
    std::unordered_set<Mutex*> set;  // guarded by lock
};

LiveMutexes& liveMutexes() {
    static auto* live = new LiveMutexes;  // never destroyed: threads end after static teardown
    return *live;
}

// How many mutexes the thread owns. Plain data, so a take and a release reach it without a
// guard; the first take of a thread arms the clean-up at its end.
struct Owned {
    uint32_t count;
    bool armed;
};

thread_local Owned tlsOwned __attribute__((tls_model("initial-exec")));

// At the end of a thread that still owns mutexes: frees and marks every live mutex it owns.
void abandonOwnedByEndingThread() {
    if (tlsOwned.count == 0) return;
    tlsOwned.count = 0;
    const uint32_t self = detail::threadId();
    auto& live = liveMutexes();
    std::lock_guard lock(live.lock);
    for (Mutex* m : live.set) m->abandonBy(self);
}

void abandonAtThreadEnd(void*) { abandonOwnedByEndingThread(); }

__attribute__((noinline)) void armThreadEnd() {
    runAtThisThreadEnd(&abandonAtThreadEnd, &tlsOwned);
    tlsOwned.armed = true;
}

inline void noteOwned() {
    if (__builtin_expect(!tlsOwned.armed, 0)) armThreadEnd();
    ++tlsOwned.count;
}

inline void noteReleased() {
    --tlsOwned.count;
}

}  // namespace

std::shared_ptr<Mutex> Mutex::create(bool initialOwner) {
    std::shared_ptr<Mutex> m(new Mutex());
    {
        auto& live = liveMutexes();
        std::lock_guard lock(live.lock);
        live.set.insert(m.get());
    }
    if (initialOwner) m->tryTake();
    return m;
}

Mutex::~Mutex() {
    {
        auto& live = liveMutexes();
        std::lock_guard lock(live.lock);
        live.set.erase(this);
    }
    if (owner_.load(std::memory_order_relaxed) == detail::threadId()) noteReleased();
}

inline Waitable::Take Mutex::tryTake() {
    const uint32_t self = detail::threadId();
    uint32_t seen = 0;
    if (owner_.compare_exchange_strong(seen, self)) {
        recursion_ = 1;
        noteOwned();
        if (!abandoned_) return Take::taken;
        abandoned_ = false;
        return Take::abandoned;
    }
    if (seen != self) return Take::busy;
    ++recursion_;
    return Take::taken;
}

Waitable::Take Mutex::tryTakeLocked() {
    return tryTake();
}

uint32_t Mutex::wait(uint32_t timeoutMs) {
    switch (tryTake()) {
        case Take::taken:
            return WAIT_OBJECT_0;
        case Take::abandoned:
            return WAIT_ABANDONED_0;
        case Take::busy:
            break;
    }
    if (timeoutMs == 0) return WAIT_TIMEOUT;
    return Waitable::wait(timeoutMs);
}

bool Mutex::readyLocked() const {
    const uint32_t owner = owner_.load(std::memory_order_relaxed);
    return owner == 0 || owner == detail::threadId();
}

inline void Mutex::freeByOwner(bool syncMutexHeld) {
    noteReleased();
    owner_.store(0);
    if (hasWaiters()) wakeWaitersOf(syncMutexHeld);
}

void Mutex::wakeWaitersOf(bool syncMutexHeld) {
    if (syncMutexHeld) return notifyWaitersLocked();
    std::lock_guard lock(syncMutex());
    notifyWaitersLocked();
}

bool Mutex::release() {
    if (owner_.load(std::memory_order_relaxed) != detail::threadId()) {
        setLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--recursion_ == 0) freeByOwner(false);
    return true;
}

void Mutex::undoTake(Take take) {
    if (take == Take::abandoned) abandoned_ = true;
    if (--recursion_ == 0) freeByOwner(true);
}

void Mutex::abandonBy(uint32_t thread) {
    if (owner_.load(std::memory_order_relaxed) != thread) return;
    recursion_ = 0;
    abandoned_ = true;
    owner_.store(0);
    if (hasWaiters()) wakeWaitersOf(false);
}

}  // namespace win
