// The worker-thread base over win::Thread.
#include "thread_base.h"

#include <system_error>

#include "win/error.h"

namespace olmstave {
namespace {

using P = win::ThreadPriority;

// The threads that start workers run at normal priority; the platform gives no reading of
// another thread's hint.
constexpr P kCallerPriority = P::Normal;

// One step towards Idle, for code 253. Idle itself has no lower step and comes back unchanged
// through the default.
P stepDown(P p) {
    switch (p) {
        case P::Normal:
            return P::BelowNormal;
        case P::AboveNormal:
            return P::Normal;
        case P::Highest:
            return P::AboveNormal;
        case P::TimeCritical:
            return P::Highest;
        case P::BelowNormal:
            return P::Lowest;
        case P::Lowest:
            return P::Idle;
        default:
            return p;
    }
}

// One step up, for code 255. It stops at Highest: TimeCritical is never reached from below, and is
// returned as it is when passed in.
P stepUp(P p) {
    switch (p) {
        case P::Normal:
            return P::AboveNormal;
        case P::AboveNormal:
            return P::Highest;
        case P::BelowNormal:
            return P::Normal;
        case P::Lowest:
            return P::BelowNormal;
        case P::Idle:
            return P::Lowest;
        default:
            return p;
    }
}

}  // namespace

// With a caller at Normal, 253 gives BelowNormal and 255 gives AboveNormal; 0, 11 and 254 match no
// case and give Normal, the caller's own.
win::ThreadPriority priorityOfCode(int32_t code, win::ThreadPriority caller) {
    if (code == 1) return P::Lowest;
    if (code == 2 || code == 3) return P::BelowNormal;
    if (code >= 4 && code <= 7) return P::Normal;
    if (code == 8 || code == 9) return P::AboveNormal;
    if (code == 10) return P::Highest;
    if (code == 253) return stepDown(caller);
    if (code == 255) return stepUp(caller);
    return caller;
}

// Finds no thread when the derived destructor has called Destroy(), as it must. Here the derived
// part is already gone, and with it the Run() a thread would need.
CThreadBase::~CThreadBase() {
    Destroy();
}

int32_t CThreadBase::Create(int32_t priorityCode) {
    if (thread_.valid()) {
        // A thread still alive is kept with its old priority; the new code is not applied here. A
        // finished one is joined and dropped so that a fresh one can take its place.
        if (!thread_.finished()) return 0;
        thread_.join();
        thread_ = win::Thread();
    }
    try {
        win::Thread::Options options;
        options.suspended = true;
        options.priority = priorityOfCode(priorityCode, kCallerPriority);
        // A thread asked to stop before it was started ends without running.
        thread_ = win::Thread(
            [this](const win::StopToken& stop) { return stop.stopRequested() ? 0u : Run(); },
            options);
    } catch (const std::system_error&) {
        lastError_ = win::ERROR_NOT_ENOUGH_MEMORY;
        return kThreadFailed;
    }
    // Remembered so that Start() can tell whether its own code differs from the one the thread was
    // created with.
    priorityCode_ = priorityCode;
    suspended_ = true;
    return 0;
}

int32_t CThreadBase::Start(int32_t priorityCode) {
    if (int32_t r = Create(priorityCode)) return r;
    // True only for a thread not yet let go. For one already running, Start() returns 0 and
    // changes nothing, the priority included.
    if (suspended_) {
        if (priorityCode != priorityCode_) {
            thread_.setPriority(priorityOfCode(priorityCode, kCallerPriority));
            priorityCode_ = priorityCode;
        }
        thread_.start();
        suspended_ = false;
    }
    return 0;
}

int32_t CThreadBase::Wait(uint32_t ms) {
    // A finished thread is not released here; Create() or Destroy() does that. A thread created
    // but not started cannot end, so waiting for it runs out the time.
    if (!thread_.valid() || thread_.finished()) return 1;
    return thread_.join(ms) ? 1 : 0;
}

void CThreadBase::Destroy() {
    if (!thread_.valid()) return;
    // A thread created and never started is let go without its work.
    if (suspended_) {
        // The stop request must come before the start, as the thread checks it once before Run().
        // The start is needed too: joining a suspended thread would never return.
        thread_.requestStop();
        thread_.start();
        suspended_ = false;
    }
    thread_.join();
    thread_ = win::Thread();
}

}  // namespace olmstave
