// J1587BaseRequest: the base of the J1587 requests (instruction protocol 5, process entry 5 of a
// J1708 device). Each requested parameter is one entry tying it to its library request: the
// node (MID) and PID, the caller's buffer or data and what arrived. Requests of one node join
// into one message when the set's option word allows it: a request for the same parameter rides
// on the entry already there (one answer serves both library requests), another parameter
// becomes a further entry while the message stays within 20 bytes.
//
// A request ends when every entry got its answer, or at once with 1 when a value does not fit
// its buffer; an answer that comes before the transmit confirmation keeps its status until then.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "protocols/generic_request.h"

namespace datalink {

struct INSTR_STRUCT;

inline constexpr uint16_t kJ1587BufferSize = 1023;
inline constexpr int32_t kJ1587Process = 5;

class J1587BaseRequest : public GenericRequest {
  public:
    struct Parameter {
        INSTR_STRUCT* instr = nullptr;
        uint8_t mid = 0;  // reads: the node asked; writes: the own MID
        uint16_t pid = 0;
        uint8_t* data = nullptr;  // the caller's buffer (reads) or data (writes)
        uint16_t capacity = 0;    // buffer size or data length
        uint16_t received = 0;
        int16_t done = 0;
        Parameter* sameNext = nullptr;  // the same parameter for another library request
    };

    J1587BaseRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid, uint16_t pid,
                     uint8_t* data, uint16_t capacity, uint32_t timeout, uint16_t retries);
    ~J1587BaseRequest() override;

    void resetTries() override;
    void onTransmitted(int32_t status) override;
    int16_t absorb(GenericRequest* other, uint32_t options) override;
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t addressByte() const override;
    uint8_t identifierByte() const override;
    uint8_t pageTwoIdentifier() const override { return uint8_t(pid_ & 0xFF); }
    void arm() override;
    // Reports the status to every entry's library request, then leaves the process.
    void finish(int32_t status) override;
    uint8_t messageHead() override { return ownMid_; }

    // Ends the request when `failed` is non-zero or every entry is done.
    virtual void checkDone(int32_t failed);
    // The bytes of the request's message.
    virtual uint16_t requestLength() const = 0;
    virtual bool sameParameter(const Parameter& a, const Parameter& b) const {
        return a.mid == b.mid && a.pid == b.pid;
    }
    virtual uint16_t initialFlags() const { return 0x7; }
    // Whether further parameters may share this request's message.
    virtual bool joinsOthers() const { return true; }

    uint16_t pid() const { return pid_; }
    bool pageTwo() const { return pid_ >= 256; }
    Parameter* firstEntry() const;
    // The entries that appear in the message, in its order.
    template <class F>
    void forEachMessageEntry(F f) const {
        for (SListNode* n = parameters_; n && slistGet(n); n = slistNext(n))
            f(*static_cast<Parameter*>(slistGet(n)));
    }
    // Every entry in message order, the ones chained by sameNext after theirs.
    template <class F>
    void forEachEntry(F f) const {
        for (SListNode* n = parameters_; n && slistGet(n); n = slistNext(n))
            for (auto* p = static_cast<Parameter*>(slistGet(n)); p; p = p->sameNext) f(*p);
    }

  protected:
    bool allDone() const;
    // The page byte when the request is on page 2.
    void appendPage(uint8_t*& at) const {
        if (pageTwo()) *at++ = 255;
    }

    uint8_t ownMid_;
    uint16_t pid_;
    SListNode* parameters_ = nullptr;  // Parameter*, owned; chained ones hang on theirs
};

}  // namespace datalink
