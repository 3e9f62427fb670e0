#include "datalink/testing/clock_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kernel/os_wait.h"
#include "testsupport/clock_scope.h"

namespace datalink::testing {

// What the driver knows of one thread; registered while the thread is inside the library.
// Outside the anonymous namespace: ClockDriver::Impl, a class with linkage, holds pointers to it.
struct ClockThreadRecord {
    uint64_t owner = 0;  // the driver these fields belong to (its serial number)
    int depth = 0;       // nested library stretches
    bool inWait = false;
    bool waiting = false;   // blocked and not woken since
    bool checking = false;  // in waitFor, asking its condition
    uint64_t deadline = kNoDeadline;
};

namespace {

thread_local ClockThreadRecord self;

// Drivers are numbered, so that a thread's record never passes for one of a later driver that
// happens to live at the same address.
std::atomic<uint64_t> lastSerial{0};

// How long a blocked waiter sleeps before it looks at its objects again on its own, in case
// something became ready without the library announcing it (an event an outside library's
// thread sets). The period runs whatever else happens meanwhile: other threads' notifications
// wake the waiter but must not put its next look off, or a busy library would starve it.
constexpr std::chrono::milliseconds kRecheck{20};

}  // namespace

class ClockDriver::Impl final : public WaitObserver {
  public:
    explicit Impl(uint64_t startMs) : serial_(++lastSerial), clock_(startMs) {
        previous_ = setWaitObserver(this);
    }
    ~Impl() { setWaitObserver(previous_); }

    void threadEntered(bool announcedWorker) override {
        std::lock_guard lock(mutex_);
        if (announcedWorker && starting_ > 0) --starting_;
        ClockThreadRecord& me = mine();
        if (me.depth++ == 0 && !me.inWait) threads_.push_back(&me);
    }

    void workerStarting() override {
        std::lock_guard lock(mutex_);
        ++starting_;
    }

    void threadLeft() override {
        std::lock_guard lock(mutex_);
        ClockThreadRecord& me = mine();
        if (me.depth > 0 && --me.depth == 0 && !me.inWait) forget(me);
        advanceIfQuietLocked();
        // A waitFor condition that calls into the library must not count its own call as a
        // change, or waitFor would ask it again at once, for ever: a busy loop.
        if (!me.checking) notifyLocked();
    }

    uint32_t wait(std::span<win::Waitable* const> objects, uint64_t deadline) override {
        std::unique_lock lock(mutex_);
        ClockThreadRecord& me = mine();
        if (objects.empty() && deadline != kNoDeadline && clock_.monotonicMs() >= deadline) {
            // A zero sleep: a worker that polls an outside library between passes. It is always
            // ready to run, so were it to hold the clock, the clock would never move while it
            // polls and every other wait with a deadline would last for ever. Here, between two
            // passes, it has nothing in hand: the clock may move for the others.
            advanceIfQuietLocked(&me);
            notifyLocked();
            return win::WAIT_TIMEOUT;
        }
        if (me.depth == 0) threads_.push_back(&me);
        me.inWait = true;
        uint32_t result = win::WAIT_TIMEOUT;
        for (;;) {
            if (!objects.empty()) {
                result = win::waitForObjects(objects, false, 0);
                if (result != win::WAIT_TIMEOUT) break;
            }
            if (deadline != kNoDeadline && clock_.monotonicMs() >= deadline) {
                result = win::WAIT_TIMEOUT;
                break;
            }
            me.waiting = true;
            me.deadline = deadline;
            advanceIfQuietLocked();
            const auto recheck = std::chrono::steady_clock::now() + kRecheck;
            while (me.waiting)
                if (changed_.wait_until(lock, recheck) == std::cv_status::timeout) break;
            me.waiting = false;
        }
        me.inWait = false;
        me.deadline = kNoDeadline;
        if (me.depth == 0) forget(me);
        notifyLocked();
        return result;
    }

    void released() override {
        std::lock_guard lock(mutex_);
        for (ClockThreadRecord* t : threads_) t->waiting = false;
        notifyLocked();
    }

