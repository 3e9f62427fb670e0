// Kernel objects of one process and the waits on them, with the platform's results.
//
// Events (manual- and auto-reset), mutexes (recursive, owned by a thread, abandoned when the
// owning thread ends without releasing) and semaphores (count up to a maximum) are Waitables.
// A wait takes one or many of them with a time-out in ms (INFINITE waits for ever):
//   - wait-any takes the first ready object in array order (the lowest index wins) and
//     returns WAIT_OBJECT_0 + i, or WAIT_ABANDONED_0 + i for a mutex whose owner ended;
//   - wait-all takes every object at once, or none of them;
//   - WAIT_TIMEOUT when the time ran out, WAIT_FAILED with lastError() set otherwise
//     (ERROR_INVALID_HANDLE for a closed handle, ERROR_INVALID_PARAMETER for a bad list).
// Time-outs run on base::clock(), so tests drive them with a ManualClock.
//
// Named objects shared between processes (win/named_objects.h) are Waitables too and may be
// mixed into the same waits. The object classes are the C++ face; most callers hold the
// objects as Handles (win/handle.h) through the functions at the end of this file.
//
// Critical sections are re-entrant locks of one process and are not waitable.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "win/error.h"
#include "win/handle.h"

namespace win {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_ABANDONED_0 = 0x80;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// Release of a semaphore past its maximum. (Kept here until the layer's error list has it.)

namespace detail {
struct Waiter;
}

// The one lock over the state of every in-process Waitable. Waits hold it while they look at
// their objects, which is what makes wait-all atomic.
std::mutex& syncMutex();

// Something a thread can wait for. Subclasses (also outside this file, e.g. thread and process
// objects) implement the ready/take pair under syncMutex() and call notifyWaitersLocked()
// whenever they may have become ready.
class Waitable : public KernelObject {
  public:
    enum class Take : uint8_t { busy, taken, abandoned };

    // True for objects whose state lives in memory shared between processes: syncMutex() does
    // not cover that state, so a wait that includes one among others polls (see wait.cpp).
    virtual bool crossProcess() const { return false; }

    // Whether the calling thread could take the object now, without taking it. Called with
    // syncMutex() held. Cross-process objects cannot tell without taking and answer false.
    virtual bool readyLocked() const = 0;

    // Takes the object for the calling thread if it can: an auto-reset event resets, a
    // semaphore counts down, a mutex becomes owned. Called with syncMutex() held; never blocks.
    virtual Take tryTakeLocked() = 0;

    // Whether a take may fail even though the object looked ready: its state also changes
    // outside syncMutex() (objects shared between processes, the in-process mutex's lock-free
    // path). A wait-all takes these first and gives them back through undoTake when one of
    // them is busy; the others it checks for readiness first and never needs to give back.
    virtual bool takeMayFail() const { return crossProcess(); }

    // Gives back a take (its result was `take`) that a wait-all could not complete. Called
    // with syncMutex() held, only for objects whose takeMayFail() is true.
    virtual void undoTake(Take take) { (void)take; }

    // Waits for this object alone; the result as waitForObjects with one object. Cross-process
    // objects override it to block on their shared primitive.
    virtual uint32_t wait(uint32_t timeoutMs);

  protected:
    // Wakes the threads waiting on this object. Call with syncMutex() held.
    void notifyWaitersLocked();

    // Whether a thread is registered as waiting on this object; readable without
    // syncMutex(). A waiter registers (sequentially consistent) before it looks at the object,
    // so a releaser that frees the object first and then sees no waiter needs to wake nobody.
    bool hasWaiters() const { return waiterCount_.load() != 0; }

  private:
    friend struct detail::Waiter;
    std::vector<detail::Waiter*> waiters_;  // guarded by syncMutex()
    std::atomic<uint32_t> waiterCount_{0};  // waiters_.size(), written under syncMutex()
};

// Waits for any or all of `objects`; see the top of this file for the results. At most
// MAXIMUM_WAIT_OBJECTS objects; wait-all refuses the same object twice. The caller keeps the
// objects alive for the call.
uint32_t waitForObjects(std::span<Waitable* const> objects, bool waitAll, uint32_t timeoutMs);

class Event : public Waitable {
  public:
    static std::shared_ptr<Event> create(bool manualReset, bool initiallySignalled);

