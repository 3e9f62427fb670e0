// The old protocol's commands. A plain command is head 4 and the command byte (commands 7 and 10
// go as head 3 with an empty access response); a restricted command is head 3, the 10-byte
// access response computed from a fresh seed, and the command byte. Both are answered by a
// status answer ('d' done, 'u' refused, 't' checksum error at the ECU).
//
// A restricted command runs as the dependent of a seed read (its `seedSource`), or of a data
// write that must go again before every attempt (`dataRequest`). A refusal or a lost answer
// starts a new attempt with a fresh seed, up to four, switching the key table after the second;
// a checksum error reads a new seed until the command's tries are used up.
//
// Requests hold no lock: they run inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>

#include "protocols/generic_request.h"

namespace datalink {

class OldMfpAccessState;

class OCmdRequest : public GenericRequest {
  public:
    OCmdRequest(GenericDevice* device, int32_t command, uint8_t commandByte, uint32_t timeout,
                uint16_t retries);

    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    int16_t absorb(GenericRequest* other, uint32_t options) override;
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override;
    void appendMessage(uint8_t*& at) override;

    int32_t command() const { return command_; }

  protected:
    int32_t command_;
    uint8_t commandByte_;
};

class ORestCmdRequest : public OCmdRequest {
  public:
    ORestCmdRequest(GenericDevice* device, int32_t command, uint8_t commandByte,
                    OldMfpAccessState* access, uint32_t timeout, uint16_t retries, int16_t wide,
                    GenericRequest* dataRequest);

    void cancel(int32_t status) override;
    void takeParentData(const uint8_t* data, uint16_t length, GenericRequest* parent) override;
    void onTimeout(int32_t status) override;
    void finish(int32_t status) override;
    uint8_t messageHead() override;
    void appendMessage(uint8_t*& at) override;

    int16_t isWide() const { return wide_; }
    int32_t attempts() const { return attempts_; }

  private:
    // Runs the request that leads to the next attempt; false when there is none.
    bool runAgain(GenericRequest* request);

    int16_t aborting_ = 0;
    OldMfpAccessState* access_;
    int32_t attempts_ = 0;
    int16_t wide_;
    GenericRequest* seedSource_ = nullptr;
    GenericRequest* dataRequest_;
};

}  // namespace datalink
