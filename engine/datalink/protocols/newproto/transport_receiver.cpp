/*
 * Receives a transport session that the ECU opens and passes its blocks to the table's listeners,
 * acknowledging a block once they have taken it. An idle receiver turns an open into a record in
 * takeOpen() and offers it through offerOpen(). Data then go from offerMessage() through
 * takeBlock() and deliver() to afterDelivery(), which picks the reply. state_ is 0 idle, 1 holding
 * a block that a listener can't take yet, 2 receiving, 3 acknowledging the end, 4 or 5 aborting.
 * Replies leave through the slave request, which reports to onParentDone(), and reset() hands the
 * session number and the listeners back to the table.
 */
#include "protocols/newproto/transport_receiver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "link/generic_device.h"
#include "protocols/newproto/nmfp_request.h"
#include "protocols/newproto/slave_request.h"

namespace datalink {

using namespace mfp;

namespace {

// The library's NAK codes in its own frames.
constexpr uint8_t kCodeOutOfMemory = 29;
// Frames of a session: 0x50, kind, session; a data block's data follow its 7-byte head.
constexpr uint32_t kDataHeadBytes = 7;
constexpr uint32_t kOpenHeadAt = 3;

// Rounds up past the timeout, so that the receiver's own timer ends before the wait it announced:
// 2.5 units give 3.
uint16_t waitCountFor(uint32_t timeoutMs) {
    return uint16_t(std::min<uint32_t>(timeoutMs / kTransportWaitUnitMs + 1, 0xFFFF));
}

}  // namespace

MfpT_Receiver::MfpT_Receiver(GenericDevice* device, int32_t processIndex, MfpT_SessionTable* table)
    : GenericRequest(device, 1000, 1, 0, processIndex), table_(table) {
    // The slave sends no data blocks here, just short replies, so 8 bytes of data are enough for
    // it.
    const uint32_t most = device ? device->getMaxTransportData() : 0;
    slave_ =
        new (std::nothrow) MfpT_SlaveRequest(device, processIndex, std::min<uint32_t>(most, 8));
    if (!slave_ || !slave_->isValid() || !slave_->addSubRequest(this)) valid_ = 0;
}

MfpT_Receiver::~MfpT_Receiver() {
    tmrStart(timer_, 0, kTimerStopped);
    if (slave_) slave_->cancel(wnx::kPending);
    delete slave_;
}

void MfpT_Receiver::startTimer(uint32_t ms) {
    // Remembered so that onParentDone() can start the same period afresh once the reply has really
    // gone out.
    timerMs_ = ms;
    tmrStart(timer_, ms, kTimerOneShot);
}

int16_t MfpT_Receiver::offerMessage(const uint8_t* data, uint16_t length) {
    const MfpT_BlockState frame(data, length);
    if (!frame.valid) return 0;
    if (state_ == 0) return frame.kind() == kTransportOpen ? takeOpen(data, length) : 0;
    // Frames of other sessions are declined, and so are frames that come while a block is held or
    // the session is ending.
    if (state_ != 2 || frame.session() != session_) return 0;
    switch (frame.kind()) {
        case kTransportData:
            if (length < kDataHeadBytes + frame.dataLength()) return 0;
            // Only data and end frames renew the retries, as on the sending side: a peer that
            // only ever asks to wait still runs out of them.
            timeoutRetries_ = 0;
            takeBlock(data + kDataHeadBytes, frame.dataLength(), frame.block());
            return 1;
        case kTransportEnd:
            timeoutRetries_ = 0;
            slave_->sendAck(session_, 0);
            // The listeners don't hear of the end yet: endSession() tells them when the
            // acknowledge is out or the timer ends.
            state_ = 3;
            startTimer(transportTimeout_);
            slave_->send();
            return 1;
        case kTransportSenderAbort:
            finalStatus_ = frame.status();
            slave_->cancel(wnx::kPending);
            // Must come before reset(), which puts the served listeners back to armed, where
            // deliver() would skip them.
            deliver(finalStatus_, nullptr, 0);
            reset();
            return 1;
        case kTransportWait:
            tmrStart(timer_, tmrRemaining(timer_) + frame.waitCount() * 1000u, kTimerOneShot);
            return 1;
        default:
            abort(kTransportCodeCancelled, wnx::kTransportCollision);
            return 1;
    }
}

int16_t MfpT_Receiver::takeOpen(const uint8_t* data, uint32_t length) {
    // Only the head is decoded (the record's length stays 0); bytes after it are ignored.
    const uint8_t* head = data + kOpenHeadAt;
    const uint32_t available = length - kOpenHeadAt;
    const uint8_t code = head[0];
    const uint8_t headBytes = headSize(code);
    if (!isWriteCode(code) || headBytes == 0 || available < headBytes) return 0;
    uint8_t message[16] = {};
    std::memcpy(message, head, headBytes);
    DecodedMessage decoded;
    if (!decodeMessage(message, uint32_t(headBytes) + lengthFieldSize(code), &decoded) ||
        decoded.direction != 1)
        return 0;
    const uint8_t session = data[2];
    // Taken after the checks that can refuse the open, so a refused one leaves no session number
    // in use.
    if (!table_->take(session)) return 0;
    session_ = session;
    decoded.source = session;
    decoded.length = 0;
    decoded.data = nullptr;
    decoded.dataLength = 0;
    std::memset(openRecord_, 0, sizeof openRecord_);
    writeDecoded(decoded, openRecord_, false);
    offerOpen();
    slave_->sendAck(session_, 1);
    state_ = 2;
    startTimer(transportTimeout_);
    slave_->send();
    return 1;
}

// A callback that returns 3 doesn't want the session; another result binds its listener to this
// receiver. The session runs on the longest timeout of its takers: 3000 and 8000 ms give at least
// 8000.
void MfpT_Receiver::offerOpen() {
    const auto& listeners = table_->listeners();
    for (size_t i = 0; i < listeners.size(); ++i) {
        MfpT_Listener* l = listeners[i].get();
        if (l->where != MfpT_Listener::Where::armed) continue;
        if (l->callback(0, l->request, 0, session_, openRecord_, sizeof openRecord_) == 3) continue;
        l->where = MfpT_Listener::Where::served;
        l->receiver = this;
        l->delivered = false;
        transportTimeout_ = std::max(transportTimeout_, l->timeoutMs);
    }
}

// A wrong number is answered with the one that is due: block 7 in place of 5 brings a NAK for 5.
// Three in a row are tolerated and the fourth aborts; a right block clears the count.
void MfpT_Receiver::takeBlock(const uint8_t* data, uint16_t length, uint16_t block) {
    if (block != expected_) {
        if (++outOfSequence_ > 3) return abort(kTransportCodeRetries, wnx::kTransportSequence);
        slave_->sendNak(session_, kTransportCodeSequence, expected_);
        startTimer(transportTimeout_);
        slave_->send();
        return;
    }
    outOfSequence_ = 0;
    // The open is acknowledged even if nobody took it, so listeners armed since then get another
    // chance before the first data. If there is still no taker, deliver() returns 3 and the
    // session is aborted.
    if (expected_ == 1) offerOpen();
    afterDelivery(deliver(0, data, length), data, length);
}

// Offers a block or an ending to the served listeners, and stops at the first that asks to wait
// (1). Those already done keep their delivered mark: if A takes a block and B waits, the next pass
// skips A and resumes at B, so A doesn't get the block twice. The result is 3 when no listener is
// left, 1 when one waits, otherwise 0.
int32_t MfpT_Receiver::deliver(int32_t status, const uint8_t* data, uint32_t length) {
    const auto& listeners = table_->listeners();
    bool waits = false;
    for (size_t i = 0; i < listeners.size() && !waits; ++i) {
        MfpT_Listener* l = listeners[i].get();
        if (l->where != MfpT_Listener::Where::served || l->receiver != this || l->delivered)
            continue;
        switch (l->callback(status, l->request, 0, session_, data, length)) {
            case 3:
                // Checked again because the callback may have changed its listener's place
                // meanwhile.
                if (l->where == MfpT_Listener::Where::served && l->receiver == this)
                    table_->disarmListener(l);
                break;
            case 1:
                waits = true;
                break;
            default:
                l->delivered = true;
        }
    }
    bool any = false;
    for (const auto& l : listeners) {
        if (l->where != MfpT_Listener::Where::served || l->receiver != this) continue;
        any = true;
        if (!waits) l->delivered = false;  // the pass is complete: all get the next block
    }
    if (!any) return 3;
    return waits ? 1 : 0;
}

void MfpT_Receiver::afterDelivery(int32_t result, const uint8_t* data, uint16_t length) {
    switch (result) {
        case 3:
            // State 5 ends the session without a last call, as no listener is left to tell.
            return abort(kTransportCodeCancelled, wnx::kTransportAborted, 5);
        case 1: {
            // On the first wait the block is copied, since its data lie in the caller's frame. In
            // state 1 the data already are held_, and copying them onto themselves must be
            // avoided.
            if (state_ != 1) {
                const uint32_t size =
                    std::max<uint32_t>(length, device_ ? device_->getMaxTransportData() : 0);
                try {
                    if (held_.size() < size) held_.resize(size);
                } catch (...) {
                    return abort(kCodeOutOfMemory, wnx::kNoMemory);
                }
                if (length) std::memcpy(held_.data(), data, length);
                heldLength_ = length;
            }
            const uint16_t count = waitCountFor(transportTimeout_);
            slave_->sendWait(session_, count);
            state_ = 1;
            startTimer(std::min(transportTimeout_, count * kTransportWaitUnitMs));
            slave_->send();
            return;
        }
        default:
            received_ += length;
            slave_->sendAck(session_, 1);
            ++expected_;
            state_ = 2;
            startTimer(transportTimeout_);
            slave_->send();
    }
}

// The session lives on until the abort frame is reported or the timer ends; endSession() then
// passes finalStatus_ on in state 4.
void MfpT_Receiver::abort(uint8_t code, int32_t finalStatus, int32_t state) {
    slave_->sendAbort(session_, code, kTransportReceiverAbort);
    state_ = state;
    finalStatus_ = finalStatus;
    startTimer(transportTimeout_);
    slave_->send();
}

void MfpT_Receiver::onParentDone(int32_t status) {
    if (status != 0) {
        // A failed transmission replaces the earlier final status, so in state 4 the listeners get
        // the sending error and not the reason for the abort.
        finalStatus_ = status;
        tmrStart(timer_, 0, kTimerStopped);
    }
    switch (state_) {
        case 1:
        case 2:
            if (status != 0)
                abort(kTransportCodeCancelled, status);
            else
                tmrStart(timer_, timerMs_, kTimerOneShot);
            return;
        default:
            return endSession();
    }
}

void MfpT_Receiver::onTimeout(int32_t) {
    // The receiver's own reply never left, so the silence isn't the peer's, and the session ends
    // with a status of its own.
    if ((state_ == 1 || state_ == 2) && slave_->pending() && (slave_->getFlags() & kRequestUnsent))
        return abort(kTransportCodeCancelled, wnx::kTransportUndelivered);
    switch (state_) {
        case 2:
            // The last reply is sent again twice, in case it was lost; the third timeout without a
            // data or end frame between aborts.
            if (timeoutRetries_ >= 2)
                return abort(kTransportCodeRetries, wnx::kTransportNoResponse);
            ++timeoutRetries_;
            startTimer(transportTimeout_);
            slave_->send();
            return;
        case 1:
            // Tries the held block again. The peer gets another wait or, once the pass is
            // complete, the acknowledge.
            return afterDelivery(deliver(0, held_.data(), heldLength_), held_.data(), heldLength_);
        default:
            return endSession();
    }
}

void MfpT_Receiver::endSession() {
    // Ending or aborting: the listeners are told how it ended. Aborted by them: they know.
    if (state_ == 3) deliver(0, nullptr, 0);
    if (state_ == 4) deliver(finalStatus_, nullptr, 0);
    if (state_ >= 3) reset();
}

// Brings the receiver back to idle from whatever state it is in. A session number of 0 means none
// is held, so calling it while idle frees nothing.
void MfpT_Receiver::reset() {
    slave_->cancel(wnx::kPending);
    if (session_) table_->freeSessionId(session_);
    // Listeners still served wait for the next session.
    for (const auto& l : table_->listeners())
        if (l->where == MfpT_Listener::Where::served && l->receiver == this)
            table_->armListener(l.get());
    tmrStart(timer_, 0, kTimerStopped);
    // Block numbers start at 1, not 0.
    expected_ = 1;
    session_ = 0;
    state_ = 0;
    finalStatus_ = 0;
    timeoutRetries_ = 0;
    outOfSequence_ = 0;
    received_ = 0;
    heldLength_ = 0;
    // Back to the default, or one listener's long timeout would carry over into later sessions
    // through the max() in offerOpen().
    transportTimeout_ = kDefaultTransportTimeoutMs;
}

void MfpT_Receiver::arm() {
    GenericRequest::arm();
    // It sends nothing: it only listens.
    flags_ &= uint16_t(~(kRequestUnsent | kRequestConfirmPending));
    reset();
}

void MfpT_Receiver::finish(int32_t status) {
    // Gives the session and its listeners back before the base class ends the request.
    reset();
    GenericRequest::finish(status);
}

}  // namespace datalink
