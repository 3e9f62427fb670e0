// Thread; see thread.h.
#include "thread.h"

namespace brastle {

Thread::Thread() : startEvent_(win::createEvent(false, false)) {}

Thread::~Thread() {
    try {
        Stop();
        ReleaseHandle();
    } catch (...) {
    }
    if (startEvent_) win::closeHandle(startEvent_);
}

int32_t Thread::GetState() const {
    std::lock_guard lock(stateLock_);
    return state_;
}

void Thread::SetState(int32_t state) {
    {
        std::lock_guard lock(stateLock_);
        state_ = state;
    }
    resumed_.notify_all();
}

void Thread::PausePoint() {
    std::unique_lock lock(stateLock_);
    resumed_.wait(lock, [&] { return state_ != kSuspended; });
}

void Thread::entry() {
    try {
        SetState(kRunning);
        win::setEvent(startEvent_);
        try {
            Run();
        } catch (...) {
        }
        {
            // A stop request stays visible after the body has ended.
            std::lock_guard lock(stateLock_);
            if (state_ != kStopping) state_ = kIdle;
        }
        resumed_.notify_all();
        win::setEvent(startEvent_);
    } catch (...) {
    }
}

bool Thread::Start() {
    try {
        std::lock_guard control(controlLock_);
        if (GetState() == kRunning) return true;
        ReleaseHandle();
        // The end of an earlier body sets the event too; left set, it would let this Start
        // return before the new body began, and a Stop in that gap would find nothing running
        // and let the thread go on unowned past its object's end.
        win::resetEvent(startEvent_);
        thread_.emplace(CreateThread([this](const win::StopToken&) -> uint32_t {
            entry();
            return 0;
        }));
        threadId_ = thread_->id();
        return win::waitForSingleObject(startEvent_, kWaitMs) == win::WAIT_OBJECT_0;
    } catch (...) {
        return false;
    }
}

bool Thread::HasThread() const {
    std::lock_guard control(controlLock_);
    return thread_.has_value();
}

bool Thread::Stop() {
    try {
        std::lock_guard control(controlLock_);
        if (GetState() == kSuspended) Resume();
        if (GetState() != kRunning) return false;
        Signal(false);
        SetState(kStopping);
        return true;
    } catch (...) {
        return false;
    }
}

bool Thread::Suspend() {
    try {
        std::lock_guard control(controlLock_);
        if (!thread_ || thread_->finished()) return false;
        std::lock_guard lock(stateLock_);
        if (state_ == kSuspended) return false;
        state_ = kSuspended;
        return true;
    } catch (...) {
        return false;
    }
}

bool Thread::Resume() {
    try {
        std::lock_guard control(controlLock_);
        if (GetState() != kSuspended) return false;
        SetState(kRunning);
        return true;
    } catch (...) {
        return false;
    }
}

void Thread::StopAndWait() {
    Stop();
    // Waited for outside the control lock, which a body may take on its way out; only the
    // object's owner, about to destroy it, calls this, so the handle stays put meanwhile.
    win::Thread* running = nullptr;
    {
        std::lock_guard control(controlLock_);
        if (thread_) running = &*thread_;
    }
    if (running != nullptr) running->join();
    ReleaseHandle();
}

void Thread::ReleaseHandle() {
    try {
        std::lock_guard control(controlLock_);
        if (!thread_) return;
        if (GetState() == kStopping) thread_->join(kWaitMs);
        // A body that has ended but not yet returned finishes at once; any other thread is let
        // go to run on by itself, as closing its handle would.
        if (GetState() == kIdle)
            thread_->join();
        else if (!thread_->finished())
            thread_->stop(0);
        thread_.reset();
    } catch (...) {
        thread_.reset();
    }
}

}  // namespace brastle
