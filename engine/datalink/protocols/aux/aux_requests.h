// The auxiliary-device requests (instruction protocol 6): reads and writes of the device's memory
// by 16-bit address and its twelve commands (28-39), each one proprietary J1587 message on the
// device's J1708 process (entry 0):
//   own MID, 0xFE, target MID, then the body (multi-byte fields high byte first)
//   read:    0x30, address, length (2 bytes)
//   write:   0x31, address, length (1 byte), the data
//   command: the bytes of its number (aux_requests.cpp)
// The device answers with target MID, 0xFE, own MID, 0xAA and, for a read, exactly the bytes
// asked for. Anything else is left alone, so a refused or missing answer runs into the timeout.
//
// Requests never merge. Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "protocols/generic_request.h"

namespace datalink {

inline constexpr int32_t kAuxProcess = 0;
inline constexpr uint16_t kAuxBufferSize = 1023;
inline constexpr uint8_t kAuxProprietaryPid = 0xFE;
inline constexpr uint8_t kAuxAcknowledge = 0xAA;
inline constexpr int32_t kAuxFirstCommand = 28;
inline constexpr int32_t kAuxLastCommand = 39;

inline bool isAuxCommand(int32_t number) {
    return number >= kAuxFirstCommand && number <= kAuxLastCommand;
}

struct AuxAddresses {
    uint8_t own = 0;
    uint8_t target = 0;
};

class AuxBaseRequest : public GenericRequest {
  public:
    AuxBaseRequest(GenericDevice* device, AuxAddresses addresses, uint32_t timeout,
                   uint16_t retries);

    int16_t offerMessage(const uint8_t* data, uint16_t length) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void takeParentData(const uint8_t*, uint16_t, GenericRequest*) override {}
    int16_t hasTransmission() const override { return (flags_ & kRequestConfirmPending) ? 1 : 0; }
    uint8_t addressByte() const override { return addresses_.own; }
    uint8_t messageHead() override { return addresses_.own; }
    void appendMessage(uint8_t*& at) override;

  protected:
    // The part after (target MID, 0xFE, own MID) of a message from the device.
    bool isFromTarget(const uint8_t* data, uint16_t length) const;
    virtual void appendBody(uint8_t*& at) = 0;

    AuxAddresses addresses_;
};

class AuxReadRequest : public AuxBaseRequest {
  public:
    AuxReadRequest(GenericDevice* device, AuxAddresses addresses, uint8_t* buffer,
                   uint32_t* returnedLength, uint16_t address, uint16_t length, uint32_t timeout,
                   uint16_t retries);

    int16_t offerMessage(const uint8_t* data, uint16_t length) override;

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    uint8_t* buffer_;
    uint32_t* returnedLength_;
    uint16_t address_;
    uint16_t length_;
};

class AuxWriteRequest : public AuxBaseRequest {
  public:
    AuxWriteRequest(GenericDevice* device, AuxAddresses addresses, uint16_t address,
                    const uint8_t* data, uint8_t length, uint32_t timeout, uint16_t retries);

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    uint16_t address_;
    const uint8_t* data_;
    uint8_t length_;
};

class AuxCommandRequest : public AuxBaseRequest {
  public:
    // Not valid for a number outside 28-39.
    AuxCommandRequest(GenericDevice* device, AuxAddresses addresses, int32_t command,
                      const uint8_t* data16, uint32_t timeout, uint16_t retries);

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    int32_t command_;
    uint8_t data_[16] = {};
};

}  // namespace datalink
