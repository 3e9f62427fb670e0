// The protocol requests of the new ECU protocol: reads and writes of a named item, of an item
// at an offset, of a 4-byte value, of a variable-length item or at an absolute address
// (NMfp_DexReq and its read and write), commands (plain, broadcast 3 and 4, jump 21, selector
// command 22) and monitors that wait for a matching message from the ECU.
//
// A request's message: the code and head in the request's own 7-byte buffer, the length field,
// the write data (gathered from the caller buffers at build time), then the set's 10-byte
// access response, which goes out only in access modes 2 and 3. Answers: ACK, NAK (status
// 24 + code), wait (the timer is stretched by the announced seconds) or a data answer, each
// echoing the request's code and head; takeAnswer reads one such answer at a cursor, so a
// packed answer can be handed out chunk by chunk.
//
// Access modes: 0 never sends a response; 1 sends one only after the ECU asked for it (then 2
// for one transmission); 3 always, through the set's access state, which also decides whether
// a refusal (27, 50) is tried again.
//
// Requests hold no lock: they run on the service pass or under the set lock.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "protocols/generic_request.h"
#include "protocols/newproto/buffer_map.h"

namespace datalink {

class NMfp_SessionState;
struct INSTR_STRUCT;

class NMfp_Request : public GenericRequest {
  public:
    NMfp_Request(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                 uint32_t timeout, uint16_t retries, int32_t processIndex,
                 uint16_t bufferSize = 7);
    ~NMfp_Request() override;

    int16_t buildMessage() override;
    ChainPosition getMessage(uint32_t* length) override;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void queue(int16_t urgent) override;
    void onTransmitted(int32_t status) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    void arm() override;
    void finish(int32_t status) override;
    void resetTries() override;
    uint8_t messageHead() override { return messageCode(); }

    // One answer at the cursor: the bytes it took (the request finished, failed or waits
    // longer), 0 when it is not this request's.
    virtual uint32_t takeAnswer(const uint8_t* at, uint32_t remaining);
    virtual uint8_t messageCode() = 0;
    virtual void handleAnswerCode(const uint8_t* answer);
    // Sets longAnswer when the answer (a read of `length` bytes) exceeds a single frame.
    virtual void checkTransport(uint32_t length);
    // The length field and the data behind the head.
    virtual int16_t appendData() { return 1; }
    virtual int16_t storeAnswerData(const uint8_t*, uint32_t) { return 1; }
    // The length a read passes to checkTransport.
    virtual uint32_t answerDataLength() const { return 0; }

    int32_t accessMode() const { return accessMode_; }
    void setAccessMode(int32_t mode) { accessMode_ = mode; }
    uint32_t extendedTimeout() const { return extendedTimeout_; }
    NMfp_SessionState* accessState() const { return access_; }
    // Refused for restricted access, it went on under the access state, which sends it with its
    // access response from then on: a packed message it came in leaves it out. Until the next
    // run of its set.
    bool leftForAccess() const { return leftForAccess_; }
    ListNode*& accessNode() { return accessNode_; }
    Timer* timer() const { return timer_; }
    // Calls f on every attached library request.
    template <class F>
    void forEachInstr(F f) const {
        for (SListNode* n = instrs_; n && slistGet(n); n = slistNext(n))
            f(static_cast<INSTR_STRUCT*>(slistGet(n)));
    }

  protected:
    uint32_t extendedTimeout_ = 0;
    int32_t accessMode_;
    NMfp_SessionState* access_;
    ListNode* accessNode_ = nullptr;
    bool leftForAccess_ = false;
};

// A read or write of one item.
class NMfp_DexReq : public NMfp_Request {
  public:
    NMfp_DexReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                uint32_t offset, uint32_t length, const DataPosition& position);

    int16_t absorb(GenericRequest* other, uint32_t options) override;
    void appendMessage(uint8_t*& at) override;
    int16_t appendData() override;

    // The longest a merge may make the request.
    virtual uint32_t mergeLimit(uint32_t options) const;
    // The option bits the request always treats as set (merges it never does).
    virtual uint32_t mergeMask() const = 0;
    virtual bool isWrite() const = 0;

    uint32_t id() const { return id_; }
    uint32_t offset() const { return offset_; }
    uint32_t length() const { return length_; }
    bool longForm() const { return longForm_ != 0; }
    const DataPosition& position() const { return position_; }

  protected:
    void computeForm();

    DataPosition position_;
    uint32_t id_;
    uint32_t offset_;
    uint32_t length_;
    int16_t longForm_ = 0;
    uint8_t lengthBytes_[4] = {};
};

