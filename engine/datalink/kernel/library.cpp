/*
 * Keeps the process-wide state of the library in atomics and brings its locks, worker threads and
 * service semaphores up and down in a fixed order. An ordinary stop and the first failure share
 * osShutdown, but only the stop also frees the lists and the semaphores. A stop looks for the lock
 * list, not the started flag, so it can also clear up a start that ended halfway.
 */
#include "kernel/library.h"

#include <atomic>
#include <cstdlib>

#include "api/library_stop.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "kernel/service.h"
#include "win/error.h"

namespace datalink {
namespace {

std::atomic<Variant> currentVariant{Variant::Brastle};
std::atomic<bool> started{false};
std::atomic<const void*> moduleHandle{nullptr};

enum class ExitWatch : uint8_t { Unwatched, Watching, Exiting };
std::atomic<ExitWatch> exitWatch{ExitWatch::Unwatched};

void markExit() {
    exitWatch.store(ExitWatch::Exiting);
}

void osShutdown() {
    svcForgetThread();
    // Threads are stopped while the lock objects still exist. The channel table is emptied before
    // the objects go, so a later lock call finds no object instead of a freed one.
    osStopAllThreads();
    clearChannelTable();
    destroyAllLocks();
}

}  // namespace

std::atomic<uint16_t> detail::failedFlag{0};

Variant variant() {
    return currentVariant.load(std::memory_order_relaxed);
}
void setVariant(Variant v) {
    currentVariant.store(v);
}

void osFail() {
    // The last error is read before anything else, since another system call could overwrite it.
    if (win::lastError() == win::ERROR_INVALID_HANDLE && variant() == Variant::Brastle) return;
    libraryEnterFailedState();
}

void libraryEnterFailedState() {
    // The flag is set before the shutdown starts, which lets destroyAllLocks pass over a lock that
    // is still held instead of ending its walk there.
    if (detail::failedFlag.exchange(1) != 0) return;  // the first failure shuts down
    osShutdown();
}

void libraryForgetFailure() {
    detail::failedFlag.store(0);
}

int16_t libraryStart() {
    if (started.load()) return 1;
    if (!lockListCreate() || !threadListCreate()) {
        libraryStop();
        return 0;
    }
    if (!createChannelLocks() || !serviceSemaphoresCreate()) {
        started.store(true);
        libraryStop();
        return 0;
    }
    started.store(true);
    return 1;
}

void libraryStop() {
    if (lockListExists()) {
        osShutdown();
        // The lists go last because destroyAllLocks walks the lock list.
        lockListDestroy();
        threadListDestroy();
    }
    serviceSemaphoresDestroy();
    started.store(false);
}

bool libraryStarted() {
    return started.load();
}

void watchProcessExit() {
    ExitWatch unwatched = ExitWatch::Unwatched;
    // Only the change from Unwatched registers the handler, so repeated calls add no second one. A
    // failed registration returns to Unwatched, and the next call tries again.
    if (!exitWatch.compare_exchange_strong(unwatched, ExitWatch::Watching)) return;
    buildWhatTheReleaseWalks();  // their destructors then run after the mark
    // Unregistered, the exit could not be told: the unload then releases nothing.
    if (std::atexit(markExit) != 0) exitWatch.store(ExitWatch::Unwatched);
}

bool leftoversReleasable() {
    return exitWatch.load() == ExitWatch::Watching;
}

const void* osModuleHandle() {
    return moduleHandle.load();
}
void setModuleHandle(const void* addressInModule) {
    moduleHandle.store(addressInModule);
}

}  // namespace datalink
