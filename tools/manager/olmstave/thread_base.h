// CThreadBase: a worker thread the manager creates suspended, gives a priority and starts, then
// waits for. The thread runs the object's Run(); a derived class must call Destroy() in its
// own destructor, so that the thread has ended before the object it runs goes.
//
// Priority codes (the manager's own numbering): 1 lowest; 2, 3 below normal; 4 to 7 normal;
// 8, 9 above normal; 10 highest; 253 one step below the caller's priority, 255 one step above;
// any other code (254, the initial one, among them) the caller's priority. Priorities are hints
// (win/thread.h); a thread is never ended by force.
#pragma once

#include <cstdint>

#include "win/thread.h"

namespace olmstave {

inline constexpr int32_t kThreadFailed = 71;
inline constexpr int32_t kCallerPriorityCode = 254;

// The priority a code gives a thread started by a caller of `caller` priority.
win::ThreadPriority priorityOfCode(int32_t code, win::ThreadPriority caller);

class CThreadBase {
  public:
    CThreadBase() = default;
    virtual ~CThreadBase();
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // Creates the thread suspended with the code's priority: 0, also when a thread that has
    // not ended exists already (no second one is made); 71 when it cannot be created.
    virtual int32_t Create(int32_t priorityCode);
    // Creates the thread when needed and lets it run: 0, or 71.
    virtual int32_t Start(int32_t priorityCode);
    // The thread's work; its result is the thread's exit code.
    virtual uint32_t Run() = 0;

    // 1 when there is no thread or it has ended; 0 when `ms` passed first.
    int32_t Wait(uint32_t ms);
    // Waits for the thread without limit and forgets it.
    void Destroy();

    uint32_t lastError() const { return lastError_; }
    uint32_t threadId() const { return thread_.valid() ? thread_.id() : 0; }
    bool suspended() const { return suspended_; }

  private:
    win::Thread thread_;
    int32_t priorityCode_ = kCallerPriorityCode;
    bool suspended_ = true;
    uint32_t lastError_ = 0;
};

}  // namespace olmstave
