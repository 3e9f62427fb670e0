// A callback held until the test lets it go: the callback's thread says it is in and waits, so
// that a test acts while a delivery or a completion is under way, by handshake, not by timing.
#pragma once

#include <condition_variable>
#include <mutex>

namespace brastle::testing {

class Hold {
  public:
    void enterAndWait() {
        std::unique_lock lock(lock_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    bool entered() {
        std::lock_guard guard(lock_);
        return entered_;
    }
    void waitEntered() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false, released_ = false;
};

}  // namespace brastle::testing
