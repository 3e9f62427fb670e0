// Test support: rows of the library's operation tables whose behaviour a test scripts, put in
// place of the real row for the object's lifetime. The parts above a table (sets, devices) then
// run without the protocol families or link machinery behind it.
//
// TestProtocolRow stands for a protocol family: each library request becomes one protocol
// request that completes, once the set is started, after a delay on the library's timers with
// the status the script gives (outcome); an abort completes every one still open with 87.
// TestLinkRow stands for a link protocol's machinery: it opens devices without a link (a link
// handle of its own), and gives each device a GenericDevice whose processes record the limit
// of pending replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "datalink/wnx.h"

namespace datalink::testing {

// What the script sees of a library request.
struct RequestInfo {
    WNX_TAG tag = nullptr;
    int32_t type = 0;     // 0 read, 1 write, 2 command, 3 monitor
    int32_t command = 0;  // the command number of a command
    WNX_DEVICE device = 0;
    int32_t instructionProtocol = 0;
    uint32_t start = 0;  // how often this protocol set has been started (1 the first time)
};

struct RequestOutcome {
    int32_t status = 0;
    uint32_t delayMs = 10;
    bool completes = true;  // false: it stays open until aborted
};

class TestProtocolRow {
  public:
    // Stands for instruction protocol `instruction`, carried by the link protocols of `linkMask`
    // (bit n: link protocol n).
    TestProtocolRow(int32_t instruction, uint32_t linkMask);
    ~TestProtocolRow();
    TestProtocolRow(const TestProtocolRow&) = delete;
    TestProtocolRow& operator=(const TestProtocolRow&) = delete;

    // How each request completes; by default with 0 after 10 ms.
    std::function<RequestOutcome(const RequestInfo&)> outcome;
    // What addRequest, prepare and abort answer.
    std::atomic<int32_t> addStatus{0};
    std::atomic<int32_t> prepareStatus{0};
    std::atomic<int32_t> abortStatus{0};

    std::atomic<uint32_t> creates{0};
    std::atomic<uint32_t> destroys{0};
    std::atomic<uint32_t> prepares{0};
    std::atomic<uint32_t> starts{0};
    std::atomic<uint32_t> aborts{0};
    std::atomic<uint32_t> optionChanges{0};
    std::atomic<uint32_t> lastOptions{0};

  private:
    int32_t instruction_;
    const void* previous_;
};

class TestLinkRow {
  public:
    explicit TestLinkRow(int32_t linkProtocol);
    ~TestLinkRow();
    TestLinkRow(const TestLinkRow&) = delete;
    TestLinkRow& operator=(const TestLinkRow&) = delete;

    // What openDeviceLink answers (0: a device link is made).
    std::atomic<int32_t> openStatus{0};
    // The address the link leaves in the options' local-address field (as a claim would).
    std::optional<uint8_t> claimedAddress;

    std::atomic<uint32_t> opens{0};
    std::atomic<uint32_t> closes{0};
    std::atomic<uint32_t> processesMade{0};
    std::atomic<uint32_t> processesDestroyed{0};
    std::atomic<uint32_t> pendingLimitCalls{0};
    std::atomic<uint32_t> lastPendingLimit{0};

  private:
    int32_t linkProtocol_;
    const void* previous_;
};

}  // namespace datalink::testing
