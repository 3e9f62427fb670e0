// The connection manager's life cycle and its local connection table: start and stop, open
// and close of a connection, the lookups of the exports. Lock order: managerLock_, then the
// named mutex (lockShared); slotLock_ is a leaf.
#include "layers/connection_manager.h"

#include <mutex>

#include "base/clock.h"
#include "layers/trace_writer.h"
#include "win/file_mapping.h"
#include "win/ini_file.h"

namespace layers {

// Manages a process's connections in a local slot table and books each one in a table shared
// between processes. An open books the key of type and address in the shared table, then locally,
// and only then creates the connection; the handle carries the local slot. A normal close merely
// parks the slot as closedPending, so a reopening with the same key can get the same object back,
// until the watcher lets it expire or gives it up to another process. Managers are made through
// this function because the watcher calls shared_from_this(), which needs a shared owner.
std::shared_ptr<ConnectionManager> ConnectionManager::create(const LayerProfile& profile,
                                                             std::shared_ptr<Transport> transport,
                                                             std::shared_ptr<TraceWriter> trace) {
    return std::shared_ptr<ConnectionManager>(
        new ConnectionManager(profile, std::move(transport), std::move(trace)));
}

ConnectionManager::ConnectionManager(const LayerProfile& profile,
                                     std::shared_ptr<Transport> transport,
                                     std::shared_ptr<TraceWriter> trace)
    : profile_(profile),
      transport_(std::move(transport)),
      trace_(std::move(trace)),
      locals_(profile.slotCount) {}

ConnectionManager::~ConnectionManager() {
    stop();
}

// A second start on a running manager returns true without reading the settings again. Each later
// step runs only if the one before it worked, and any failure is rolled back through stop().
bool ConnectionManager::start(const win::IniFile& ini) {
    if (running_.load()) return true;
    settings_ = ManagerSettings::read(ini);
    transport_->readSettings(ini);
    ownPid_ = win::currentProcessId();
    requestCounter_.store(0);
    stopping_.store(false);
    {
        std::lock_guard guard(managerLock_);
        for (uint32_t i = 0; i < locals_.size(); ++i) clearLocalLocked(i);
    }
    bool ok = transport_->startup();
    if (ok) ok = joinSharedTable();
    if (ok) {
        stopEvent_ = win::Event::create(false, false);
        signalEvent_ = win::NamedEvent::create(profile_.signalName(ownPid_), false, false);
        ok = stopEvent_ && signalEvent_;
    }
    if (ok) {
        // Must be set before the thread starts, because watch() leaves its loop as soon as it
        // wakes and finds running_ false.
        running_.store(true);
        startWatcher();
        ok = watcher_.valid();
    }
    if (!ok) {
        running_.store(true);  // lets stop() undo what was done
        stop();
    }
    return ok;
}

// Holds the named mutex from before the mapping is created until the table is checked or
// initialised, so a process that joins at the same time cannot see it half set up.
bool ConnectionManager::joinSharedTable() {
    mutex_ = win::NamedMutex::create(profile_.mutexName(), false);
    if (!mutex_ || !lockShared()) return false;
    const size_t size = sharedTableSize(profile_.slotCount);
    bool existed = false;
    mapping_ = win::FileMapping::create(size, profile_.tableName(), &existed);
    // An existing mapping may be smaller than this profile needs; it is then left unmapped, and
    // joining fails instead of reaching past its end.
    if (mapping_ && mapping_->size() >= size)
        view_ = static_cast<uint8_t*>(win::mapView(mapping_, 0, size));
    bool ok = view_ != nullptr;
    if (ok) {
        SharedTableView table(view_);
        // A table that nobody finished setting up (its maker died before writing it) is
        // as good as new.
        if (!existed || (table.version() == 0 && table.count() == 0)) {
            table.initialise(profile_.slotCount);
        } else if (table.version() != kSharedTableVersion || table.count() != profile_.slotCount) {
            ok = false;
        } else {
            // This manager has opened nothing yet, so entries under its process id are leftovers,
            // for example of a dead process whose id was given out again.
            for (uint32_t i = 0; i < table.count(); ++i)
                if (table.entry(i).owner == ownPid_) table.clearEntry(i);
        }
    }
    unlockShared();
    if (!ok) leaveSharedTable();  // never touch a table of another layout
    return ok;
}

void ConnectionManager::leaveSharedTable() {
    if (view_) win::unmapView(view_);
    view_ = nullptr;
    mapping_.reset();
    mutex_.reset();
}

// The flag is set before the event, so that the woken watcher sees it and ends. The watcher is
// waited for before managerLock_ is taken, because its handlers need that lock and could not
// finish otherwise.
void ConnectionManager::stop() {
    if (!running_.load()) return;
    stopping_.store(true);
    if (watcher_.valid()) {
        stopEvent_->set();
        watcher_.stop(1000);  // a watcher that does not end in time is abandoned
        watcher_ = win::Thread();
    }
    stopEvent_.reset();
    signalEvent_.reset();
    std::lock_guard guard(managerLock_);
    for (uint32_t i = 0; i < locals_.size(); ++i) clearLocalLocked(i);
    if (view_ && lockShared()) {
        for (uint32_t i = 0; i < profile_.slotCount; ++i) gdbLogout(int32_t(i));
        unlockShared();
    }
    // Comes after the logouts, which need the mapped view and the named mutex.
    leaveSharedTable();
    running_.store(false);
    transport_->shutdown();
}

// A handle is kHandleFlag combined with the slot number. In a table of 3 slots, the flag with 2 is
// accepted and the flag with 3 refused. A handle without the flag, such as the 0 of a failed open,
// is refused as well.
bool ConnectionManager::slotOf(int32_t handle, uint32_t& slot) const {
    const uint32_t h = uint32_t(handle);
    if (!running_.load() || !(h & kHandleFlag)) return false;
    slot = h & ~kHandleFlag;
    return slot < locals_.size();
}

// Hands out a shared reference, so a call in progress keeps its connection alive even if the slot
// is cleared meanwhile. It takes only slotLock_ and so does not wait for an open that holds
// managerLock_.
std::shared_ptr<Connection> ConnectionManager::connectionOf(int32_t handle) const {
    uint32_t slot = 0;
    if (!slotOf(handle, slot)) return nullptr;
    std::lock_guard guard(slotLock_);
    return locals_[slot].object;
}

// Returns the handle, or 0 for any failure. managerLock_ is held until the device has answered, so
// other opens and closes in this process wait that long.
int32_t ConnectionManager::openConnection(uint16_t type, uint32_t address) {
    if (!running_.load()) return 0;
    std::lock_guard guard(managerLock_);
    const int32_t shared = gdbLogin(type, address);
    if (shared < 0) {
        trace_->writeLine(0x01, "--# OpenConnection GDB_LoginCon failed\n");
        return 0;
    }
    const int32_t slot = ldbLoginLocked(type, address, shared);
    if (slot < 0) {
        trace_->writeLine(0x01, "--# OpenConnection LDB_LoginCon failed\n");
        gdbLogout(shared);
        return 0;
    }
    LocalEntry& e = locals_[slot];
    // The shared booking is not undone here, unlike in the other failures, because it belongs to
    // the connection that is already open.
    if (e.state == SlotState::open) {
        trace_->writeLine(0x01, "--# OpenConnection device is already opened, failing\n");
        return 0;
    }
    // A parked connection comes back under its former slot and handle. If the profile refuses
    // faulted ones, a faulted object is replaced by a new connection below.
    if (e.state == SlotState::closedPending && e.object &&
        !(profile_.reopenRefusesFaulted && e.object->faulted())) {
        e.state = SlotState::open;  // the same device, still open, is handed back
        e.closeTime = 0;
        return handleOfSlot(uint32_t(slot));
    }
    // Lets the old object go before a new one is created, so that the two do not compete for the
    // same device unless a running call still holds the old one.
    setObjectLocked(e, nullptr);
    e.state = SlotState::open;
    e.closeTime = 0;
    std::shared_ptr<Connection> object = transport_->createConnection(*trace_);
    // The object enters the slot only after its open succeeded, so connectionOf() finds nothing
    // there while the device is being opened.
    if (object && object->open(type, address)) {
        setObjectLocked(e, std::move(object));
        return handleOfSlot(uint32_t(slot));
    }
    trace_->writeLine(0x01, "--# OpenConnection failed to open connection in CS_CLOSED\n");
    object.reset();
    clearLocalLocked(uint32_t(slot));
    gdbLogout(shared);
    return 0;
}

// Compat mode, a slot without an object and, if the profile asks for it, a faulted link end the
// connection at once; otherwise it is parked for reuse.
void ConnectionManager::closeConnection(int32_t handle) {
    uint32_t slot = 0;
    if (!slotOf(handle, slot)) return;
    std::lock_guard guard(managerLock_);
    LocalEntry& e = locals_[slot];
    if (settings_.compatMode) {
        localLogoutLocked(slot);
        return;
    }
    // A repeated close stops here and does not renew closeTime, so it cannot prolong the parking.
    if (e.state != SlotState::open) return;
    if (!e.object) {
        localLogoutLocked(slot);
    } else if (profile_.closeDropsFaulted && e.object->faulted()) {
        trace_->writeLine(0x01, "--# DestructConnection due to network error\n");
        localLogoutLocked(slot);
    } else {
        e.object->stopCommunication();
        e.state = SlotState::closedPending;
        e.closeTime = base::tickCount();
    }
}

void ConnectionManager::dropConnection(int32_t handle) {
    uint32_t slot = 0;
    if (!slotOf(handle, slot)) return;
    std::lock_guard guard(managerLock_);
    localLogoutLocked(slot);
}

void ConnectionManager::setObjectLocked(LocalEntry& e, std::shared_ptr<Connection> object) {
    std::shared_ptr<Connection> old;
    {
        std::lock_guard guard(slotLock_);
        old = std::move(e.object);
        e.object = std::move(object);
    }
    // `old` is destroyed here, outside the slot lock; an export still using it keeps it alive.
}

void ConnectionManager::clearLocalLocked(uint32_t slot) {
    setObjectLocked(locals_[slot], nullptr);
    locals_[slot] = LocalEntry{};
}

int32_t ConnectionManager::localSlotOfKeyLocked(uint16_t type, uint32_t address) const {
    for (uint32_t i = 0; i < locals_.size(); ++i)
        if (locals_[i].used && locals_[i].type == type && locals_[i].address == address)
            return int32_t(i);
    return -1;
}

void ConnectionManager::ldbCleanupLocked() {
    for (uint32_t i = 0; i < locals_.size(); ++i)
        if (!locals_[i].used || locals_[i].state == SlotState::closed) clearLocalLocked(i);
}

// Returns the slot for the key, reusing the one that already holds it. The result is -1 if that
// slot belongs to another shared entry or if the table is full.
int32_t ConnectionManager::ldbLoginLocked(uint16_t type, uint32_t address, int32_t sharedIndex) {
    ldbCleanupLocked();
    if (const int32_t slot = localSlotOfKeyLocked(type, address); slot >= 0)
        return locals_[slot].sharedIndex == sharedIndex ? slot : -1;
    for (uint32_t i = 0; i < locals_.size(); ++i) {
        if (locals_[i].used) continue;
        LocalEntry& e = locals_[i];
        e = LocalEntry{};
        e.used = true;
        e.type = type;
        e.address = address;
        e.sharedIndex = sharedIndex;
        return int32_t(i);
    }
    return -1;
}

bool ConnectionManager::localLogoutLocked(uint32_t slot) {
    // Read first, because clearing the slot also wipes the shared index that the logout needs.
    const int32_t shared = locals_[slot].sharedIndex;
    clearLocalLocked(slot);
    return gdbLogout(shared);
}

void ConnectionManager::expireLocked(uint32_t slot) {
    const LocalEntry& e = locals_[slot];
    if (!e.used || e.state != SlotState::closedPending) return;
    // The limit itself still counts as in time: with 5000 ms, a slot parked for 5000 ms stays and
    // one parked for 5001 ms goes. The check runs on watcher timeouts, so the release comes at the
    // first one after the limit.
    if (base::ticksSince(e.closeTime, base::tickCount()) > settings_.closedPendingTimeoutMs)
        localLogoutLocked(slot);
}

}  // namespace layers
