// Test support: adapters on a bus in memory (outside/loopbus) in place of an adapter row of the
// library (row 3, the driverless one, unless told otherwise), for the object's lifetime. Every
// adapter connection (one per port) is one node of the bus; the frames its link sends reach
// the other nodes' receivers at once and every send completes at once. A test injects frames
// as another node, reads the record of every frame, scripts busy answers and the adapter's own
// address claim, and chooses the link capabilities each client reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "loopbus/bus.h"

namespace datalink::testing {

// What a client of the row reports as its link capabilities.
struct LoopCapabilities {
    uint16_t linkOption = 0;
    uint16_t adapterTxTransport = 0;
    uint16_t adapterRxTransport = 0;
    uint16_t pacedQueue1 = 0;
    uint16_t pacedQueue2 = 0;
    uint8_t ctsPacketLimit = 0;
};

class LoopbusRow {
  public:
    explicit LoopbusRow(loopbus::Bus& bus, int32_t adapterType = 3);
    ~LoopbusRow();
    LoopbusRow(const LoopbusRow&) = delete;
    LoopbusRow& operator=(const LoopbusRow&) = delete;

    // For clients opened from now on, by link protocol (J1939 0, J1708 2, USB 8).
    void setCapabilities(int32_t linkProtocol, const LoopCapabilities& capabilities);
    // The next `count` sends answer "busy" (117) and leave nothing on the bus.
    std::atomic<uint32_t> busyAnswers{0};
    // Sends answer this status (0: sent); nothing reaches the bus otherwise.
    std::atomic<int32_t> sendStatus{0};
    // Sends stay pending until the test completes them (completeOldest), as an adapter that
    // confirms later; otherwise every send completes at once.
    std::atomic<bool> deferCompletions{false};
    // Sends complete at once and the adapter still calls their completion back later, as the
    // RP1210A driver's completion event does; completeOldest delivers that call.
    std::atomic<bool> lateCompletionCalls{false};
    // A closing client first makes the completion calls it still owes, as a driver whose event
    // is dispatching when its client closes; otherwise they are dropped.
    std::atomic<bool> completeOwedOnClose{false};
    // Completes the oldest pending send with `status`; false when none is pending.
    bool completeOldest(int32_t status);
    size_t pendingCount() const;
    // The source address that adapters owning their address (link option 1) report.
    std::atomic<uint8_t> adapterAddress{0x80};

    // Reports an address event of the adapter (code, address) to every J1939 client.
    void adapterEvent(int32_t code, uint8_t address);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace datalink::testing
