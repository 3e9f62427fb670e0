// Events and semaphores of one process (mutexes: mutex.cpp). Their state is guarded by
// syncMutex(), the lock the waits hold while they look at it (wait.cpp).
#include "win/sync.h"

namespace win {

// ---- Event ----

std::shared_ptr<Event> Event::create(bool manualReset, bool initiallySignalled) {
    return std::shared_ptr<Event>(new Event(manualReset, initiallySignalled));
}

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

void Event::set() {
    // The state change and the notification happen under one hold of the lock, so a wait that
    // checks under the same lock cannot miss the change.
    std::lock_guard lock(syncMutex());
    signalled_ = true;
    notifyWaitersLocked();
}

void Event::reset() {
    std::lock_guard lock(syncMutex());
    signalled_ = false;
}

bool Event::readyLocked() const {
    return signalled_;
}

Waitable::Take Event::tryTakeLocked() {
    if (!signalled_) return Take::busy;
    // An auto-reset event is used up by the wait that takes it; a manual-reset one stays signalled
    // for further waits until reset().
    if (!manualReset_) signalled_ = false;
    return Take::taken;
}

// ---- Semaphore ----

std::shared_ptr<Semaphore> Semaphore::create(int32_t initialCount, int32_t maximumCount) {
    // A count of zero may start a semaphore, but a maximum of zero may not.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return std::shared_ptr<Semaphore>(new Semaphore(initialCount, maximumCount));
}

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : count_(initialCount), maximum_(maximumCount) {}

bool Semaphore::release(int32_t count, int32_t* previous) {
    if (count <= 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lock(syncMutex());
    // Compares with the room left, because count_ + count could overflow int32_t. With maximum 5
    // and count 3 the room is 2, so release(3) is refused and the count stays 3.
    if (count > maximum_ - count_) {
        setLastError(ERROR_TOO_MANY_POSTS);
        return false;
    }
    // Written on success only, with the count from before the release.
    if (previous) *previous = count_;
    count_ += count;
    notifyWaitersLocked();
    return true;
}

bool Semaphore::readyLocked() const {
    return count_ > 0;
}

Waitable::Take Semaphore::tryTakeLocked() {
    if (count_ <= 0) return Take::busy;
    --count_;
    return Take::taken;
}

}  // namespace win
