#include "kernel/library.h"

#include <atomic>

#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "kernel/service.h"
#include "win/error.h"

namespace datalink {
namespace {

std::atomic<Variant> currentVariant{Variant::Brastle};
std::atomic<bool> started{false};
std::atomic<const void*> moduleHandle{nullptr};

void osShutdown() {
    svcForgetThread();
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
    if (win::lastError() == win::ERROR_INVALID_HANDLE && variant() == Variant::Brastle) return;
    libraryEnterFailedState();
}

void libraryEnterFailedState() {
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
        lockListDestroy();
        threadListDestroy();
    }
    serviceSemaphoresDestroy();
    started.store(false);
}

bool libraryStarted() {
    return started.load();
}

const void* osModuleHandle() {
    return moduleHandle.load();
}
void setModuleHandle(const void* addressInModule) {
    moduleHandle.store(addressInModule);
}

}  // namespace datalink
