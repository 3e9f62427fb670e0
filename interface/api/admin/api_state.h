// The process-wide state of the interface API and the one lock that guards it.
//
// State: the administration state word (19 loaded / not initialised, 29 incompatible version
// requested, 0 initialised), the administration record, the table of eight contexts and the
// current-context pointer. The software configuration and its unit and device tables live in
// config/software_config.h, under the same lock.
//
// Lock discipline. Every export takes the API lock for its whole run (ApiGuard), so an
// application thread and an internal or reader thread (the RP1210A library polls the
// communication trace from its own thread) never see the state half-changed. Functions that
// expect the lock say so by their name (...Locked) or by asserting it (assertApiLockHeld). The
// lock is never held while waiting for another thread, a remote call or a firmware load:
// such a wait runs inside ApiUnlocked, which gives the lock up and, on return, takes it again
// and makes the caller's context current once more, because another export may have changed
// the current context meanwhile.
//
// Lock order: API lock, then the administration trace's own lock (trace/admin_trace.h), then
// the locks of the layers below. No other lock of this library is held when the API lock is
// taken.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "admin/context.h"

namespace kavolib {

// Administration state word values.
inline constexpr int16_t kStateInitialised = 0;
inline constexpr int16_t kStateNotInitialised = 19;
inline constexpr int16_t kStateIncompatible = 29;

// Reloaded from {0, -1, -1, 0, 0} by every KavoAdmInit.
struct AdminRecord {
    int32_t activated = 0;
    int32_t unitIndex = -1;    // unit selected for configuration before activation
    int32_t deviceIndex = -1;  // device selected for configuration before activation
    int32_t sarabel = 0;       // system keys stay settable after activation
    int32_t spare = 0;
};

struct ApiState {
    int16_t state = kStateNotInitialised;
    AdminRecord admin;
    std::array<KavoContext, kContextCount> contexts;
    // Read without the lock by the trace prefix of other threads; written under it.
    std::atomic<KavoContext*> current{nullptr};
};

// The one instance of the process.
ApiState& apiState();

// ---- The API lock ----

class ApiLock {
public:
    void lock();
    void unlock();
    bool heldByThisThread() const;

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

ApiLock& apiLock();
void assertApiLockHeld();

// Taken by every export for its whole run.
class ApiGuard {
public:
    ApiGuard() { apiLock().lock(); }
    ~ApiGuard() { apiLock().unlock(); }
    ApiGuard(const ApiGuard&) = delete;
    ApiGuard& operator=(const ApiGuard&) = delete;
};

// Gives the lock up for a wait (a thread, a remote call, a firmware load) and takes it again
// at the end of the scope, making the caller's current context current again.
class ApiUnlocked {
public:
    ApiUnlocked();
    ~ApiUnlocked();
    ApiUnlocked(const ApiUnlocked&) = delete;
    ApiUnlocked& operator=(const ApiUnlocked&) = delete;

private:
    KavoContext* current_;
};

// ---- Current context ----

inline KavoContext* currentContext() { return apiState().current.load(); }
inline void setCurrentContextLocked(KavoContext* context) { apiState().current.store(context); }

}  // namespace kavolib
