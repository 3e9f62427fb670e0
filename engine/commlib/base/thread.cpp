// tvlThread over the platform's threads with their cooperative stop.
#include "commlib/thread.h"

#include <new>

#include "win/thread.h"

namespace {
// The stop request of the tvlThread whose run is executing on this thread.
thread_local const win::StopToken* currentStop = nullptr;
}  // namespace

tvlThread::tvlThread() = default;

tvlThread::~tvlThread() {
    stop();
}

short tvlThread::start() {
    tvlLock lock(*this);
    if (thread_) return 1;
    try {
        thread_ = std::make_unique<win::Thread>([this](const win::StopToken& token) -> uint32_t {
            currentStop = &token;
            run();
            currentStop = nullptr;
            return 0;
        });
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

short tvlThread::stop() {
    std::unique_ptr<win::Thread> thread;
    {
        tvlLock lock(*this);
        thread = std::move(thread_);
    }
    // Outside the lock: run may take this object's lock while it ends.
    if (thread) thread->stop(win::Thread::kForever);
    return 1;
}

bool tvlThread::stopRequested() {
    return currentStop != nullptr && currentStop->stopRequested();
}

bool tvlThread::waitForStop(uint32_t ms) {
    return currentStop != nullptr && currentStop->waitForStop(ms);
}
