// tvlServiceThread: delivers a configuration's queued events every 100 ms of the clock until
// it is asked to stop. A stop request is seen between passes, so stopping waits at most for
// the pass under way.
#pragma once

#include <atomic>
#include <cstdint>

#include "commlib/thread.h"

class tvlConfig;

class tvlServiceThread : public tvlThread {
  public:
    static constexpr uint32_t kPassIntervalMs = 100;

    explicit tvlServiceThread(tvlConfig* config) : config_(config) {}
    ~tvlServiceThread() override { stop(); }

    // The id of the thread while run executes, else 0.
    uint32_t runningThread() const { return runningThread_.load(); }

  protected:
    void run() override;

  private:
    tvlConfig* config_;
    std::atomic<uint32_t> runningThread_{0};
};