    void set();
    void reset();
    bool manualReset() const { return manualReset_; }

    bool readyLocked() const override;
    Take tryTakeLocked() override;

  protected:
    Event(bool manualReset, bool initiallySignalled);

  private:
    const bool manualReset_;
    bool signalled_;  // guarded by syncMutex()
};

// A mutex owned by one thread at a time; the owner may take it again (each take needs its
// release). When the owner thread ends still holding it, the next taker gets it "abandoned".
//
// An uncontended take and release touch only the mutex's own atomic owner word and a list of
// the calling thread's (no lock shared with other objects); only a take that must wait, and a
// release that finds a waiter, go through syncMutex().
class Mutex : public Waitable {
  public:
    static std::shared_ptr<Mutex> create(bool initialOwner);
    ~Mutex() override;

    // False and ERROR_NOT_OWNER when the calling thread does not own the mutex.
    bool release();

    uint32_t wait(uint32_t timeoutMs) override;
    bool readyLocked() const override;
    Take tryTakeLocked() override;
    bool takeMayFail() const override { return true; }
    void undoTake(Take take) override;

    // Called at the end of a thread that still owns the mutex (see mutex.cpp).
    void abandonBy(uint32_t thread);

  private:
    Mutex() = default;
    Take tryTake();
    // The last release of the owner: frees the mutex and wakes a waiter, locking syncMutex()
    // for that unless the caller holds it.
    void freeByOwner(bool syncMutexHeld);
    void wakeWaitersOf(bool syncMutexHeld);

    std::atomic<uint32_t> owner_{0};  // thread id, 0 = free
    // Written only by the owner, or by its ending thread; a taker sees them through its
    // acquiring take of owner_.
    uint32_t recursion_ = 0;
    bool abandoned_ = false;
};

class Semaphore : public Waitable {
  public:
    // Null and ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and
    // maximumCount > 0.
    static std::shared_ptr<Semaphore> create(int32_t initialCount, int32_t maximumCount);

    // Adds `count` (> 0); false and ERROR_TOO_MANY_POSTS when that would pass the maximum
    // (nothing is added), ERROR_INVALID_PARAMETER for count <= 0. `previous` gets the count
    // before the release.
    bool release(int32_t count, int32_t* previous = nullptr);
    int32_t maximum() const { return maximum_; }

    bool readyLocked() const override;
    Take tryTakeLocked() override;

  private:
    Semaphore(int32_t initialCount, int32_t maximumCount);
    int32_t count_;  // guarded by syncMutex()
    const int32_t maximum_;
};

// A re-entrant lock of one process (the platform's critical section). Also usable with
// std::lock_guard / std::unique_lock.
class CriticalSection {
  public:
    void enter() { mutex_.lock(); }
    bool tryEnter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }

    void lock() { enter(); }
    bool try_lock() { return tryEnter(); }
    void unlock() { leave(); }

  private:
    std::recursive_mutex mutex_;
};

// ---- The handle face ------------------------------------------------------------------------
// A non-empty name creates or opens a named object shared between processes
// (win/named_objects.h); an empty name makes an object of this process only. A create that
// finds the named object already there returns a handle to it, ignores the initial state and
// sets lastError() to ERROR_ALREADY_EXISTS; a create that made a new object sets
// ERROR_SUCCESS. Failures return 0 with lastError() set (ERROR_INVALID_HANDLE when the name
// belongs to an object of another type). Opens of a name that does not exist give 0 and
// ERROR_FILE_NOT_FOUND.

Handle createEvent(bool manualReset, bool initialState, std::string_view name = {});
Handle openEvent(std::string_view name);
bool setEvent(Handle event);
bool resetEvent(Handle event);

Handle createMutex(bool initialOwner, std::string_view name = {});
Handle openMutex(std::string_view name);
bool releaseMutex(Handle mutex);

Handle createSemaphore(int32_t initialCount, int32_t maximumCount, std::string_view name = {});
Handle openSemaphore(std::string_view name);
bool releaseSemaphore(Handle semaphore, int32_t releaseCount, int32_t* previousCount = nullptr);

uint32_t waitForSingleObject(Handle object, uint32_t timeoutMs);
uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs);

}  // namespace win
