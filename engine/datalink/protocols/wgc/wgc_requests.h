// The WGC requests: reads and writes of controller parameters, records and ABLS items, and three
// commands, each one J1708 message in J1587 data-link-escape form (PID 254 and the recipient's
// MID) on the device's J1587 process, which a set enters as process entry 9; record writes go
// through the device's J1708 process (entry 0). Messages start with (own MID, 0xFE, controller
// MID), answers with (controller MID, 0xFE, own MID); an answer that fails any check of its
// request is left for the others. Every message fits 20 bytes.
//
// An ABLS write goes out only after a security message that carries the key for a fresh seed
// (wgc_security.h); the write registers with the set's security request when it is made.
//
// Commands, ABLS reads and ABLS writes carry the library-wide 8-bit sequence number, taken (and
// raised) as their message is built.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "kernel/list.h"
#include "protocols/generic_request.h"

namespace datalink {

struct Device;
class WGC_Security;

inline constexpr int32_t kWgcProcess = 9;
inline constexpr int32_t kWgcRecordWriteProcess = 0;
inline constexpr uint16_t kWgcBufferSize = 20;
inline constexpr uint8_t kWgcEscapePid = 0xFE;
// The most data bytes a record write's message carries.
inline constexpr uint8_t kWgcMaxRecordData = 10;
// A record write the controller reported busy waits at least this long for its answer.
inline constexpr uint32_t kWgcBusyWaitMs = 2000;
inline constexpr uint8_t kWgcRecordBusy = 0xFF;

// The next sequence number of the library (the counter moves on by one).
uint8_t wgcTakeSequence();
// The number the next message will carry.
uint8_t wgcPeekSequence();
// The message byte of a record type (0xFF for an unknown type).
uint8_t wgcRecordTypeCode(uint32_t type);
// The library status for a record write's result byte.
int32_t wgcRecordWriteStatus(uint8_t result);

class WGC_Request : public GenericRequest {
  public:
    WGC_Request(GenericDevice* device, uint32_t timeout, uint16_t tries, int32_t processIndex);

    // The header rule alone: finishes with 0 on a message from the controller to this node.
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    uint8_t messageHead() override { return localAddress_; }
    void appendMessage(uint8_t*& at) override;
    // The device's MIDs from its information record; unchanged when it cannot be read.
    virtual void readAddresses(Device* device);

    // Another request's answer timeout and tries (the security handshake lends them).
    void takeLimits(uint32_t timeout, uint16_t tries);
    uint8_t localAddress() const { return localAddress_; }
    uint8_t remoteAddress() const { return remoteAddress_; }

  protected:
    bool isFromController(const uint8_t* data, uint16_t length) const;
    // Whether the answer repeats this request's message from byte 3 on.
    bool echoes(const uint8_t* data, uint16_t length) const;
    // The body after the header.
    virtual void appendBody(uint8_t*&) {}
    // Every attached library request: returned length `length`, and the data when they fit
    // `capacity` (else status 1).
    void deliver(const uint8_t* data, uint16_t length, uint16_t capacity);

    uint8_t localAddress_ = 0;
    uint8_t remoteAddress_ = 0;
};

class WGC_CommandReq : public WGC_Request {
  public:
    // Commands 41-43; not valid for another number.
    WGC_CommandReq(GenericDevice* device, uint32_t timeout, uint16_t tries, int32_t command);
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    int32_t command_;
};

class WGC_Param_ReadReq : public WGC_Request {
  public:
    WGC_Param_ReadReq(GenericDevice* device, uint32_t timeout, uint16_t tries, uint8_t dataLength,
                      uint8_t parameter);
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    uint8_t dataLength_;
    uint8_t parameter_;
};

class WGC_Param_WriteReq : public WGC_Request {
  public:
    WGC_Param_WriteReq(GenericDevice* device, uint32_t timeout, uint16_t tries, uint8_t dataLength,
                       uint8_t parameter, const uint8_t* data);
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    uint8_t dataLength_;
    uint8_t parameter_;
    const uint8_t* data_;
};

class WGC_Record_ReadReq : public WGC_Request {
  public:
    // Record types 4, 5, 7 and 10; not valid for another.
    WGC_Record_ReadReq(GenericDevice* device, uint32_t timeout, uint16_t tries, uint8_t count,
                       uint16_t record, uint16_t offset, uint32_t type);
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    uint8_t count_;
    uint16_t record_;
    uint16_t offset_;
    uint32_t type_;
};

class WGC_Record_WriteReq : public WGC_Request {
  public:
    // Not valid with more data than a message carries.
    WGC_Record_WriteReq(GenericDevice* device, uint32_t timeout, uint16_t tries, uint8_t count,
                        uint16_t record, uint16_t offset, uint32_t type, const uint8_t* data);
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    void onTransmitted(int32_t status) override;
    void arm() override;

    bool noAnswer() const { return noAnswer_ != 0; }
    uint16_t offset() const { return offset_; }

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    uint32_t busyTimeout() const { return timeout_ > kWgcBusyWaitMs ? timeout_ : kWgcBusyWaitMs; }

    uint8_t count_;
    uint16_t record_;
    uint16_t offset_;
    uint32_t type_;
    int16_t noAnswer_ = 0;
    int16_t busyWait_ = 0;
    const uint8_t* data_;
};

class WGC_ABLS_ReadReq : public WGC_Request {
  public:
    WGC_ABLS_ReadReq(GenericDevice* device, uint32_t timeout, uint16_t tries, uint16_t item,
                     uint32_t type);
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;

  protected:
    void appendBody(uint8_t*& at) override;
    // The ABLS answer: sequence and type of this request's message, the value in bytes 9-12.
    bool isAblsAnswer(const uint8_t* data, uint16_t length) const;

    uint16_t item_;
    uint32_t type_;
};

class WGC_ABLS_WriteReq : public WGC_ABLS_ReadReq {
  public:
    // Registers with the security request; not valid without it.
    WGC_ABLS_WriteReq(GenericDevice* device, uint32_t timeout, uint16_t tries, uint16_t item,
                      uint32_t type, const uint8_t* value, WGC_Security* security);
    ~WGC_ABLS_WriteReq() override;
    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    // A write without answer goes through the handshake again while it has tries left.
    void onTimeout(int32_t status) override;

    uint16_t item() const { return item_; }
    ListNode* lineNode() const { return node_; }
    // The security request is going: it no longer knows this write.
    void forgetSecurity() { security_ = nullptr; }

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    uint8_t value_[4] = {};
    WGC_Security* security_;
    ListNode* node_ = nullptr;  // its place in the security request's line
};

}  // namespace datalink
