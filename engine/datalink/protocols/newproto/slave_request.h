// The small request that sends one transport frame at a time for a streamed request or a
// receiver of the new ECU protocol. Each frame first withdraws the one before it; the end of
// every frame's transmission is reported to the owner (a dependent request) through
// onParentDone. An acknowledge that asks the peer to go on keeps the slave with the process, so
// that the process counts it as waiting for a long answer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "protocols/generic_request.h"

namespace datalink {

// Sends one transport frame at a time for its owner; never takes answers.
class MfpT_SlaveRequest : public GenericRequest {
  public:
    MfpT_SlaveRequest(GenericDevice* device, int32_t processIndex, uint32_t maxData);

    // The open of a session: 0x50 1 session, the request head, then the extra bytes (which the
    // library's own transfers leave empty).
    void sendOpen(uint8_t session, const uint8_t* head, uint16_t headLength, const uint8_t* extra,
                  uint16_t extraLength);
    void sendData(uint8_t session, uint16_t block, const uint8_t* data, uint16_t length);
    void sendEnd(uint8_t session);
    void sendAck(uint8_t session, int16_t carryOn);
    void sendWait(uint8_t session, uint16_t count);
    void sendNak(uint8_t session, uint8_t code, uint16_t block);
    void sendAbort(uint8_t session, uint8_t code, uint8_t kind);
    // Sends the current frame (again).
    void send();
    bool pending() const { return pending_ != 0; }

    void cancel(int32_t status) override;
    int16_t buildMessage() override { return 1; }
    int16_t offerMessage(const uint8_t*, uint16_t) override { return 0; }
    void onTransmitted(int32_t status) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return 0; }
    void appendMessage(uint8_t*&) override {}

  private:
    void frame(std::initializer_list<uint8_t> head, const uint8_t* data = nullptr,
               uint16_t length = 0, const uint8_t* extra = nullptr, uint16_t extraLength = 0);

    std::vector<uint8_t> frame_;
    int16_t pending_ = 0;
};

}  // namespace datalink
