#include "protocols/wgc/wgc_security.h"

#include "base/byte_order.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_process.h"

namespace datalink {
namespace {

constexpr uint8_t kSecurityCode = 0x46;

}  // namespace

WGC_Security::WGC_Security(GenericDevice* device, uint32_t timeout, uint16_t tries,
                           const mfp::WgcKeyRule& rule)
    : WGC_Request(device, timeout, tries, kWgcProcess),
      rule_(rule),
      writes_(listCreate()),
      seedRead_(device, timeout, tries, kWgcSeedLength, kWgcSeedParameter) {
    cursor_ = writes_;
    if (!writes_ || !seedRead_.isValid() || !seedRead_.addSubRequest(this)) valid_ = 0;
}

WGC_Security::~WGC_Security() {
    // The writes may outlive it only as far as their own destruction goes.
    if (!writes_) return;
    for (ListNode* n = writes_->next; n != writes_; n = n->next) writeAt(n)->forgetSecurity();
    listDestroy(&writes_);
}

ListNode* WGC_Security::enrol(WGC_ABLS_WriteReq* write) {
    ListNode* node = nullptr;
    if (!writes_ || !listAppend(writes_, write, &node)) return nullptr;
    if (cursor_ == writes_) cursor_ = writes_->next;
    return node;
}

void WGC_Security::leave(ListNode* node) {
    if (cursor_ == node) cursor_ = node->next;
    listUnlink(node);
}

void WGC_Security::requeue(ListNode* node) {
    const bool ranThrough = cursor_ == writes_;
    if (cursor_ == node) cursor_ = node->next;
    listMoveBefore(node, writes_);
    if (ranThrough) {
        cursor_ = node;
        startAtCursor();
    }
}

void WGC_Security::moveToEnd(ListNode* node) {
    listMoveBefore(node, writes_);
    cursor_ = writes_->next;
}

void WGC_Security::readAddresses(Device* device) {
    WGC_Request::readAddresses(device);
    seedRead_.readAddresses(device);
}

void WGC_Security::appendBody(uint8_t*& at) {
    *at++ = kSecurityCode;
    *at++ = key_[0];
    *at++ = key_[1];
}

int16_t WGC_Security::buildMessage() {
    return WGC_Request::buildMessage() && seedRead_.buildMessage() ? 1 : 0;
}

void WGC_Security::resetTries() {
    WGC_Request::resetTries();
    seedRead_.resetTries();
}

void WGC_Security::queue(int16_t) {
    cursor_ = writes_->next;
    if (cursor_ == writes_) return;
    startAtCursor();
}

void WGC_Security::onTimeout(int32_t) {
    startAtCursor();
}

void WGC_Security::startAtCursor() {
    if (cursor_ != writes_) {
        const WGC_ABLS_WriteReq* write = writeAt(cursor_);
        takeLimits(write->timeout(), write->retries());
        seedRead_.takeLimits(write->timeout(), write->retries());
        // No key of an earlier seed goes out with this write.
        key_[0] = key_[1] = 0;
        buffer_[kKeyPosition] = buffer_[kKeyPosition + 1] = 0;
        seedRead_.resetTries();
        seedRead_.queue(0);
    }
    if (GenericProcess* p = process()) p->signal();
}

void WGC_Security::takeParentData(const uint8_t* data, uint16_t length, GenericRequest*) {
    if (length != kWgcSeedLength) return;
    const uint16_t key = mfp::wgcSeedToKey(base::readBe16(data), rule_);
    base::writeBe16(key_, key);
    if (messageLength_ >= kKeyPosition + 2) {
        buffer_[kKeyPosition] = key_[0];
        buffer_[kKeyPosition + 1] = key_[1];
    }
}

void WGC_Security::onTransmitted(int32_t status) {
    flags_ &= uint16_t(~kRequestConfirmPending);
    finish(status);
}

void WGC_Security::complete(int32_t status) {
    WGC_Request::complete(status);
    if (cursor_ == writes_) return;
    WGC_ABLS_WriteReq* write = writeAt(cursor_);
    cursor_ = cursor_->next;
    if (status == wnx::kSuccess) {
        write->queue(1);
        startAtCursor();
        return;
    }
    write->cancel(status);
    // The next write's handshake starts from the timer, outside this completion.
    if (!cancelling_) tmrStart(timer_, 0, kTimerOneShot);
}

void WGC_Security::cancel(int32_t status) {
    cancelling_ = 1;
    WGC_Request::cancel(status);
    seedRead_.cancel(wnx::kPending);
    while (cursor_ != writes_) {
        WGC_ABLS_WriteReq* write = writeAt(cursor_);
        cursor_ = cursor_->next;
        write->cancel(wnx::kPending);
    }
    tmrStart(timer_, 0, kTimerStopped);
    cancelling_ = 0;
}

}  // namespace datalink
