// The six J1587 requests a J1587 set builds, one per library request:
//   J1587ReadRequest         parameter 128 per PID asked; the PIDs in any message of the node
//   J1587GlobalReadRequest   parameter 0 to all nodes; the PID of every node until its timeout
//   J1587SpecialReadRequest  parameter 195 (description text, or clearing the occurrence
//                            count); answered in parameter 196
//   J1587CommandRequest      parameter 195 with a diagnostic code; answered in parameter 196
//   J1587MonitorRequest      sends nothing; the first matching PID of a matching node
//   J1587BroadcastRequest    the parameters with their data; no answer
//
// A received message is taken only when its parameters end exactly at its end. A value goes to
// its caller's buffer without its count byte (and, for parameter 196, without code and
// control); one longer than the buffer ends the request with 1 and reports the length it has.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "protocols/j1587/j1587_base_request.h"

namespace datalink {

class J1587ReadRequest : public J1587BaseRequest {
  public:
    J1587ReadRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid, uint8_t destMid,
                     uint16_t pid, uint8_t* buffer, uint16_t size, uint32_t timeout,
                     uint16_t retries);

    uint16_t requestLength() const override;
    int16_t hasTransmission() const override { return (flags_ & kRequestConfirmPending) ? 1 : 0; }
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    // Also writes each entry's received length to its library request.
    void finish(int32_t status) override;
    void appendMessage(uint8_t*& at) override;

    // Whether the parameter at `at` (of `length` bytes, identifier included) is the answer.
    virtual bool acceptParameter(const uint8_t*, uint16_t) const { return true; }
    // Steps over what precedes the value in the parameter.
    virtual void skipPrefix(const uint8_t*&, uint16_t&) const {}

  protected:
    uint8_t midMask_ = 0xFF;
    uint16_t pidMask_ = 0xFFFF;
};

class J1587GlobalReadRequest : public J1587ReadRequest {
  public:
    J1587GlobalReadRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid, uint16_t pid,
                           uint8_t* buffer, uint16_t size, uint32_t timeout, uint16_t retries);

    uint16_t requestLength() const override;
    void arm() override;
    // Collects MID, page byte and parameter of every node; never takes a message.
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void onTimeout(int32_t status) override;
    void appendMessage(uint8_t*& at) override;

  private:
    uint8_t* cursor_ = nullptr;
};

class J1587SpecialReadRequest : public J1587ReadRequest {
  public:
    // Type 1 reads the description text, type 2 clears the occurrence count; another type
    // leaves the request invalid.
    J1587SpecialReadRequest(INSTR_STRUCT* instr, GenericDevice* device, uint32_t type,
                            uint8_t ownMid, uint8_t destMid, uint16_t pid, uint8_t* buffer,
                            uint16_t size, uint32_t timeout, uint16_t retries);

    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void appendMessage(uint8_t*& at) override;
    bool acceptParameter(const uint8_t* at, uint16_t length) const override;
    void skipPrefix(const uint8_t*& value, uint16_t& length) const override;

  private:
    uint8_t kind_ = 0;
};

class J1587CommandRequest : public J1587ReadRequest {
  public:
    J1587CommandRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid, uint8_t destMid,
                        uint16_t code, uint32_t timeout, uint16_t retries);

    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void appendMessage(uint8_t*& at) override;
    bool acceptParameter(const uint8_t* at, uint16_t length) const override;

  private:
    uint8_t scratch_[256] = {};  // the answer's data, not kept
};

class J1587MonitorRequest : public J1587ReadRequest {
  public:
    J1587MonitorRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t destMid,
                        uint8_t midMask, uint16_t pid, uint16_t pidMask, uint8_t* buffer,
                        uint16_t size, uint32_t timeout, uint16_t retries);

    int16_t hasTransmission() const override { return 0; }
    // Starts the wait when it is not running, then queues.
    void queue(int16_t urgent) override;
    void onTransmitted(int32_t) override {}
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void appendMessage(uint8_t*&) override {}
    uint16_t initialFlags() const override { return kRequestAnswerPending; }
};

class J1587BroadcastRequest : public J1587BaseRequest {
  public:
    J1587BroadcastRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid, uint16_t pid,
                          const uint8_t* data, uint16_t length, uint32_t timeout, uint16_t retries);

    void cancel(int32_t status) override;
    int16_t offerMessage(const uint8_t*, uint16_t) override { return 0; }
    int16_t hasTransmission() const override { return (flags_ & kRequestConfirmPending) ? 1 : 0; }
    void onTransmitted(int32_t status) override;
    void appendMessage(uint8_t*& at) override;
    uint16_t requestLength() const override;
    bool sameParameter(const Parameter& a, const Parameter& b) const override;
    uint16_t initialFlags() const override { return kRequestUnsent | kRequestConfirmPending; }
    // A parameter that takes the rest of the message shares it with no other.
    bool joinsOthers() const override;
};

}  // namespace datalink
