// NMfp_SessionState: the restricted access of one protocol set. The ECU refuses restricted data
// and commands (NAK 3: status 27, NAK 26: status 50) unless the request carries a 10-byte
// access response, computed from the ECU's 4-byte seed (a read of name 4), the first six bytes
// of the device password and one of two access keys (application code or boot loader).
//
// The state serves one restricted request at a time, in the order they came (the pending
// list): it reads a fresh seed (or reuses one younger than 4000 ms when the set allows),
// computes the response and sends the served request first in its process with the response
// behind it. A request refused again is tried again, with the application key twice more and
// then the boot key twice, and then finishes with the refusal. Every request of the set is
// registered here (the registered list) and moves to the pending list while it waits.
//
// Lives as long as its set; runs on the service pass or under the set lock, locks nothing.
#pragma once

#include <cstdint>

#include "datalink/access_key.h"
#include "datalink/mfp_codes.h"
#include "kernel/list.h"
#include "protocols/message_chain.h"
#include "protocols/newproto/nmfp_request.h"

namespace datalink {

class NMfp_SessionState;

// The seed read: name 4, offset 0, 4 bytes, access mode 0; its end goes to the state, never to
// a library request.
class NMfp_RacReq : public NMfp_ReadReq {
  public:
    NMfp_RacReq(GenericDevice* device, int32_t processIndex, const DataPosition& position,
                NMfp_SessionState* owner);
    void finish(int32_t status) override;
    void setTiming(uint32_t timeout, uint16_t retries);

  private:
    NMfp_SessionState* owner_;
};

class NMfp_SessionState {
  public:
    // The password's first six bytes are copied (none: zeros).
    NMfp_SessionState(GenericDevice* device, const char* password, int32_t processIndex,
                      const mfp::AccessKeys& keys);
    ~NMfp_SessionState();
    NMfp_SessionState(const NMfp_SessionState&) = delete;
    NMfp_SessionState& operator=(const NMfp_SessionState&) = delete;

    int16_t isValid() const { return valid_; }
    void setReuse(int16_t reuse) { reuse_ = reuse; }
    uint8_t* response() { return response_; }

    // A request of the set comes and goes; false without memory.
    bool registerRequest(NMfp_Request* request);
    void unregisterRequest(NMfp_Request* request);
    // Instead of the process queue: waits its turn for an access response.
    void queueForAccess(NMfp_Request* request);
    // Before a request finishes: true when it is to be tried again (refused 27 or 50 and
    // attempts left); 29 and 48 choose the key of the next attempts.
    bool checkFinish(NMfp_Request* request, int32_t status);
    // The request really finishes: the next waiting one is served.
    void leave(NMfp_Request* request);
    // The seed read ended.
    void onSeed(int32_t status);
    // Stops the seed read and finishes every waiting request with the status (an abort).
    void failAll(int32_t status);

    bool usesBootKey() const { return key_ == keys_.boot.data(); }
    NMfp_RacReq* seedRead() const { return seedRead_; }

  private:
    NMfp_Request* firstPending() const;
    void requestAccess(bool resetAttempts);

    uint8_t password_[mfp::kPasswordBytes] = {};
    uint32_t computedAt_;
    int16_t reuse_ = 1;
    mfp::AccessKeys keys_;
    const uint8_t* key_;
    ListNode* pending_ = nullptr;
    ListNode* registered_ = nullptr;
    uint8_t response_[mfp::kAccessResponseBytes] = {};
    uint8_t seed_[mfp::kSeedBytes] = {};
    MessageChain seedChain_;
    NMfp_RacReq* seedRead_ = nullptr;
    uint8_t attempts_ = 0;
    int16_t valid_ = 0;
    int16_t enabled_ = 1;
};

}  // namespace datalink
