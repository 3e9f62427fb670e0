// The connection manager's side of the shared table: the named mutex, login and logout of a
// connection key, the health check of dead holders and the request to a live holder to let an
// interface go. Functions named ...Shared run with the named mutex taken.
#include <cstdio>

#include "base/clock.h"
#include "layers/connection_manager.h"
#include "layers/trace_writer.h"
#include "win/process.h"

namespace layers {

// True means the mutex is held and unlockShared is due; false covers a time-out, a failed wait and
// a missing mutex.
bool ConnectionManager::lockShared() {
    if (!mutex_) return false;
    const uint32_t r = mutex_->wait(settings_.mutexTimeoutMs);
    if (r == win::WAIT_OBJECT_0) return true;
    if (r != win::WAIT_ABANDONED_0) return false;
    // Its holder died inside the table. The mutex is ours now; what the dead process held is
    // cleared before anyone relies on the table again.
    trace_->writeLine(0x01, "--# GDB mutex abandoned by a dead process, cleaning up\n");
    // healthCheckShared calls lockShared again while the mutex is held here, as it also does under
    // gdbLogin. The mutex must therefore be re-entrant for its owning thread, with one release for
    // each take.
    if (view_) healthCheckShared();
    return true;
}

void ConnectionManager::unlockShared() {
    if (mutex_) mutex_->release();
}

// 0 stands for "nobody" in the owner and requester fields, so it is never alive.
bool ConnectionManager::processAlive(uint32_t pid) const {
    if (pid == 0) return false;
    return pid == ownPid_ || win::isProcessAlive(pid);
}

// The event exists only while the requester waits for this number. If it cannot be opened, the
// answer is simply dropped.
void ConnectionManager::signalAnswer(uint32_t requester, uint32_t number) {
    if (auto answer = win::NamedEvent::open(profile_.answerName(requester, number))) answer->set();
}

// Frees the slots of dead owners and wakes a live requester waiting for one. The requester needs
// the mutex to look at the table, so it sees the slot already cleared.
void ConnectionManager::healthCheckShared() {
    if (!lockShared()) return;
    SharedTableView table(view_);
    for (uint32_t i = 0; i < profile_.slotCount; ++i) {
        const SharedEntry e = table.entry(i);
        if (e.owner == 0 || e.owner == ownPid_ || processAlive(e.owner)) continue;
        if (e.requester && e.requestNumber && processAlive(e.requester))
            signalAnswer(e.requester, e.requestNumber);
        trace_->writeLine(0x20, "--# GDB_HealthCheck process has died\n");
        table.clearEntry(i);
    }
    unlockShared();
}

void ConnectionManager::takeEntryShared(uint32_t index, uint16_t type, uint32_t address) {
    SharedTableView(view_).setEntry(index, SharedEntry::taken(type, address, ownPid_));
}

// Returns the slot index for the key, or -1. An entry with the same key is preferred over a free
// slot, so a key does not end up in two slots. Logins are not counted: a second login by this
// process gets the same index, and one logout frees it.
int32_t ConnectionManager::gdbLogin(uint16_t type, uint32_t address) {
    if (!running_.load() || !view_) {
        trace_->writeLine(0x01, "--# GDB_LoginCon failed ConManBad FATAL\n");
        return -1;
    }
    if (!lockShared()) {
        trace_->writeLine(0x01, "--# GDB_LoginCon failed to get mutex\n");
        return -1;
    }
    // Dead holders go first, so that their slots count as free in the search below.
    healthCheckShared();
    SharedTableView table(view_);
    int32_t found = -1;
    for (uint32_t i = 0; i < profile_.slotCount && found < 0; ++i)
        if (table.entry(i).hasKey(type, address)) found = int32_t(i);

    if (found < 0) {
        for (uint32_t i = 0; i < profile_.slotCount; ++i) {
            if (!table.entry(i).free()) continue;
            takeEntryShared(i, type, address);
            unlockShared();
            return int32_t(i);
        }
        trace_->writeLine(0x01, "--# GDB_LoginCon failed GBD full\n");
        unlockShared();
        return -1;
    }

    const uint32_t index = uint32_t(found);
    const SharedEntry e = table.entry(index);
    int32_t result = -1;
    if (e.owner == ownPid_) {
        result = found;
    } else if (e.owner == 0) {
        takeEntryShared(index, type, address);
        result = found;
    } else if (!processAlive(e.owner)) {
        // The holder can die between the health check and this point, so it is tested again.
        trace_->writeLine(0x20, "--# GDB_LoginCon other process died\n");
        takeEntryShared(index, type, address);
        result = found;
    } else if (processAlive(e.requester)) {
        // An entry has room for one request. Recording a second would overwrite the number the
        // first requester is waiting on, so this login fails instead.
        trace_->writeLine(0x01, e.requester == ownPid_
                                    ? "--# GDB_LoginCon failed request active by my process\n"
                                    : "--# GDB_LoginCon failed request active by other process\n");
    } else {
        // Repeats only if the profile allows it and the response time has not run out since the
        // first request. With 1000 ms, a refusal after 100 ms leads to another request, while an
        // unanswered wait of 1000 ms ends the loop.
        const uint32_t firstRequest = base::tickCount();
        for (;;) {
            bool mutexHeld = true;
            const int32_t freed = gdbWaitShared(index, mutexHeld);
            if (!mutexHeld) return -1;  // the manager stops
            // The owner may also have died during the wait without answering; its entry is then
            // taken over as well.
            if (freed || !processAlive(SharedTableView(view_).entry(index).owner)) {
                takeEntryShared(index, type, address);
                result = found;
                break;
            }
            if (!profile_.repeatRequests ||
                base::ticksSince(firstRequest, base::tickCount()) >= settings_.responseTimeoutMs)
                break;
        }
        if (result < 0)
            trace_->writeLine(0x01,
                              "--# GDB_LoginCon failed to get connection from other process\n");
    }
    unlockShared();
    return result;
}

// Entered with the mutex held, which is given up during the wait and taken again before returning.
// Only when the manager stops does it come back without it, with mutexHeld false, and the caller
// must then not unlock. Returns 1 if the entry has no owner any more.
int32_t ConnectionManager::gdbWaitShared(uint32_t index, bool& mutexHeld) {
    SharedTableView table(view_);
    // The number is part of the event's name, so a late answer to an earlier request cannot wake
    // this one.
    uint32_t number = requestCounter_.load() + 1;
    if (number == 0) number = 1;  // 0 means "no request"
    requestCounter_.store(number);
    SharedEntry e = table.entry(index);
    const uint32_t owner = e.owner;
    e.requestState = kRequestRelease;
    e.requester = ownPid_;
    e.requestNumber = number;
    table.setEntry(index, e);

    // Created before the owner is signalled; otherwise a quick answer would find no event to set.
    auto answer = win::NamedEvent::create(profile_.answerName(ownPid_, number), false, false);
    if (!answer) {
        table.resetRequest(index);  // a request nobody can answer must not stay recorded
        return 0;
    }
    trace_->writeLine(0x20, "--# GDB_WaitForCon setting event\n");
    if (auto ownerSignal = win::NamedEvent::open(profile_.signalName(owner))) ownerSignal->set();
    // The owner needs the mutex to log out, so holding it here would block the very release being
    // waited for.
    unlockShared();

    const uint32_t waited = answer->wait(settings_.responseTimeoutMs);
    if (waited == win::WAIT_OBJECT_0)
        trace_->writeLine(0x20, "--# GDB_WaitForCon got the event from other process\n");
    else
        trace_->writeLine(0x02, "--# GDB_WaitForCon failed to get the event from other process\n");
    answer.reset();

    // A time-out on the mutex is retried, because the request must still be removed from the table
    // and the caller expects to hold the lock.
    while (!lockShared()) {
        if (stopping_.load() || !running_.load()) {
            mutexHeld = false;
            return 0;
        }
    }
    // Removed whatever the outcome; a request left behind would make later logins for this entry
    // fail while this process lives.
    table.resetRequest(index);
    // The table decides, not the wait: an answer without a release is a failure, and a release
    // that came after the time-out still counts.
    if (table.entry(index).owner == 0) return 1;
    trace_->tracePrintf(
        0x01, "--# GDB_WaitForCon failed to get connection from other process (0x%x)\n", waited);
    return 0;
}

// Clears the slot only if this process owns it. For a slot held by another process or by none it
// changes nothing and still returns true.
bool ConnectionManager::gdbLogout(int32_t index) {
    // lockShared comes last, so the earlier failures return without a mutex to release.
    if (!running_.load() || !view_ || !lockShared()) return false;
    if (index < 0 || uint32_t(index) >= profile_.slotCount) {
        unlockShared();
        return false;
    }
    SharedTableView table(view_);
    const SharedEntry e = table.entry(uint32_t(index));
    if (e.owner == ownPid_) {
        if (e.requester && e.requestNumber) {
            trace_->writeLine(0x20, "--# GDB_LogoutCon answering request\n");
            // The requester wakes here but cannot retake the mutex until the entry below has been
            // cleared.
            signalAnswer(e.requester, e.requestNumber);
        }
        table.clearEntry(uint32_t(index));
    }
    unlockShared();
    return true;
}

}  // namespace layers