class NMfp_ReadReq : public NMfp_DexReq {
  public:
    NMfp_ReadReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                 uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                 uint32_t offset, uint32_t length, const DataPosition& position);

    uint8_t messageCode() override;
    int16_t storeAnswerData(const uint8_t* data, uint32_t length) override;
    uint32_t answerDataLength() const override { return length_; }
    void complete(int32_t status) override;
    uint32_t mergeMask() const override { return 0xFFF & ~uint32_t(0x031); }
    bool isWrite() const override { return false; }
    const DataPosition& dataPosition() const { return position_; }
};

class NMfp_WriteReq : public NMfp_DexReq {
  public:
    NMfp_WriteReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                  uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                  uint32_t offset, uint32_t length, const DataPosition& position,
                  uint32_t writeMethod);
    ~NMfp_WriteReq() override;

    uint8_t messageCode() override;
    int16_t appendData() override;
    uint32_t mergeMask() const override { return 0xFFF & ~uint32_t(0x041); }
    bool isWrite() const override { return true; }
    uint32_t writeMethod() const { return writeMethod_; }

  private:
    uint32_t writeMethod_;
    uint8_t* data_ = nullptr;
};

class NMfp_CmdReq : public NMfp_Request {
  public:
    NMfp_CmdReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                uint32_t timeout, uint16_t retries, int32_t processIndex, int32_t command,
                uint16_t bufferSize = 7);

    uint8_t messageCode() override { return mfpCommandCode(); }
    void appendMessage(uint8_t*&) override {}
    int16_t absorb(GenericRequest* other, uint32_t options) override;
    // Whether the other command does the same (same number and parameters).
    virtual bool sameCommand(const NMfp_CmdReq* other) const {
        return other->command_ == command_;
    }
    int32_t command() const { return command_; }

  protected:
    uint8_t mfpCommandCode() const;
    int32_t command_;
};

// Commands 3 and 4: two parameter bytes.
class NMfp_BcastCmdReq : public NMfp_CmdReq {
  public:
    NMfp_BcastCmdReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                     uint32_t timeout, uint16_t retries, int32_t processIndex, int32_t command,
                     uint8_t p1, uint8_t p2);
    void appendMessage(uint8_t*& at) override;
    bool sameCommand(const NMfp_CmdReq* other) const override;
    uint8_t p1() const { return p1_; }
    uint8_t p2() const { return p2_; }

  private:
    uint8_t p1_, p2_;
};

// Command 21: a 32-bit value.
class NMfp_JumpCmdReq : public NMfp_CmdReq {
  public:
    NMfp_JumpCmdReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                    uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t value);
    void appendMessage(uint8_t*& at) override;
    bool sameCommand(const NMfp_CmdReq* other) const override;

  private:
    uint32_t value_;
};

// Command 22: a selector (252 a counted list of 16-bit values, 253 two values, 254 none);
// another selector makes the request invalid.
class NMfp_EBMCmdReq : public NMfp_CmdReq {
  public:
    NMfp_EBMCmdReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                   uint32_t timeout, uint16_t retries, int32_t processIndex, uint8_t selector,
                   const uint8_t* data);
    void appendMessage(uint8_t*& at) override;
    bool sameCommand(const NMfp_CmdReq* other) const override;

    static uint16_t bufferFor(uint8_t selector, const uint8_t* data);

  private:
    uint8_t selector_;
    uint8_t count_ = 0;
    uint16_t values_[8] = {};
};

// Sends nothing: waits for a message from the ECU that matches the monitor's filter and
// decodes it into the caller's buffer (one-shot).
class NMfp_MonitorRequest : public GenericRequest {
  public:
    NMfp_MonitorRequest(GenericDevice* device, uint32_t timeout, uint16_t retries,
                        int32_t processIndex, const WNX_MON_PARAMS& params, uint8_t* buffer,
                        uint32_t* length);

    int16_t buildMessage() override { return 1; }
    int16_t expectsLongAnswer() const override { return 0; }
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void queue(int16_t urgent) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    int16_t hasTransmission() const override { return 0; }
    uint8_t messageHead() override { return 0; }
    void appendMessage(uint8_t*&) override {}

  protected:
    WNX_MON_PARAMS params_;
    uint8_t* caller_;
    uint32_t* returned_;
};

// The decoded-message record of a message (code first): 19 bytes of head in host order, then
// the data when `data` limits are given (minLength..maxLength) and the message carries data.
// False when the message does not decode, or its data do not fit the limits.
struct DecodedMessage {
    uint8_t source = 0;
    uint32_t direction = 0;
    uint32_t kind = 0;
    uint16_t name = 0;
    uint32_t offset = 0;  // or the address
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
};
bool decodeMessage(const uint8_t* message, uint32_t length, DecodedMessage* out);
bool monitorMatches(const DecodedMessage& message, const WNX_MON_PARAMS& params);
// Writes the 19-byte record (and the data) at `out`.
void writeDecoded(const DecodedMessage& message, uint8_t* out, bool withData);
// Reads a record's head back (no data).
DecodedMessage readDecoded(const uint8_t* record);

}  // namespace datalink
