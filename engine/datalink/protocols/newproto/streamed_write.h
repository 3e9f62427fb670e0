// The streamed write of the new ECU protocol: a write whose data come from the caller's data
// provider block by block, in a transport session. It sends an open frame with the write's
// head, then one data block after each acknowledge (the provider may ask to wait, end or
// abort), then the end of data, and finally waits for the ECU's ordinary answer to the write.
// Every transport frame after the open goes out through the write's slave request, whose
// transmission reports back to the write.
//
// States: 0 idle, 1 open sent, 2 block sent, 3 wait sent, 4 end sent, 5 aborting, 6 aborted by
// the provider, 7 waiting for the final answer. Runs on the service pass or under the set lock.
#pragma once

#include <cstdint>
#include <vector>

#include "protocols/generic_request.h"
#include "protocols/newproto/nmfp_request.h"
#include "protocols/newproto/slave_request.h"
#include "protocols/newproto/transport_sessions.h"

namespace datalink {

class MfpT_WriteReq : public NMfp_WriteReq {
  public:
    MfpT_WriteReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                  uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                  uint32_t offset, const DataPosition& position, uint32_t writeMethod,
                  MfpT_SessionRegistry* registry);
    ~MfpT_WriteReq() override;

    int16_t buildMessage() override;
    void queue(int16_t urgent) override;
    void markSent() override;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void onTimeout(int32_t status) override;
    void onParentDone(int32_t status) override;
    void arm() override;
    void finish(int32_t status) override;
    void resetTries() override;
    uint32_t mergeMask() const override { return 0xFFF; }

    int32_t state() const { return state_; }
    uint8_t session() const { return session_; }

  private:
    void handleFrame(const MfpT_BlockState& frame);
    void nextBlock();
    void abort(uint8_t code, int32_t finalStatus, int32_t state = 5);
    // Asks every attached library request's provider; tells them all `status` when non-zero.
    int32_t askProviders(int32_t status, const uint8_t** data, uint32_t* length);
    void sendSlave();
    void resetTransfer(bool freeSession);
    uint32_t maxBlock() const;

    uint8_t session_ = 0;
    int32_t state_ = 0;
    int32_t finalStatus_ = 0;
    uint8_t block_ = 0;
    uint8_t resends_ = 0;
    uint32_t requestTimeout_ = 0;
    std::vector<uint8_t> open_;
    MfpT_SlaveRequest* slave_ = nullptr;
    MfpT_SessionRegistry* registry_;
};

}  // namespace datalink
