// What the client and its reader thread share: traces, the administration error, the receive
// queue, the reader's flags and the hardware status. Held by shared_ptr, so a reader that has
// to be abandoned at disconnect still owns everything it touches.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "admin_error.h"
#include "receive_queue.h"
#include "traces.h"

namespace kestrum {

// RP1210HardwareStatus: byte 0 is 4 while not connected and 5 while connected, byte 1 is 0 and 1.
class HardwareStatus {
  public:
    static constexpr size_t kSize = 16;
    HardwareStatus() { set(false); }
    void set(bool connected) {
        std::lock_guard guard(lock_);
        bytes_.fill(0);
        bytes_[0] = connected ? 5 : 4;
        bytes_[1] = connected ? 1 : 0;
    }
    std::array<uint8_t, kSize> bytes() const {
        std::lock_guard guard(lock_);
        return bytes_;
    }

  private:
    mutable std::mutex lock_;
    std::array<uint8_t, kSize> bytes_{};
};

struct ClientCore {
    ClientCore() : adminError(traces) {}

    Traces traces;
    AdminError adminError;
    ReceiveQueue queue;
    HardwareStatus hardwareStatus;
    std::atomic<bool> connected{false};
    std::atomic<bool> run{false};         // the reader may go on
    std::atomic<bool> readerEnded{true};  // no reader thread runs
    std::atomic<bool> readerStarted{false};
};

}  // namespace kestrum
