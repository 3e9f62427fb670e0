// The process-wide API state and lock (api_state.h), and the set-up of a context record.
#include "admin/api_state.h"

#include <cassert>
#include <cstdlib>

namespace kavolib {

ApiState& apiState() {
    static ApiState* state = new ApiState;  // outlives the library's unload handler
    return *state;
}

void ApiLock::lock() {
    // The mutex is not recursive, so a thread that locks twice would block on itself; the assert
    // names that mistake in builds that keep asserts.
    assert(!heldByThisThread() && "the API lock is not recursive");
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
}

void ApiLock::unlock() {
    // The owner is cleared while the mutex is still held; cleared afterwards, it could wipe the id
    // the next holder has just stored.
    owner_.store(std::thread::id{});
    mutex_.unlock();
}

bool ApiLock::heldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

ApiLock& apiLock() {
    static ApiLock* lock = new ApiLock;
    return *lock;
}

void assertApiLockHeld() {
    if (!apiLock().heldByThisThread()) std::abort();
}

ApiUnlocked::ApiUnlocked() : current_(currentContext()) {
    assertApiLockHeld();
    apiLock().unlock();
}

ApiUnlocked::~ApiUnlocked() {
    apiLock().lock();
    setCurrentContextLocked(current_);
}

void setUpContext(KavoContext& context, int32_t number) {
    // Assigning a whole fresh record resets every field, but the raw firmwareSet and deviceInfo
    // pointers are overwritten without being freed, so the caller drops them first, as
    // admInitLocked does.
    KavoContext fresh;
    fresh.number = number;
    fresh.bufferA.setGuards();
    fresh.bufferB.setGuards();
    fresh.usbEvents = std::make_unique<layers::UsbCommEventSet>();
    fresh.blueEvents = std::make_unique<layers::LinkCommEventSet>();
    fresh.tcpEvents = std::make_unique<layers::LinkCommEventSet>();
    context = std::move(fresh);
}

}  // namespace kavolib
