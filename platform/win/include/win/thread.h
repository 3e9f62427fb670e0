// Threads as the system's components use them: created running or suspended until started,
// with a thread id, a priority hint, a wait for their end with a time-out, and one way to
// end a thread that does not end by itself.
//
// There is no forced termination. Where a component ended a thread that did not stop within
// a time-out, it calls stop(timeout): the thread is asked to stop (its StopToken turns), the
// caller waits up to the time-out, and a thread still running then is abandoned: detached
// and treated as ended by its handle, while it goes on until its body returns. Everything
// the body touches must therefore be owned by the body: capture the context as a shared_ptr
// the body co-owns, never a raw pointer to an object the owner may destroy. stop() reports
// whether the thread ended in time; abandonedThreadsRunning() counts those still running.
//
// Waits and time-outs run on base::clock(), so tests can use a manual or scaled clock.
// Destroying a Thread that was neither joined nor abandoned asks it to stop and waits for it
// without limit, as std::jthread does; use stop(timeout) where a bounded wait is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "win/library.h"

namespace win {

// Priority hints with the platform's THREAD_PRIORITY_* numbers. Applied as the thread's nice
// value as far as this process may; a hint that cannot be applied is ignored. Real-time
// scheduling is never used: a busy time-critical thread must not be able to starve the machine.
enum class ThreadPriority : int32_t {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

struct ThreadState;

// The thread's view of a stop request. Copies share the request.
class StopToken {
public:
    bool stopRequested() const;
    // Waits up to `ms` of clock time for a stop request; true when one came.
    bool waitForStop(uint32_t ms) const;

    // Made by the thread for its body.
    explicit StopToken(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<ThreadState> state_;
};

enum class StopResult {
    Ended,      // the thread ended within the time-out
    Abandoned,  // it did not; it was detached and runs on until its body returns
};

class Thread {
public:
    // The body's return value is the thread's exit code.
    using Body = std::function<uint32_t(const StopToken&)>;
    // A time-out without limit (the platform's INFINITE).
    static constexpr uint32_t kForever = 0xFFFFFFFF;

    struct Options {
        bool suspended = false;  // the body waits for start()
        ThreadPriority priority = ThreadPriority::Normal;
        // Dropped by the thread once its body has returned and the body's captures are gone,
        // before its end is seen (also when it never started): the library whose code the
        // body runs stays until then.
        LibraryHold heldLibrary = {};
    };

    Thread() = default;
    explicit Thread(Body body) : Thread(std::move(body), Options{}) {}
    Thread(Body body, Options options);
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread();

    // True while this handle refers to a thread (until joined-and-reset by assignment).
    bool valid() const { return state_ != nullptr; }
    // The kernel thread id (available at once, also while suspended).
    uint32_t id() const;

    // Lets a suspended thread run its body; false when it was not suspended.
    bool start();

    void requestStop();
    // Waits up to `timeoutMs` (kForever: no limit) for the body to return; true when it has,
    // or when the thread was abandoned (its handle counts it as ended). False at once when
    // called on the thread itself.
    bool join(uint32_t timeoutMs = kForever);
    // Waits up to `timeoutMs` for the thread's end, also for a thread this handle abandoned
    // (join counts that one as ended): for the owner of code an abandoned thread still runs,
    // where it must stay until the thread has left it. False at once on the thread itself.
    bool waitForEnd(uint32_t timeoutMs);
    // Asks the thread to stop and waits up to `timeoutMs`; abandons it after that. Called
    // on the thread itself, it does not wait: the thread is abandoned to end on its own.
    StopResult stop(uint32_t timeoutMs);

    // The body has returned.
    bool finished() const;
    bool abandoned() const { return abandoned_; }
    // The body's return value, once it has returned.
    std::optional<uint32_t> exitCode() const;

    // Applies a priority hint; false when the system refused it (the hint is kept anyway).
    bool setPriority(ThreadPriority priority);
    ThreadPriority priority() const;

private:
    void release();
    bool isCallerLocked() const;  // the calling thread is this thread; state mutex held

    std::shared_ptr<ThreadState> state_;
    std::thread thread_;
    bool abandoned_ = false;
};

uint32_t currentThreadId();
uint32_t currentProcessId();

// Applies a priority hint to the calling thread, also one this layer did not start (a caller
// that waits at raised priority for a while); false when the system refused it.
bool setCurrentThreadPriority(ThreadPriority priority);

// Abandoned threads of this process whose bodies have not yet returned.
uint32_t abandonedThreadsRunning();

}  // namespace win
