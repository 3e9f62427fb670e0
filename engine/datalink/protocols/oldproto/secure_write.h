// OSecureWriteRequest: a write of secure data, which the ECU takes only through its secure-write
// buffer. It reads the buffer's address (item 0x404E) and size (item 0x4054) and, unless the
// write names an absolute address, the address of its item; then it moves the data chunk by
// chunk: target address (item 0x404C) and word count (item 0x4050) written, seed read,
// restricted command 14, the chunk's bytes written into the buffer, seed read, restricted
// command 13. It never sends a message itself: it owns these requests, chains them as parents
// and dependents, and steps on each time a chain comes back to it.
//
// The ECU copies whole words from the buffer to the target, so a chunk whose first address is
// odd against the buffer's starts one byte lower with one lead byte in front of its data; every
// chunk is aligned on its own, so each data byte reaches its own address. A chunk carries at
// most 255 bytes (one message item) and never more than the buffer holds. The write stops at
// 0xBFFF; a target beyond it is refused with 92, an odd target at address 0 with 103.
//
// Runs inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>

#include "protocols/generic_request.h"
#include "protocols/message_chain.h"

namespace datalink {

class OldMfpAccessState;
class ODEXRequest;
class OReadRequest;
class OWriteRequest;
class ORACRequest;
class ORANRequest;
class ORestCmdRequest;

inline constexpr uint32_t kSecureBufferAddressItem = 0x404E;
inline constexpr uint32_t kSecureBufferSizeItem = 0x4054;
inline constexpr uint32_t kSecureTargetItem = 0x404C;
inline constexpr uint32_t kSecureWordCountItem = 0x4050;
inline constexpr uint16_t kSecureHighestAddress = 0xBFFF;

class OSecureWriteRequest : public GenericRequest {
  public:
    // key: -1 (absolute address in the offset) or 0x2000nnnn (the address of item nnnn plus the
    // offset); pointerItem: the item holds the address instead.
    OSecureWriteRequest(GenericDevice* device, uint32_t key, int16_t pointerItem, uint32_t offset,
                        uint32_t length, const uint8_t* source, OldMfpAccessState* access,
                        int16_t checksum, uint32_t timeout, uint16_t retries);
    ~OSecureWriteRequest() override;

    void cancel(int32_t status) override;
    int16_t offerMessage(const uint8_t*, uint16_t) override { return 0; }
    void resetTries() override;
    void queue(int16_t urgent) override;
    int16_t absorb(GenericRequest*, uint32_t) override { return 0; }
    void onParentDone(int32_t status) override;
    void takeParentData(const uint8_t* data, uint16_t length, GenericRequest* parent) override;
    int16_t hasTransmission() const override { return 0; }
    void onTimeout(int32_t status) override;
    uint8_t messageHead() override { return 0; }
    void appendMessage(uint8_t*&) override {}

    int32_t state() const { return state_; }

  private:
    void chunkStep();
    void end(int32_t status);
    template <class F>
    void forEachEmbedded(F f);

    int32_t state_ = 0;
    uint8_t parameters_[8] = {};
    MessageChain parameterChain_;
    MessageChain dataChain_;
    uint32_t length_;
    uint32_t requested_;
    uint32_t offset_;
    uint32_t key_;
    uint16_t bufferAddress_ = 0;
    uint16_t bufferSize_ = 0;
    uint16_t target_ = 0;
    uint16_t itemAddress_ = 0;
    uint32_t written_ = 0;
    int16_t endHere_ = 0;

    OReadRequest* bufferAddressRead_ = nullptr;
    OReadRequest* bufferSizeRead_ = nullptr;
    OWriteRequest* targetWrite_ = nullptr;
    OWriteRequest* wordCountWrite_ = nullptr;
    OWriteRequest* chunkWrite_ = nullptr;
    ORACRequest* firstSeed_ = nullptr;
    ORestCmdRequest* prepareCommand_ = nullptr;
    ORACRequest* secondSeed_ = nullptr;
    ORestCmdRequest* commitCommand_ = nullptr;
    ORANRequest* resolver_ = nullptr;
};

}  // namespace datalink
