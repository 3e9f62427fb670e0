// The J1587 transport process of a J1708 device: every message of its requests travels as one
// transport transfer to the ECU's MID, one request at a time (the next goes when the first was
// withdrawn); the transfers the ECU sends back are offered to the sent requests and to the
// listeners. While the ECU's transfer is under way the process is busy, so waiting requests
// stretch their timeouts.
//
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include "protocols/j1587/j1587_transport.h"
#include "protocols/j1708_process.h"

namespace datalink {

class Process1587Tp : public Process1708 {
  public:
    // The transmitter and the receiver stay their owner's.
    Process1587Tp(J1587TPTransmitter* transmitter, J1587TPReceiver* receiver);
    ~Process1587Tp() override;

    void withdraw(GenericRequest* request, int16_t keepRunning) override;
    int16_t getStatus() override { return Process1708::getStatus() && listening_ ? 1 : 0; }
    void enqueue(GenericRequest* request) override;
    void enqueueFirst(GenericRequest* request) override;
    void abortAll(int32_t status) override;
    int16_t isBusy() override { return receiver_->isBusy(); }
    void onReceive(const uint8_t* data, uint16_t length, int32_t status) override;
    void onTransmitDone(int32_t status) override;

  private:
    void place(GenericRequest* request, bool first);
    void refill();

    // Listen-only requests and those whose transfer went out.
    ListNode* listening_ = nullptr;
};

}  // namespace datalink
