// The connection manager: lets several processes that load the same device library share one
// interface. One per process and library, created at library load.
//
// Each process keeps a local table of its connection slots (the handle's index names the
// slot); all processes share a table in named shared memory, under a named mutex, recording
// which process holds which interface key {type, address}. A process that closes an interface
// keeps the device open for LDB_CLOSED_PENDING_TIMEOUT ms ("closed-pending") so it can take it
// back at once; another process that wants it meanwhile marks the shared entry, wakes the
// holder through the holder's named signal event and waits for its own answer event. A
// watcher thread per process answers such requests and lets closed-pending connections expire.
//
// Lock order: the manager lock (local table) first, then the named mutex (shared table); the
// slot lock is a leaf taken only to publish or copy a slot's connection pointer.
//
// A process that dies holding the named mutex leaves it abandoned: the next taker counts that
// as taken and clears the dead process's entries before it goes on, so a crash never blocks the
// table for the others. Entries of processes that died without a crash of the mutex are found
// by the health check (process-alive check) of the next login.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "layers/layer_profile.h"
#include "layers/layer_settings.h"
#include "layers/shared_table.h"
#include "layers/transport.h"
#include "win/named_objects.h"
#include "win/thread.h"

namespace win {
class FileMapping;
class IniFile;
}  // namespace win

namespace layers {

class TraceWriter;

class ConnectionManager : public std::enable_shared_from_this<ConnectionManager> {
  public:
    static std::shared_ptr<ConnectionManager> create(const LayerProfile& profile,
                                                     std::shared_ptr<Transport> transport,
                                                     std::shared_ptr<TraceWriter> trace);
    ~ConnectionManager();

    // Reads the CONMAN settings (and the transport's), joins the shared table, starts the
    // watcher. False when any step failed; the manager then stays not running.
    bool start(const win::IniFile& ini);
    // Ends the watcher, destroys this process's connections and frees its shared entries.
    void stop();
    bool running() const { return running_.load(); }

    // A handle (slot index | 0x80000000), or 0 when the login or the opening failed.
    int32_t openConnection(uint16_t type, uint32_t address);
    // Stops the connection's communication and keeps it closed-pending (or drops it at once in
    // COMPAT_MODE). Nothing for a bad handle.
    void closeConnection(int32_t handle);
    // The slot's connection, or null for a bad handle, an empty slot or a stopped manager.
    std::shared_ptr<Connection> connectionOf(int32_t handle) const;
    // Drops the slot's connection at once and frees its shared entry (a broken link).
    void dropConnection(int32_t handle);

    const ManagerSettings& settings() const { return settings_; }
    const LayerProfile& profile() const { return profile_; }
    // The number of the last request made to another process (for diagnostics and tests).
    uint32_t requestCounter() const { return requestCounter_.load(); }
    void setRequestCounter(uint32_t value) { requestCounter_.store(value); }

  private:
    enum class SlotState : uint8_t { closed = 1, open = 2, closedPending = 3 };
    struct LocalEntry {
        std::shared_ptr<Connection> object;
        bool used = false;  // a key is logged in here (type 0 is a valid "any model" key)
        uint16_t type = 0;
        uint32_t address = 0xFFFFFFFFu;
        SlotState state = SlotState::closed;
        uint32_t closeTime = 0;
        int32_t sharedIndex = -1;
    };

    ConnectionManager(const LayerProfile& profile, std::shared_ptr<Transport> transport,
                      std::shared_ptr<TraceWriter> trace);
    bool slotOf(int32_t handle, uint32_t& slot) const;
    bool joinSharedTable();
    void leaveSharedTable();

    // Local table; the manager lock is held.
    void setObjectLocked(LocalEntry& e, std::shared_ptr<Connection> object);
    void clearLocalLocked(uint32_t slot);
    int32_t ldbLoginLocked(uint16_t type, uint32_t address, int32_t sharedIndex);
    void ldbCleanupLocked();
    bool localLogoutLocked(uint32_t slot);
    void expireLocked(uint32_t slot);
    int32_t localSlotOfKeyLocked(uint16_t type, uint32_t address) const;

    // Shared table (shared_connections.cpp).
    bool lockShared();
    void unlockShared();
    bool processAlive(uint32_t pid) const;
    void signalAnswer(uint32_t requester, uint32_t number);
    void healthCheckShared();
    int32_t gdbLogin(uint16_t type, uint32_t address);
    bool gdbLogout(int32_t index);
    // Asks the owner of the entry to let it go; called and returning with the mutex taken
    // (except when `mutexHeld` comes back false: the manager stopped meanwhile).
    int32_t gdbWaitShared(uint32_t index, bool& mutexHeld);
    void takeEntryShared(uint32_t index, uint16_t type, uint32_t address);

    // Watcher (connection_watcher.cpp).
    void startWatcher();
    uint32_t watch();
    void onProcessSignal();
    void onWatcherTimeout();
    void answerRequestsShared(uint32_t index);

    const LayerProfile& profile_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<TraceWriter> trace_;
    ManagerSettings settings_;
    uint32_t ownPid_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> requestCounter_{0};

    mutable win::CriticalSection managerLock_;  // over locals_ (state, keys, objects)
    mutable std::mutex slotLock_;               // over locals_[i].object pointers only
    std::vector<LocalEntry> locals_;

    std::shared_ptr<win::NamedMutex> mutex_;
    std::shared_ptr<win::FileMapping> mapping_;
    uint8_t* view_ = nullptr;

    std::shared_ptr<win::Event> stopEvent_;
    std::shared_ptr<win::NamedEvent> signalEvent_;
    win::Thread watcher_;
    std::atomic<bool> watcherEnded_{false};
};

}  // namespace layers
