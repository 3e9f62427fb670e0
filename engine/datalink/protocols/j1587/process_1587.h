// The J1587 process of a J1708 device: short messages (below 21 bytes) go through the shared
// J1708 transmitter, longer ones as multi-section parameters through the device's own
// multi-section transmitter, one at a time. Sent requests wait in `waiting`, where every
// received message (also a put-together multi-section one) is offered to each of them, so
// several requests may wait for answers at once and be answered in any order.
//
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include "protocols/j1587/j1587_multi_section.h"
#include "protocols/j1708_process.h"

namespace datalink {

// Messages of this length and more are sent as multi-section parameters.
inline constexpr uint16_t kJ1587MultiSectionFrom = 21;

class Process1587 : public Process1708 {
  public:
    // The transceivers stay their owners'.
    Process1587(J1708Transmitter* transmitter, J1708Receiver* receiver,
                J1587MMTransmitter* mmTransmitter, J1587MMReceiver* mmReceiver);
    ~Process1587() override;

    void withdraw(GenericRequest* request, int16_t keepRunning) override;
    int16_t getStatus() override { return Process1708::getStatus() && mmValid_ ? 1 : 0; }
    void enqueue(GenericRequest* request) override;
    void enqueueFirst(GenericRequest* request) override;
    void abortAll(int32_t status) override;
    void service() override;
    void onReceive(const uint8_t* data, uint16_t length, int32_t status) override;
    void onTransmitDone(int32_t status) override;
    void resumeTransmitter() override;
    uint16_t freeTransmitPlaces() override { return 0; }
    void sendPass() override;
    void sendQueue() override;

  private:
    void place(GenericRequest* request, bool first);
    bool startedOnBoth() const;
    void onLongDone(int32_t status);
    void refill();
    static void longDoneHandler(GenericProcess* process, int32_t status);

    J1587MMTransmitter* mmTransmitter_;
    J1587MMReceiver* mmReceiver_;
    ListNode* waiting_ = nullptr;
    ListNode* longQueue_ = nullptr;
    ListNode* mmCurrent_ = nullptr;
    uint16_t mmCredits_ = 0;
    int16_t mmValid_ = 0;
};

}  // namespace datalink
