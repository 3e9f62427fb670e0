/*
 * Implements locks as an atomic state word backed by a semaphore that is used only under
 * contention. Each lock call first refuses a failed library, then resolves its channel to a lock
 * object, and only then touches the state. Unexpected wait results go to osFail, which shuts the
 * library down. Lock objects are also kept in a list under its own mutex, which works whether or
 * not the channel locks exist and lets shutdown find them.
 */
#include "kernel/os_lock.h"

#include <mutex>
#include <new>

#include "kernel/library.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "win/error.h"

namespace datalink {
namespace {

std::atomic<LockObject*> channelTable[kLockChannelCount];

std::mutex lockListMutex;
ListNode* lockList = nullptr;  // guarded by lockListMutex

std::atomic<uint32_t> injectedFailure{0};

// An injected failure, consumed by the operation that meets it.
bool injectedFailureNow() {
    // The plain load keeps the usual path cheap. The exchange lets just one thread consume the
    // failure; a thread that reads 0 there came second.
    if (injectedFailure.load(std::memory_order_relaxed) == 0) return false;
    uint32_t error = injectedFailure.exchange(0);
    if (error == 0) return false;
    win::setLastError(error);
    return true;
}

// Lies outside the results 0 to 7, so selectLock can return either this or a final answer for the
// caller.
constexpr int16_t kSelected = -1;

// The channel selection every lock call starts with: the lock object, or the call's answer.
int16_t selectLock(int32_t channel, LockObject* given, int16_t answerForNoLock, LockObject** lock) {
    if (channel == kChannelObject) {
        if (!given) return kLockBadChannel;
        *lock = given;
        return kSelected;
    }
    if (channel == kChannelNone) return answerForNoLock;
    // Channel 34, for example, is neither in the table nor one of the two special channels, and
    // answers 3.
    if (channel < 0 || channel >= kLockChannelCount) return kLockBadChannel;
    *lock = channelTable[channel].load(std::memory_order_acquire);
    // A channel of a library that is not started (or stopped) cannot be taken.
    return *lock ? kSelected : kLockLibraryFailed;
}

bool takeNow(LockObject& lock) {
    int32_t free = 0;
    // Only 0 becomes 1. A state of 2 is left as it is, so the mark for waiting threads is not
    // lost.
    return lock.state.compare_exchange_strong(free, 1, std::memory_order_acquire);
}

bool heldNow(const LockObject& lock) {
    return lock.state.load(std::memory_order_relaxed) != 0;
}

}  // namespace

int16_t osLock(int32_t channel, LockObject* object) {
    if (libraryFailed()) return kLockLibraryFailed;
    LockObject* lock = nullptr;
    if (int16_t r = selectLock(channel, object, kLockTaken, &lock); r != kSelected) return r;
    // The stop signal is tested before the state, so a stopping worker is refused even a free
    // lock.
    if (currentStopSignalled()) return kLockStopSeen;
    if (injectedFailureNow()) {
        osFail();
        return kLockOsFailure;
    }
    if (takeNow(*lock)) return kLockTaken;
    // Contended: mark the lock as waited for, and wait for a release to post its semaphore.
    std::shared_ptr<win::Semaphore> semaphore = lock->semaphore;  // alive across the wait
    win::Waitable* objects[] = {semaphore.get()};
    // Say A holds the lock (1) and B arrives: B's exchange reads 1 and leaves 2, so B waits. A's
    // release reads 2, stores 0 and posts; B wakes, exchanges again, reads 0 and owns the lock
    // with state 2. That 2 may be one wake-up too many, but it makes B's release post for any
    // other thread still waiting.
    while (lock->state.exchange(2, std::memory_order_acquire) != 0) {
        uint32_t r = osWaitObjects(objects, win::INFINITE);
        // The state stays 2 after a waiter gives up. The next release then posts without need, and
        // a later waiter that consumes the post just goes round the loop again.
        if (r == kWaitStopped) return kLockStopSeen;
        if (r == win::WAIT_ABANDONED_0) {
            osFail();
            return kLockLibraryFailed;
        }
        if (r != win::WAIT_OBJECT_0) {
            osFail();
            return kLockOsFailure;
        }
    }
    return kLockTaken;
}

int16_t osUnlock(int32_t channel, LockObject* object) {
    if (libraryFailed()) return kLockLibraryFailed;
    LockObject* lock = nullptr;
    if (int16_t r = selectLock(channel, object, kLockTaken, &lock); r != kSelected) return r;
    // Only the state is tested, not who holds the lock, since any thread may release it.
    if (!heldNow(*lock)) return kLockNotHeld;
    if (injectedFailureNow()) {  // the release did not happen
        osFail();
        return kLockOsFailure;
    }
    if (lock->state.exchange(0, std::memory_order_release) == 2) {
        // A post that finds one pending already adds nothing: one wake-up is enough, the
        // woken waiter marks the lock as waited for again.
        lock->semaphore->release(1);
        osNotifyWaiters();
    }
    return kLockTaken;
}

int16_t osTryLock(int32_t channel, LockObject* object) {
    if (libraryFailed()) return kLockLibraryFailed;
    LockObject* lock = nullptr;
    if (int16_t r = selectLock(channel, object, kLockTaken, &lock); r != kSelected) return r;
    // A busy lock answers before an injected failure is consumed. Unlike osLock, this call never
    // waits and does not look at the stop signal.
    if (heldNow(*lock)) return kLockBusy;
    if (injectedFailureNow()) {
        osFail();
        return kLockOsFailure;
    }
    // Another thread may take the lock after the test above, and the failed exchange then answers
    // busy.
    return takeNow(*lock) ? kLockTaken : kLockBusy;
}

int16_t osIsLocked(int32_t channel, LockObject* object) {
    if (libraryFailed()) return kLockLibraryFailed;
    LockObject* lock = nullptr;
    if (int16_t r = selectLock(channel, object, kLockFree, &lock); r != kSelected) return r;
    // The answer is a snapshot and may be outdated when the caller reads it.
    return heldNow(*lock) ? kLockHeld : kLockFree;
}

int16_t osCreateLock(LockObject** out) {
    if (libraryFailed()) return kLockLibraryFailed;
    if (!out) return kLockOsFailure;
    auto* lock = new (std::nothrow) LockObject;
    if (!lock) return kLockOsFailure;
    // Starts with no post and holds at most one, so the first waiter really waits.
    lock->semaphore = win::Semaphore::create(0, 1);
    if (!lock->semaphore) {
        delete lock;
        return kLockOsFailure;
    }
    {
        std::lock_guard guard(lockListMutex);
        // A missing list means the library is not started. The node is kept in the lock so that
        // osDestroyLock can unlink it without a search.
        if (!lockList || !listAppend(lockList, lock, &lock->listNode)) {
            delete lock;
            return kLockOsFailure;
        }
    }
    *out = lock;
    return kLockTaken;
}

int16_t osDestroyLock(LockObject* lock) {
    if (!lock) return kLockBadChannel;
    if (heldNow(*lock)) return kLockBusy;
    {
        std::lock_guard guard(lockListMutex);
        // Unlinked before it is freed, so the shutdown walk cannot meet a freed lock. listNode is
        // null when lockListDestroy has already dropped the list.
        if (lock->listNode) listUnlink(lock->listNode);
    }
    delete lock;
    return kLockTaken;
}

void osInjectLockFailure(uint32_t lastError) {
    injectedFailure.store(lastError);
}

bool lockListCreate() {
    std::lock_guard guard(lockListMutex);
    if (!lockList) lockList = listCreate();
    return lockList != nullptr;
}

bool lockListExists() {
    std::lock_guard guard(lockListMutex);
    return lockList != nullptr;
}

void lockListDestroy() {
    std::lock_guard guard(lockListMutex);
    if (!lockList) return;
    // Lock objects still held by their owners stay theirs; only the list goes.
    for (ListNode* n = lockList->next; n != lockList; n = n->next)
        static_cast<LockObject*>(n->data)->listNode = nullptr;
    listDestroy(&lockList);
}

bool createChannelLocks() {
    clearChannelTable();
    for (int32_t channel = 0; channel < kLockChannelCount; ++channel) {
        LockObject* lock = nullptr;
        // On failure the locks made so far stay in the lock list, where the stop that libraryStart
        // then runs finds them.
        if (osCreateLock(&lock) != kLockTaken) return false;
        channelTable[channel].store(lock, std::memory_order_release);
    }
    return true;
}

void clearChannelTable() {
    for (auto& entry : channelTable) entry.store(nullptr, std::memory_order_release);
}

void destroyAllLocks() {
    ListNode* node = nullptr;
    {
        std::lock_guard guard(lockListMutex);
        if (!lockList) return;
        node = lockList->next;
    }
    for (;;) {
        LockObject* lock = nullptr;
        ListNode* next = nullptr;
        {
            // The mutex is taken anew for each step and let go before osDestroyLock, which takes
            // it itself; holding it across that call would block this thread on itself.
            std::lock_guard guard(lockListMutex);
            if (node == lockList) return;
            lock = static_cast<LockObject*>(node->data);
            // The successor is read now because osDestroyLock frees this node.
            next = node->next;
        }
        int16_t r = osDestroyLock(lock);
        // A held lock is passed over in the failed state, while in an ordinary stop it ends the
        // walk, leaving it and the locks after it undestroyed.
        if (r == kLockTaken || r == kLockOsFailure || (r == kLockBusy && libraryFailed())) {
            node = next;
            continue;
        }
        return;
    }
}

}  // namespace datalink
