// ClockPump: keeps a manual clock moving at the pace of real time from its own thread, for its
// lifetime. For tests whose peers cannot be watched for idleness but need time to pass while
// frames travel (an address claim, the retry of a transfer); the long time-outs are still
// jumped by the test.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/clock.h"

namespace testsupport {

class ClockPump {
  public:
    explicit ClockPump(base::ManualClock& clock)
        : thread_([this, &clock] {
              auto last = std::chrono::steady_clock::now();
              while (!done_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  const auto now = std::chrono::steady_clock::now();
                  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
                  if (ms.count() > 0) {
                      clock.advance(uint64_t(ms.count()));
                      last += ms;
                  }
              }
          }) {}
    ~ClockPump() {
        done_ = true;
        thread_.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace testsupport