    void passFinished(const PassSummary& pass) override {
        std::lock_guard lock(mutex_);
        ++passes_;
        if (pass.timersFired == 0 && pass.eventsBelowLimit == 0 && pass.eventsAtLimit == 1 &&
            pass.limitEventPendingAgain)
            moveLocked(clock_.monotonicMs() + 1);
        notifyLocked();
    }

    void advance(uint64_t ms) {
        std::lock_guard lock(mutex_);
        moveLocked(clock_.monotonicMs() + ms);
        notifyLocked();
    }

    // `done` runs without the driver's lock, so it may call into the library.
    void waitFor(const std::function<bool()>& done) {
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard lock(mutex_);
                seen = generation_;
                mine().checking = true;
            }
            const bool holds = done();
            std::unique_lock lock(mutex_);
            mine().checking = false;
            if (holds) return;
            changed_.wait_for(lock, kRecheck, [&] { return generation_ != seen; });
        }
    }

    uint64_t now() const { return clock_.monotonicMs(); }

    uint64_t passes() const {
        std::lock_guard lock(mutex_);
        return passes_;
    }

    uint32_t blockedThreads() const {
        std::lock_guard lock(mutex_);
        return uint32_t(std::count_if(threads_.begin(), threads_.end(),
                                      [](const ClockThreadRecord* t) { return t->waiting; }));
    }

  private:
    void notifyLocked() {
        ++generation_;
        changed_.notify_all();
    }

    ClockThreadRecord& mine() {
        if (self.owner != serial_) self = ClockThreadRecord{serial_};
        return self;
    }

    void forget(ClockThreadRecord& me) {
        threads_.erase(std::remove(threads_.begin(), threads_.end(), &me), threads_.end());
    }

    // Moves the clock to `to` (never back) and wakes the waits that became due.
    void moveLocked(uint64_t to) {
        if (to > clock_.monotonicMs()) clock_.setMonotonic(to);
        const uint64_t now = clock_.monotonicMs();
        for (ClockThreadRecord* t : threads_)
            if (t->waiting && t->deadline <= now) t->waiting = false;
    }

    // When every library thread waits (and none is yet to begin), the clock moves to the
    // earliest deadline among them. `polling`: a thread between two passes of a zero-sleep
    // poll, which counts as waiting without a deadline of its own.
    void advanceIfQuietLocked(const ClockThreadRecord* polling = nullptr) {
        if (threads_.empty() || starting_ > 0) return;
        uint64_t earliest = kNoDeadline;
        for (ClockThreadRecord* t : threads_) {
            if (t == polling) continue;
            if (!t->waiting) return;
            earliest = std::min(earliest, t->deadline);
        }
        if (earliest == kNoDeadline) return;
        moveLocked(earliest);
        notifyLocked();
    }

    const uint64_t serial_;
    testsupport::ManualClockScope clock_;
    WaitObserver* previous_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ClockThreadRecord*> threads_;  // guarded by mutex_
    uint32_t starting_ = 0;    // guarded by mutex_; workers let run, not yet entered
    uint64_t passes_ = 0;      // guarded by mutex_
    uint64_t generation_ = 0;  // guarded by mutex_; counts notifications
};

ClockDriver::ClockDriver(uint64_t startMs) : impl_(std::make_unique<Impl>(startMs)) {}
ClockDriver::~ClockDriver() = default;

uint64_t ClockDriver::now() const {
    return impl_->now();
}
void ClockDriver::advance(uint64_t ms) {
    impl_->advance(ms);
}
void ClockDriver::waitFor(const std::function<bool()>& done) {
    impl_->waitFor(done);
}
uint64_t ClockDriver::passes() const {
    return impl_->passes();
}
uint32_t ClockDriver::blockedThreads() const {
    return impl_->blockedThreads();
}

ClockDriver::Participant::Participant(ClockDriver& driver) : driver_(driver) {
    driver_.impl_->threadEntered(false);
}

ClockDriver::Participant::~Participant() {
    driver_.impl_->threadLeft();
}

}  // namespace datalink::testing
