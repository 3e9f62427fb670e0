// A receiver of the sessions the ECU opens in the new protocol's transport. Eight of them per
// device and process wait with the process for an open frame whose session number is free;
// the one that takes it acknowledges every block in sequence and hands it to the streamed
// requests listening for it (the armed listeners that did not refuse the open). A listener
// may ask to wait: the block is held and the peer told to wait, then it is offered again.
// Blocks out of sequence get a negative acknowledge, the fourth in a row ends the session.
//
// States: 0 idle, 1 holding a block while a listener waits, 2 receiving, 3 ending, 4 aborting
// (the final status kept for the listeners), 5 aborted by the listeners. The receiver sends
// nothing itself: its frames go out through its slave request, whose transmission ends are
// reported back to it. Runs on the service pass.
#pragma once

#include <cstdint>
#include <vector>

#include "protocols/generic_request.h"
#include "protocols/newproto/transport_sessions.h"

namespace datalink {

class MfpT_SlaveRequest;

class MfpT_Receiver : public GenericRequest {
  public:
    static constexpr uint32_t kDefaultTransportTimeoutMs = 3000;

    MfpT_Receiver(GenericDevice* device, int32_t processIndex, MfpT_SessionTable* table);
    ~MfpT_Receiver() override;

    int16_t buildMessage() override { return 1; }
    int16_t expectsLongAnswer() const override { return 0; }
    int16_t hasTransmission() const override { return 0; }
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void onTimeout(int32_t status) override;
    void onParentDone(int32_t status) override;
    void arm() override;
    void finish(int32_t status) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return 0; }
    void appendMessage(uint8_t*&) override {}

    int32_t state() const { return state_; }
    uint8_t session() const { return session_; }
    uint32_t received() const { return received_; }
    uint32_t transportTimeout() const { return transportTimeout_; }

  private:
    int16_t takeOpen(const uint8_t* data, uint32_t length);
    void takeBlock(const uint8_t* data, uint16_t length, uint16_t block);
    void offerOpen();
    // Hands the block (or the status) to the listeners served: 3 none left, 1 one waits, 0.
    int32_t deliver(int32_t status, const uint8_t* data, uint32_t length);
    // Acknowledges, holds or aborts after a delivery of a block.
    void afterDelivery(int32_t result, const uint8_t* data, uint16_t length);
    void abort(uint8_t code, int32_t finalStatus, int32_t state = 4);
    void startTimer(uint32_t ms);
    // In states 3-5: the listeners are told the end, then the receiver waits for an open again.
    void endSession();
    void reset();

    MfpT_SessionTable* table_;
    MfpT_SlaveRequest* slave_ = nullptr;
    uint16_t expected_ = 1;
    uint8_t session_ = 0;
    int32_t state_ = 0;
    int32_t finalStatus_ = 0;
    uint8_t timeoutRetries_ = 0;
    uint8_t outOfSequence_ = 0;
    uint32_t received_ = 0;
    uint8_t openRecord_[20] = {};
    std::vector<uint8_t> held_;
    uint16_t heldLength_ = 0;
    uint32_t transportTimeout_ = kDefaultTransportTimeoutMs;
    uint32_t timerMs_ = 0;
};

}  // namespace datalink
