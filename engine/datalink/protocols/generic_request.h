// The base of every protocol request: one message to send on a link and, usually, one answer to
// wait for. A protocol set builds requests from the library requests of a set and attaches
// those to them; the request is queued on its device's process (the entry of its processIndex),
// which sends the message and offers it received messages. The request owns its answer timer,
// the retries (plus up to three re-sends after bad checksums), the stretching of a wait while
// the process is busy, and the report of its status to its library requests and dependents.
//
// Flags: 0x1 not yet handed to the link, 0x2 transmit confirmation outstanding, 0x4 answer
// outstanding. A try: queue (0x7) -> sent (markSent, 0x6) -> confirmed (onTransmitted, the
// timer runs, 0x4) -> an answer (finish or retryOrFail) or the timer (onTimeout).
//
// Requests hold no lock: they run inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>

#include "kernel/list.h"
#include "kernel/timer.h"
#include "protocols/message_chain.h"

namespace datalink {

class GenericDevice;
class GenericProcess;
struct INSTR_STRUCT;

inline constexpr uint16_t kRequestUnsent = 0x1;
inline constexpr uint16_t kRequestConfirmPending = 0x2;
inline constexpr uint16_t kRequestAnswerPending = 0x4;
// A busy process stretches a wait to this long (four restarts of a 1000 ms wait) before the
// try counts.
inline constexpr uint32_t kBusyWaitLimitMs = 5000;
inline constexpr uint16_t kMaxChecksumResends = 3;

class GenericRequest {
  public:
    GenericRequest(GenericDevice* device, uint32_t timeout, uint16_t retries, uint16_t bufferSize,
                   int32_t processIndex);
    virtual ~GenericRequest();
    GenericRequest(const GenericRequest&) = delete;
    GenericRequest& operator=(const GenericRequest&) = delete;

    // Ends the request at once with the status.
    virtual void cancel(int32_t status);
    // 1 when the transmit message could be built.
    virtual int16_t buildMessage();
    virtual int16_t expectsLongAnswer() const { return longAnswer_; }
    virtual ChainPosition getMessage(uint32_t* length);
    // 1 when the message is this request's answer (stored; the request ended or retries).
    virtual int16_t offerMessage(const uint8_t* data, uint16_t length) = 0;
    virtual void resetTries();
    virtual void markSent() { flags_ &= uint16_t(~kRequestUnsent); }
    virtual void queue(int16_t urgent);
    virtual void onTransmitted(int32_t status);
    // Takes over the other request when the option word allows it: deletes it and answers 1.
    virtual int16_t absorb(GenericRequest* other, uint32_t options) = 0;
    virtual void onParentDone(int32_t status);
    virtual void takeParentData(const uint8_t* data, uint16_t length, GenericRequest* parent) = 0;
    virtual int16_t hasTransmission() const { return 1; }
    virtual uint8_t addressByte() const { return bufferSize_ > 0 ? buffer_[0] : 0; }
    // Orders requests in a list; 255 escapes to the second page of identifiers.
    virtual uint8_t identifierByte() const { return bufferSize_ > 1 ? buffer_[1] : 0; }
    // The identifier's low byte on the second page (the byte after the escape).
    virtual uint8_t pageTwoIdentifier() const { return bufferSize_ > 2 ? buffer_[2] : 0; }
    virtual void arm();
    // A link header for the transmitter, or none.
    virtual const uint8_t* linkHeader() const { return nullptr; }
    virtual uint32_t defaultTimeout() const { return processIndex_ == 3 ? 1000 : 3000; }
    virtual uint16_t defaultRetries() const { return processIndex_ == 3 ? 1 : 3; }
    virtual void onTimeout(int32_t status);
    virtual void complete(int32_t status);
    virtual void finish(int32_t status);
    virtual uint8_t messageHead() = 0;
    // Writes the message after its head byte and moves the position on.
    virtual void appendMessage(uint8_t*& at) = 0;

    // A bad answer: 25 re-sends (at most three times), anything else counts as a try.
    void retryOrFail(int32_t status);
    int16_t isValid() const { return valid_; }
    // Counts in the library request's expected completions.
    int16_t attachInstr(INSTR_STRUCT* request);
    int16_t addSubRequest(GenericRequest* request);
    uint16_t getFlags() const { return flags_; }
    ListNode* processNode() const { return processNode_; }
    GenericProcess* process() const;
    GenericDevice* device() const { return device_; }
    MessageChain& chain() { return chain_; }
    int16_t gaveUp() const { return gaveUp_; }
    uint16_t tries() const { return tries_; }
    uint16_t retries() const { return retries_; }
    uint32_t timeout() const { return timeout_; }

  protected:
    // A merge: the larger retry count and timeout, and the other's library requests and
    // dependents move here.
    void takeOver(GenericRequest* other);

    GenericDevice* device_;
    Timer* timer_ = nullptr;
    MessageChain chain_;
    uint16_t flags_ = 0;
    int16_t valid_ = 0;
    uint16_t retries_;
    uint32_t timeout_;
    uint16_t tries_ = 0;
    uint8_t* buffer_ = nullptr;
    uint16_t bufferSize_;
    uint16_t messageLength_ = 0;
    uint32_t chainLength_ = 0;
    SListNode* instrs_ = nullptr;
    int32_t pendingStatus_ = 0;
    int16_t gaveUp_ = 0;
    int32_t processIndex_;
    int16_t longAnswer_ = 0;
    SListNode* subRequests_ = nullptr;
    ListNode* processNode_ = nullptr;
    uint32_t waited_ = 0;
    int16_t checksumRetry_ = 0;
    uint16_t checksumResends_ = 0;

  private:
    static void onTimer(void* request);
};

}  // namespace datalink
