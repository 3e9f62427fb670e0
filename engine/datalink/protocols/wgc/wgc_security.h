// WGC_Security: the handshake that releases a set's ABLS writes one at a time. For each
// registered write in turn it reads a fresh seed (parameter 0x45, two bytes), computes the key
// the controller expects for it, sends the security message (0x46 and the key, no answer
// expected) and, once that went out, queues the write at the front of its process. A failed
// seed read or security message cancels that write and goes on with the next one; a write
// without answer rejoins the end of the line while it has tries left.
//
// The set's write container owns it; the writes register at construction and leave at their
// destruction. Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "datalink/access_key.h"
#include "kernel/list.h"
#include "protocols/wgc/wgc_requests.h"

namespace datalink {

inline constexpr uint8_t kWgcSeedParameter = 0x45;
inline constexpr uint8_t kWgcSeedLength = 2;

class WGC_Security : public WGC_Request {
  public:
    WGC_Security(GenericDevice* device, uint32_t timeout, uint16_t tries,
                 const mfp::WgcKeyRule& rule);
    ~WGC_Security() override;

    // Starts the handshake at the first registered write.
    void queue(int16_t urgent) override;
    void cancel(int32_t status) override;
    int16_t buildMessage() override;
    void resetTries() override;
    int16_t offerMessage(const uint8_t*, uint16_t) override { return 0; }
    // Done once it went out.
    void onTransmitted(int32_t status) override;
    // The seed, from the seed read.
    void takeParentData(const uint8_t* data, uint16_t length, GenericRequest* parent) override;
    // Goes on with the write at the cursor.
    void onTimeout(int32_t status) override;
    // The security message went out (0) or failed: the write at the cursor is released or
    // cancelled.
    void complete(int32_t status) override;
    void readAddresses(Device* device) override;

    // Node of the write in the line; none without memory.
    ListNode* enrol(WGC_ABLS_WriteReq* write);
    void leave(ListNode* node);
    // A write that got no answer goes to the end of the line; the handshake starts again for it
    // when it had run through.
    void requeue(ListNode* node);
    // Puts the write at the end of the line (the set lines its writes up in their order).
    void moveToEnd(ListNode* node);

    WGC_Param_ReadReq& seedRead() { return seedRead_; }

  protected:
    void appendBody(uint8_t*& at) override;

  private:
    static constexpr uint16_t kKeyPosition = 4;

    // The seed read for the write at the cursor (the next ABLS write from there), if any.
    void startAtCursor();
    static WGC_ABLS_WriteReq* writeAt(ListNode* node) {
        return static_cast<WGC_ABLS_WriteReq*>(node->data);
    }

    mfp::WgcKeyRule rule_;
    uint8_t key_[2] = {};
    ListNode* writes_ = nullptr;  // WGC_ABLS_WriteReq*, not owned
    ListNode* cursor_ = nullptr;  // the write being handled; the sentinel when none
    int16_t cancelling_ = 0;
    WGC_Param_ReadReq seedRead_;
};

}  // namespace datalink
