// Named mutexes, events and semaphores on the shared blocks of named_block.h.
//
// Mutex: a robust, recursive, process-shared pthread mutex; the kernel frees it when the owning
// thread or process dies and the next locker learns so (EOWNERDEAD), which is the platform's
// "abandoned". Events and semaphores: atomic words in the block plus a futex word
// (`generation`) that every waker increments before waking all sleepers, so a dead waiter
// leaves nothing behind and a dead waker at worst costs a sleeper one recheck interval.
#include "win/named_objects.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <vector>

#include "base/clock.h"
#include "named_block.h"
#include "thread_id.h"
#include "thread_ownership.h"
#include "win/thread.h"

namespace win {

using detail::NamedBlock;
using detail::NamedKind;
using detail::SharedHeader;

namespace {

std::atomic_ref<uint32_t> word(uint32_t& w) {
    return std::atomic_ref<uint32_t>(w);
}
std::atomic_ref<int32_t> word(int32_t& w) {
    return std::atomic_ref<int32_t>(w);
}

void futexWait(uint32_t& w, uint32_t expected, std::chrono::nanoseconds timeout) {
    const auto ns = std::max<int64_t>(timeout.count(), 100'000);
    timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    ::syscall(SYS_futex, &w, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

// Tells sleepers of the block that its state changed.
void wakeAll(SharedHeader& h) {
    word(h.generation).fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, &h.generation, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Waits until `tryTake` succeeds, sleeping on the block's futex word between attempts.
template <class TryTake>
uint32_t waitOnGeneration(SharedHeader& h, uint32_t timeoutMs, TryTake tryTake) {
    const bool infinite = timeoutMs == INFINITE;
    const uint64_t deadline = infinite ? 0 : base::clock().monotonicMs() + timeoutMs;
    const std::chrono::nanoseconds recheck = std::chrono::milliseconds(kSharedRecheckMs);
    for (;;) {
        const uint32_t seen = word(h.generation).load(std::memory_order_acquire);
        if (tryTake()) return WAIT_OBJECT_0;
        if (timeoutMs == 0) return WAIT_TIMEOUT;
        auto slice = recheck;
        if (!infinite) {
            const uint64_t now = base::clock().monotonicMs();
            if (now >= deadline) return WAIT_TIMEOUT;
            slice = std::min(slice, base::clock().waitSlice(deadline - now));
        }
        futexWait(h.generation, seen, slice);
    }
}

// Named mutexes whose owning thread ended while holding them. Their mapping must stay until
// that thread is gone for good: only then has the kernel marked the robust mutex "owner died",
// through the address the thread locked it at. They are dropped at the next create or open of
// a named mutex after that.
struct EndedOwners {
    std::mutex mutex;
    struct Entry {
        std::shared_ptr<KernelObject> object;
        uint32_t thread;
    };
    std::vector<Entry> entries;
};

EndedOwners& endedOwners() {
    static auto* e = new EndedOwners;  // never destroyed: used from thread-exit destructors
    return *e;
}

bool threadGone(uint32_t thread) {
    return ::syscall(SYS_tgkill, ::getpid(), pid_t(thread), 0) != 0 && errno == ESRCH;
}

void keepUntilThreadGone(std::shared_ptr<KernelObject> object, uint32_t thread) {
    auto& e = endedOwners();
    std::lock_guard lock(e.mutex);
    e.entries.push_back({std::move(object), thread});
}

void dropThoseOfGoneThreads() {
    std::vector<std::shared_ptr<KernelObject>> dropping;  // released outside the lock
    auto& e = endedOwners();
    std::lock_guard lock(e.mutex);
    std::erase_if(e.entries, [&](auto& entry) {
        if (!threadGone(entry.thread)) return false;
        dropping.push_back(std::move(entry.object));
        return true;
    });
}

template <class T>
std::shared_ptr<T> attach(std::string_view name, NamedKind kind,
                          const std::function<void(SharedHeader&)>* init, bool* alreadyExisted,
                          std::shared_ptr<T> (*make)(std::unique_ptr<NamedBlock>)) {
    bool existed = false;
    auto object = detail::attachNamed(
        name, kind, 0, init,
        [make](std::unique_ptr<NamedBlock> block) -> std::shared_ptr<KernelObject> {
            return make(std::move(block));
        },
        existed);
    if (alreadyExisted) *alreadyExisted = existed;
    return std::static_pointer_cast<T>(object);
}

// The slice ends on `clock` (at least 0.1 ms away).
timespec clockAfter(clockid_t clock, std::chrono::nanoseconds span) {
    timespec now{};
    ::clock_gettime(clock, &now);
    const int64_t ns = int64_t(now.tv_nsec) + std::max<int64_t>(span.count(), 100'000);
    return timespec{now.tv_sec + time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

}  // namespace

// ---- NamedObject ----

NamedObject::NamedObject(std::unique_ptr<detail::NamedBlock> block) : block_(std::move(block)) {}
NamedObject::~NamedObject() = default;

uint32_t NamedObject::wait(uint32_t timeoutMs) {
    return waitOnGeneration(block_->header(), timeoutMs,
                            [this] { return tryTakeLocked() == Take::taken; });
}

// ---- NamedMutex ----

std::shared_ptr<NamedMutex> NamedMutex::make(std::unique_ptr<detail::NamedBlock> block) {
    return std::shared_ptr<NamedMutex>(new NamedMutex(std::move(block)));
}

std::shared_ptr<NamedMutex> NamedMutex::create(std::string_view name, bool initialOwner,
                                               bool* alreadyExisted) {
    dropThoseOfGoneThreads();
    bool lockedAtInit = false;
    const std::function<void(SharedHeader&)> init = [&](SharedHeader& h) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&h.mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        // Taken before any other process can open the name: the creator owns it first.
        lockedAtInit = initialOwner && pthread_mutex_lock(&h.mutex) == 0;
    };
    auto m = attach<NamedMutex>(name, NamedKind::mutex, &init, alreadyExisted, &NamedMutex::make);
    if (m && lockedAtInit) m->tookLock(0);
    return m;
}

std::shared_ptr<NamedMutex> NamedMutex::open(std::string_view name) {
    dropThoseOfGoneThreads();
    return attach<NamedMutex>(name, NamedKind::mutex, nullptr, nullptr, &NamedMutex::make);
}

Waitable::Take NamedMutex::tookLock(int lockResult) {
    Take take = Take::taken;
    if (lockResult == EOWNERDEAD) {
        // The owner died holding it: we own it now; make it usable again.
        pthread_mutex_consistent(&block_->header().mutex);
        take = Take::abandoned;
    } else if (lockResult != 0) {
        return Take::busy;
    }
    if (depth_++ == 0) {
        owner_.store(detail::threadId(), std::memory_order_relaxed);
        detail::noteOwnedByThisThread(shared_from_this(), &NamedMutex::ownerThreadEnded);
    }
    return take;
}

Waitable::Take NamedMutex::tryTakeLocked() {
    return tookLock(pthread_mutex_trylock(&block_->header().mutex));
}

void NamedMutex::undoTake(Take) {
    release();
}

uint32_t NamedMutex::wait(uint32_t timeoutMs) {
    pthread_mutex_t* m = &block_->header().mutex;
    const bool infinite = timeoutMs == INFINITE;
    const uint64_t deadline = infinite ? 0 : base::clock().monotonicMs() + timeoutMs;
    for (;;) {
        int r;
        if (infinite) {
            // The kernel wakes a blocked locker when the owner dies, so this cannot hang on a
            // dead process.
            r = pthread_mutex_lock(m);
        } else {
            const uint64_t now = base::clock().monotonicMs();
            if (now >= deadline) {
                r = pthread_mutex_trylock(m);
                if (r == EBUSY) return WAIT_TIMEOUT;
            } else {
                const auto slice = base::clock().waitSlice(deadline - now);
#if defined(__SANITIZE_THREAD__)
                // ThreadSanitizer does not intercept the monotonic form and would report the
                // later unlock as one of an unlocked mutex; a slice is short, so the real-time
                // form it does see serves as well there.
                const timespec until = clockAfter(CLOCK_REALTIME, slice);
                r = pthread_mutex_timedlock(m, &until);
#else
                const timespec until = clockAfter(CLOCK_MONOTONIC, slice);
                r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
#endif
                if (r == ETIMEDOUT) continue;
            }
        }
        switch (tookLock(r)) {
            case Take::taken:
                return WAIT_OBJECT_0;
            case Take::abandoned:
                return WAIT_ABANDONED_0;
            case Take::busy:
                setLastError(ERROR_GEN_FAILURE);
                return WAIT_FAILED;
        }
    }
}

bool NamedMutex::release() {
    if (owner_.load(std::memory_order_relaxed) != detail::threadId()) {
        setLastError(ERROR_NOT_OWNER);
        return false;
    }
    const bool last = --depth_ == 0;
    if (last) owner_.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&block_->header().mutex);
    // Last: this may drop the last reference to the mutex.
    if (last) detail::noteReleasedByThisThread(this);
    return true;
}

void NamedMutex::ownerThreadEnded(KernelObject& self, uint32_t thread) {
    auto& m = static_cast<NamedMutex&>(self);
    if (m.owner_.load(std::memory_order_relaxed) != thread) return;
    m.depth_ = 0;
    m.owner_.store(0, std::memory_order_relaxed);
    keepUntilThreadGone(m.shared_from_this(), thread);
}

// ---- NamedEvent ----

std::shared_ptr<NamedEvent> NamedEvent::make(std::unique_ptr<detail::NamedBlock> block) {
    return std::shared_ptr<NamedEvent>(new NamedEvent(std::move(block)));
}

std::shared_ptr<NamedEvent> NamedEvent::create(std::string_view name, bool manualReset,
                                               bool initiallySignalled, bool* alreadyExisted) {
    const std::function<void(SharedHeader&)> init = [&](SharedHeader& h) {
        h.manualReset = manualReset ? 1 : 0;
        h.signalled = initiallySignalled ? 1 : 0;
    };
    return attach<NamedEvent>(name, NamedKind::event, &init, alreadyExisted, &NamedEvent::make);
}

std::shared_ptr<NamedEvent> NamedEvent::open(std::string_view name) {
    return attach<NamedEvent>(name, NamedKind::event, nullptr, nullptr, &NamedEvent::make);
}

void NamedEvent::set() {
    SharedHeader& h = block_->header();
    word(h.signalled).store(1, std::memory_order_release);
    wakeAll(h);
}

void NamedEvent::reset() {
    word(block_->header().signalled).store(0, std::memory_order_release);
}

Waitable::Take NamedEvent::tryTakeLocked() {
    SharedHeader& h = block_->header();
    if (h.manualReset)
        return word(h.signalled).load(std::memory_order_acquire) ? Take::taken : Take::busy;
    uint32_t expected = 1;
    return word(h.signalled).compare_exchange_strong(expected, 0, std::memory_order_acq_rel)
               ? Take::taken
               : Take::busy;
}

void NamedEvent::undoTake(Take) {
    if (!block_->header().manualReset) set();
}

// ---- NamedSemaphore ----

std::shared_ptr<NamedSemaphore> NamedSemaphore::make(std::unique_ptr<detail::NamedBlock> block) {
    return std::shared_ptr<NamedSemaphore>(new NamedSemaphore(std::move(block)));
}

std::shared_ptr<NamedSemaphore> NamedSemaphore::create(std::string_view name, int32_t initialCount,
                                                       int32_t maximumCount, bool* alreadyExisted) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::function<void(SharedHeader&)> init = [&](SharedHeader& h) {
        h.count = initialCount;
        h.maximum = maximumCount;
    };
    return attach<NamedSemaphore>(name, NamedKind::semaphore, &init, alreadyExisted,
                                  &NamedSemaphore::make);
}

std::shared_ptr<NamedSemaphore> NamedSemaphore::open(std::string_view name) {
    return attach<NamedSemaphore>(name, NamedKind::semaphore, nullptr, nullptr,
                                  &NamedSemaphore::make);
}

bool NamedSemaphore::release(int32_t count, int32_t* previous) {
    if (count <= 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SharedHeader& h = block_->header();
    auto current = word(h.count);
    int32_t seen = current.load(std::memory_order_acquire);
    do {
        if (count > h.maximum - seen) {
            setLastError(ERROR_TOO_MANY_POSTS);
            return false;
        }
    } while (!current.compare_exchange_weak(seen, seen + count, std::memory_order_acq_rel));
    if (previous) *previous = seen;
    wakeAll(h);
    return true;
}

Waitable::Take NamedSemaphore::tryTakeLocked() {
    auto current = word(block_->header().count);
    int32_t seen = current.load(std::memory_order_acquire);
    while (seen > 0)
        if (current.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel))
            return Take::taken;
    return Take::busy;
}

void NamedSemaphore::undoTake(Take) {
    word(block_->header().count).fetch_add(1, std::memory_order_acq_rel);
    wakeAll(block_->header());
}

}  // namespace win
