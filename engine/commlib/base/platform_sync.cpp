// Locks, time and ids of the platform layer, on the system's own layer.
#include <atomic>
#include <new>
#include <string>

#include "base/clock.h"
#include "commlib/platform.h"
#include "win/sync.h"
#include "win/thread.h"

// Wraps the system layer's locks, named mutexes, clock and ids in plain functions that answer with
// shorts and numbers. A critical section is created, entered, left and freed through its pointer,
// and carries a number of its own for callers that want a handle. Mutexes are known by their
// 32-bit handle alone.
struct tvlCriticalSection {
    win::CriticalSection lock;
    uint32_t id;
};

namespace {

// Numbers for critical sections. A 32-bit counter, not the address: addresses do not fit a
// 32-bit handle. It wraps only after 4 billion locks, far beyond the locks alive at once.
uint32_t nextSectionId() {
    static std::atomic<uint32_t> next{0};
    uint32_t id = next.fetch_add(1, std::memory_order_relaxed) + 1;
    // Zero is skipped when the counter wraps, because tvlCriticalSectionId answers 0 for a null
    // section.
    return id != 0 ? id : next.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

tvlCriticalSection* tvlCriticalSectionNew() {
    auto* section = new (std::nothrow) tvlCriticalSection;
    if (section != nullptr) section->id = nextSectionId();
    return section;
}

void tvlCriticalSectionFree(tvlCriticalSection* section) {
    delete section;
}

short tvlCriticalSectionEnter(tvlCriticalSection* section) {
    if (section == nullptr) return 0;
    section->lock.enter();
    return 1;
}

short tvlCriticalSectionTryEnter(tvlCriticalSection* section) {
    return section != nullptr && section->lock.tryEnter() ? 1 : 0;
}

void tvlCriticalSectionLeave(tvlCriticalSection* section) {
    if (section != nullptr) section->lock.leave();
}

uint32_t tvlCriticalSectionId(const tvlCriticalSection* section) {
    return section != nullptr ? section->id : 0;
}

uint32_t tvlMutexCreate(const char* name) {
    return win::createMutex(false, name != nullptr ? std::string_view(name) : std::string_view());
}

short tvlHandleClose(uint32_t handle) {
    return win::closeHandle(handle) ? 1 : 0;
}

// The answer is 0 when the mutex was taken and 1 when it was not, the reverse of tvlMutexWait. A
// failed wait also gives 1.
short tvlMutexTryLock(uint32_t handle) {
    const uint32_t r = win::waitForSingleObject(handle, 0);
    return r == win::WAIT_OBJECT_0 || r == win::WAIT_ABANDONED_0 ? 0 : 1;
}

short tvlMutexWait(uint32_t handle) {
    const uint32_t r = win::waitForSingleObject(handle, win::INFINITE);
    // An abandoned mutex, whose owner ended without releasing it, now belongs to this thread, so
    // it counts as taken.
    return r == win::WAIT_OBJECT_0 || r == win::WAIT_ABANDONED_0 ? 1 : 0;
}

void tvlMutexRelease(uint32_t handle) {
    win::releaseMutex(handle);
}

void tvlSleep(uint32_t milliseconds) {
    base::sleepMs(milliseconds);
}
uint32_t tvlTickCount() {
    return base::tickCount();
}
uint32_t tvlTimeStamp() {
    const uint32_t now = base::tickCount();
    // A tick count of 0 becomes 1, so a stamp is never 0.
    return now != 0 ? now : 1;
}
uint32_t tvlProcessId() {
    return win::currentProcessId();
}
uint32_t tvlThreadId() {
    return win::currentThreadId();
}
