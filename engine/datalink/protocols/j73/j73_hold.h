// The hold that keeps a J1939-73 stop in force: while any stop record stands, the DM13 hold
// signal goes to all nodes 4000 ms after the stop was acknowledged and then 4000 ms after each
// confirmed hold message. Start commands clear the records' fields; when no record is left the
// cycle stops.
//
// The hold ends, and forgets every record without telling anyone, when a hold message is
// confirmed more than 8000 ms after the previous confirmation (or the hold's start): the nodes
// have resumed broadcasting by then; or when its sending fails (22 or 117) three times in a
// row, retried 250 ms (plus 55) apart; or on any other cancel. Tick differences are unsigned, so
// the tick counter's wrap does no harm.
//
// One hold request per J1939-73 set, made with its first command and kept for the set's life.
// It runs on the device's process entry 7 under the kernel lock (timer, confirmation, cancel).
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "protocols/j73/dm13.h"

namespace datalink {

// What one stop command (or several merged) stopped: a copy of its command data block and the
// node it was addressed to. Owns the records behind it.
class J73Suspension {
  public:
    J73Suspension(const uint8_t* commandData, uint8_t address);
    ~J73Suspension();
    J73Suspension(const J73Suspension&) = delete;
    J73Suspension& operator=(const J73Suspension&) = delete;

    // No selection bit 0-8 set.
    bool isEmpty() const { return (selection() & kDm13SelectionBits) == 0; }
    uint32_t selection() const { return j73Selection(data_); }
    uint16_t allNodes() const { return j73AllNodes(data_); }
    // Sets (value 1) or clears (0) the command's selection bits 0-8 in this record.
    void setSelection(const uint8_t* commandData, int value);
    J73Suspension* next() const { return next_; }
    void setNext(J73Suspension* next) { next_ = next; }
    uint8_t address() const { return address_; }

  private:
    uint8_t data_[kJ73CommandDataBytes];
    uint8_t address_;
    J73Suspension* next_ = nullptr;
};

inline constexpr uint32_t kHoldPeriodMs = 4000;
inline constexpr uint32_t kHoldLapseMs = 8000;
inline constexpr uint32_t kHoldRetryMs = 250;
inline constexpr uint32_t kHoldFailureLimit = 3;

class J73HoldRequest : public Dm13Request {
  public:
    J73HoldRequest(GenericDevice* device, int32_t processIndex);
    ~J73HoldRequest() override;

    void cancel(int32_t status) override;
    int16_t offerMessage(const uint8_t*, uint16_t) override { return 0; }
    void onTransmitted(int32_t status) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    void arm() override;
    void onTimeout(int32_t status) override;
    void appendMessage(uint8_t*& at) override;

    // A command finished with 0: a stop adds or merges its record and starts the cycle, a start
    // clears its fields and stops the cycle when no record is left. 0, or 2 when a record
    // could not be made.
    wnxStatus noteCommand(const uint8_t* commandData, int32_t command, uint8_t address);
    wnxStatus addSuspension(const uint8_t* commandData, uint8_t address);
    void startHold();
    void stopHold();
    void dropEmpty();

    int16_t holdActive() const { return holdActive_; }
    int16_t running() const { return running_; }
    const J73Suspension* suspensions() const { return suspensions_; }

  private:
    void forget();

    int16_t running_ = 0;
    int16_t holdActive_ = 0;
    J73Suspension* suspensions_ = nullptr;
    uint32_t failures_ = 0;
    uint32_t lastSent_ = 0;
};

}  // namespace datalink
