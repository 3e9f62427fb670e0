// The watcher thread of a process's connection manager. It wakes on the process's signal event
// (another process asks for an interface this process holds) or every WATCHER_TIMEOUT ms (to
// let closed-pending connections expire). The thread co-owns the manager, so a watcher that
// was abandoned at stop never touches a destroyed manager.
#include "layers/connection_manager.h"
#include "layers/trace_writer.h"

namespace layers {

void ConnectionManager::startWatcher() {
    watcherEnded_.store(false);
    std::shared_ptr<ConnectionManager> self = shared_from_this();
    win::Thread::Options options;
    options.priority = win::ThreadPriority::TimeCritical;
    watcher_ = win::Thread([self](const win::StopToken&) { return self->watch(); }, options);
}

uint32_t ConnectionManager::watch() {
    // The events are held by the thread for its whole life; stop() may drop its own references.
    const std::shared_ptr<win::Event> stop = stopEvent_;
    const std::shared_ptr<win::NamedEvent> signal = signalEvent_;
    win::Waitable* objects[2] = {stop.get(), signal.get()};
    for (;;) {
        const uint32_t r = win::waitForObjects(objects, false, settings_.watcherTimeoutMs);
        if (!running_.load() || stopping_.load()) break;
        if (r == win::WAIT_OBJECT_0 + 1)
            onProcessSignal();
        else if (r == win::WAIT_TIMEOUT)
            onWatcherTimeout();
        else
            break;
    }
    watcherEnded_.store(true);
    return 0;
}

void ConnectionManager::onProcessSignal() {
    std::lock_guard guard(managerLock_);
    trace_->writeLine(0x10, "--# Watcher got Proc signal\n");
    ldbCleanupLocked();
    if (!lockShared()) {
        trace_->writeLine(0x01, "--# Watcher failed to get mutex\n");
        return;
    }
    for (uint32_t i = 0; i < profile_.slotCount; ++i) answerRequestsShared(i);
    unlockShared();
}

void ConnectionManager::onWatcherTimeout() {
    std::lock_guard guard(managerLock_);
    ldbCleanupLocked();
    for (uint32_t i = 0; i < locals_.size(); ++i) expireLocked(i);
}

void ConnectionManager::answerRequestsShared(uint32_t index) {
    SharedTableView table(view_);
    const SharedEntry e = table.entry(index);
    if (e.free() || e.owner != ownPid_) return;
    if (e.requestState == kRequestRelease) {
        const int32_t slot = localSlotOfKeyLocked(e.type, e.address);
        if (slot >= 0 && locals_[slot].state == SlotState::closedPending) {
            localLogoutLocked(uint32_t(slot));  // frees the entry and answers the requester
            return;
        }
    }
    // No request, or the interface is open here: the request is refused.
    if (e.requester && e.requestNumber) signalAnswer(e.requester, e.requestNumber);
    table.resetRequest(index);
}

}  // namespace layers
