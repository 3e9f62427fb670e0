// Test support: turns a hang into a failure. A scope that has not ended within its limit prints
// what it was doing (the soak's seed, say) and ends the process, so that a lock-order fault
// shows as a failed row instead of a run that never ends. The limit bounds a hang only: nothing
// a test checks depends on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace datalink::tests {

class Watchdog {
  public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : what_(std::move(what)), thread_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        endedSignal_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (endedSignal_.wait_for(lock, limit, [this] { return ended_; })) return;
        std::fprintf(stderr, "\nHANG: %s did not end within %lld s\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace datalink::tests
