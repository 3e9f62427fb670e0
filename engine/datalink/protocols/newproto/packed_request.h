// NMfp_Packed_Request: on a J1708 link several reads, writes and commands go out as one
// message: 0x00, the content flags (0x80, plus 0x01 when a read and 0x02 when a write was
// offered), the sub-requests' messages one after the other, and a CRC-16 over all of it, high
// byte first. The ECU answers with the same frame; the answer's chunks are handed to the
// sub-requests, which read them as they would read their own answer, in whatever order the
// chunks come. The request part and the expected answer each stay within 996 bytes. A
// sub-request refused for restricted access goes on alone under the access state: the message
// no longer carries it, and one sent again is built without it.
//
// The packed request owns its sub-requests. Runs on the service pass or under the set lock.
#pragma once

#include <cstdint>

#include "protocols/newproto/nmfp_request.h"
#include "protocols/newproto/request_container.h"

namespace datalink {

class NMfp_Packed_Request : public NMfp_Request {
  public:
    NMfp_Packed_Request(GenericDevice* device, NMfp_SessionState* access, int32_t processIndex);
    ~NMfp_Packed_Request() override;

    enum class Packing { taken, full, refused };
    // Offers a sub-request: taken (now owned), full (it does not fit this message), or refused
    // with *status (it can never be packed: 59; no memory: 2).
    Packing packRequest(NMfp_Request* request, int32_t* status);

    int16_t buildMessage() override;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void resetTries() override;
    void queue(int16_t urgent) override;
    void finish(int32_t status) override;
    uint8_t messageHead() override { return 0; }
    uint8_t messageCode() override { return 0; }
    void appendMessage(uint8_t*&) override {}

    Container<NMfp_Request>& subRequests() { return subs_; }
    uint32_t requestBytes() const { return requestBytes_; }
    uint32_t answerBytes() const { return answerBytes_; }

  private:
    // The sub-requests the message carries: all but those the access state has taken over.
    template <class F>
    void forEachCarried(F f) {
        subs_.forEach([&](NMfp_Request* sub) {
            if (!sub->leftForAccess()) f(sub);
        });
    }
    uint32_t carriedCount();

    Container<NMfp_Request> subs_;
    uint32_t requestBytes_ = 0;
    uint32_t answerBytes_ = 0;
    uint8_t contentFlags_ = 0;
    uint32_t carried_ = 0;  // sub-requests in the message built last
    uint8_t* message_ = nullptr;
};

}  // namespace datalink
