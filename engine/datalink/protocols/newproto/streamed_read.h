// Streamed reads and monitors of the new ECU protocol: the data come through a transport
// session that the ECU opens, and go block by block to the caller's callback. Each request has
// a listener in its device's session table, armed while the request waits: a receiver offers
// it every open, and the request takes the one for its item (a read) or that matches its
// filter (a monitor). The caller's buffer gets the open's 19-byte decoded-message record
// (reported as 20 bytes); the blocks go to the callback only. A read answered by an ordinary
// answer stores the data as any read does.
//
// Runs on the service pass or under the set lock.
#pragma once

#include <cstdint>

#include "protocols/newproto/nmfp_request.h"
#include "protocols/newproto/transport_sessions.h"

namespace datalink {

// What a streamed read and a streamed monitor share: their listener in the session table, and
// whether they took a session (active) with how much has come through it.
class MfpT_Stream {
  public:
    MfpT_Stream(MfpT_SessionRegistry* registry, GenericRequest* request,
                MfpT_ListenerCallback callback);
    ~MfpT_Stream();
    MfpT_Stream(const MfpT_Stream&) = delete;
    MfpT_Stream& operator=(const MfpT_Stream&) = delete;

    bool valid() const { return listener_ != nullptr; }
    void arm();
    // Also ends the part in a session.
    void disarm();
    void setTimeout(uint32_t ms);
    MfpT_Listener* listener() const { return listener_; }

    bool active = false;
    uint32_t received = 0;

  private:
    MfpT_SessionRegistry* registry_;
    MfpT_Listener* listener_ = nullptr;
};

class MfpT_ReadReq : public NMfp_ReadReq {
  public:
    MfpT_ReadReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                 uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                 uint32_t offset, uint32_t length, const DataPosition& position,
                 MfpT_SessionRegistry* registry);

    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    int16_t storeAnswerData(const uint8_t* data, uint32_t length) override;
    void queue(int16_t urgent) override;
    void arm() override;
    void finish(int32_t status) override;
    void resetTries() override;
    // Merging would mix two callers' streams.
    uint32_t mergeMask() const override { return 0xFFF; }

  private:
    static int32_t listen(int32_t status, GenericRequest* request, uint32_t, uint8_t session,
                          const uint8_t* data, uint32_t length);
    bool wants(const uint8_t* record) const;

    MfpT_Stream stream_;
};

class MfpT_MonitorRequest : public NMfp_MonitorRequest {
  public:
    MfpT_MonitorRequest(GenericDevice* device, uint32_t timeout, uint16_t retries,
                        int32_t processIndex, const WNX_MON_PARAMS& params, uint8_t* buffer,
                        uint32_t* length, MfpT_SessionRegistry* registry);

    void queue(int16_t urgent) override;
    void arm() override;
    void finish(int32_t status) override;
    void resetTries() override;

  private:
    static int32_t listen(int32_t status, GenericRequest* request, uint32_t, uint8_t session,
                          const uint8_t* data, uint32_t length);

    MfpT_Stream stream_;
};

}  // namespace datalink
