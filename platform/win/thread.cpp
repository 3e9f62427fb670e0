// Threads with a start gate, cooperative stop and abandonment. The state a thread shares with
// its handle lives in a ThreadState both co-own, so an abandoned thread keeps it until its
// body returns. Lock order: a ThreadState's mutex is the only lock here.
#include "win/thread.h"

#include "deadline.h"
#include "thread_id.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace win {

struct ThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    bool startAllowed = false;
    bool cancelled = false;  // never started: the body does not run
    bool finished = false;
    bool abandoned = false;
    bool stopRequested = false;
    uint32_t exitCode = 0;
    uint32_t tid = 0;
    ThreadPriority priority = ThreadPriority::Normal;
};

namespace {

std::atomic<uint32_t> abandonedRunning{0};

int niceOf(ThreadPriority p) {
    switch (p) {
    case ThreadPriority::Idle: return 19;
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::BelowNormal: return 5;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::AboveNormal: return -5;
    case ThreadPriority::Highest: return -10;
    case ThreadPriority::TimeCritical: return -20;
    }
    return 0;
}

bool applyPriority(uint32_t tid, ThreadPriority p) {
    return ::setpriority(PRIO_PROCESS, id_t(tid), niceOf(p)) == 0;
}

// Waits on the state's condition until `done` holds or the deadline passes; returns `done()`.
template <class Pred>
bool waitLocked(ThreadState& s, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                Pred done) {
    assert(lock.owns_lock());
    Deadline deadline(timeoutMs);
    while (!done() && !deadline.expired()) s.changed.wait_for(lock, deadline.slice());
    return done();
}

void run(std::shared_ptr<ThreadState> s, Thread::Body body, LibraryHold held) {
    bool cancelled = false;
    {
        std::unique_lock lock(s->mutex);
        s->tid = currentThreadId();
        s->changed.notify_all();
        s->changed.wait(lock, [&] { return s->startAllowed || s->cancelled; });
        cancelled = s->cancelled;
        if (!cancelled && s->priority != ThreadPriority::Normal) applyPriority(s->tid, s->priority);
    }
    enterLibraryHold(held);
    uint32_t code = 0;
    if (!cancelled) code = body(StopToken(s));
    body = nullptr;  // the body's captures go before anyone sees the end
    // No lock is held here: the hold may be the library's last reference, whose destructors
    // run on this thread and may end other threads of it.
    dropLibraryHold(held);
    std::lock_guard lock(s->mutex);
    if (cancelled) {
        s->finished = true;
        s->changed.notify_all();
        return;
    }
    s->exitCode = code;
    s->finished = true;
    if (s->abandoned) abandonedRunning.fetch_sub(1);
    s->changed.notify_all();
}

}  // namespace

bool StopToken::stopRequested() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopRequested;
}

bool StopToken::waitForStop(uint32_t ms) const {
    std::unique_lock lock(state_->mutex);
    return waitLocked(*state_, lock, ms, [&] { return state_->stopRequested; });
}

Thread::Thread(Body body, Options options) : state_(std::make_shared<ThreadState>()) {
    state_->startAllowed = !options.suspended;
    state_->priority = options.priority;
    const LibraryHold held = options.heldLibrary;
    try {
        thread_ = std::thread(run, state_, std::move(body), held);
    } catch (...) {
        LibraryHold unused = held;  // no thread will drop it
        dropLibraryHold(unused);
        throw;
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->tid != 0; });
}

Thread::Thread(Thread&& other) noexcept
    : state_(std::move(other.state_)),
      thread_(std::move(other.thread_)),
      abandoned_(std::exchange(other.abandoned_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
        abandoned_ = std::exchange(other.abandoned_, false);
    }
    return *this;
}

Thread::~Thread() { release(); }

bool Thread::isCallerLocked() const {
    assert(state_);
    return state_->tid == currentThreadId();
}

void Thread::release() {
    if (!state_) return;
    if (thread_.joinable()) {
        bool self;
        {
            std::lock_guard lock(state_->mutex);
            state_->stopRequested = true;
            if (!state_->startAllowed) state_->cancelled = true;
            state_->changed.notify_all();
            self = isCallerLocked();
        }
        // A thread dropping its own handle cannot wait for itself; it ends on its own.
        if (self) thread_.detach();
        else thread_.join();
    }
    state_.reset();
    abandoned_ = false;
}

uint32_t Thread::id() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->tid;
}

bool Thread::start() {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->startAllowed || state_->cancelled) return false;
    state_->startAllowed = true;
    state_->changed.notify_all();
    return true;
}

void Thread::requestStop() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->stopRequested = true;
    state_->changed.notify_all();
}

bool Thread::join(uint32_t timeoutMs) {
    if (!state_ || abandoned_) return true;
    bool ended;
    {
        std::unique_lock lock(state_->mutex);
        if (isCallerLocked()) return false;  // a thread never sees its own end
        ended = waitLocked(*state_, lock, timeoutMs, [&] { return state_->finished; });
    }
    if (ended && thread_.joinable()) thread_.join();
    return ended;
}

bool Thread::waitForEnd(uint32_t timeoutMs) {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    if (isCallerLocked()) return false;
    return waitLocked(*state_, lock, timeoutMs, [&] { return state_->finished; });
}

StopResult Thread::stop(uint32_t timeoutMs) {
    if (!state_ || abandoned_) return abandoned_ ? StopResult::Abandoned : StopResult::Ended;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = true;
        if (!state_->startAllowed) state_->cancelled = true;
        state_->changed.notify_all();
    }
    if (join(timeoutMs)) return StopResult::Ended;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->finished) {
            state_->abandoned = true;
            abandonedRunning.fetch_add(1);
        }
    }
    thread_.detach();
    abandoned_ = true;
    return StopResult::Abandoned;
}

bool Thread::finished() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

std::optional<uint32_t> Thread::exitCode() const {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (!state_->finished || state_->cancelled) return std::nullopt;
    return state_->exitCode;
}

bool Thread::setPriority(ThreadPriority priority) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    state_->priority = priority;
    if (state_->finished || !state_->startAllowed) return true;  // applied when it starts
    return applyPriority(state_->tid, priority);
}

ThreadPriority Thread::priority() const {
    if (!state_) return ThreadPriority::Normal;
    std::lock_guard lock(state_->mutex);
    return state_->priority;
}

namespace {

// A forked child runs on a thread with a new id: it forgets the one it inherited.
void forgetThreadIdInChild() {
    detail::cachedThreadId = 0;
}

[[maybe_unused]] const int forgetInChildRegistered =
    ::pthread_atfork(nullptr, nullptr, &forgetThreadIdInChild);

}  // namespace

uint32_t currentThreadId() { return detail::threadId(); }
uint32_t currentProcessId() { return uint32_t(::getpid()); }

bool setCurrentThreadPriority(ThreadPriority priority) {
    return applyPriority(currentThreadId(), priority);
}

uint32_t abandonedThreadsRunning() { return abandonedRunning.load(); }

}  // namespace win
