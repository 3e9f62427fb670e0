/*
 * Runs the sending side of one streamed write, with state_ deciding what an incoming frame, a
 * timer end or a transmission report may do. queue() takes a session number and puts it into the
 * open that buildMessage() prepared, and markSent() moves on to state 1. From there an acknowledge
 * reaches handleFrame() through offerMessage(), and nextBlock() asks the providers and hands their
 * block to the slave request. The slave keeps its last frame, so a resend is just another send().
 * resetTransfer() quiets the slave and, except on arming, gives the session number back.
 */
#include "protocols/newproto/streamed_write.h"

#include <algorithm>
#include <new>

#include "api/library_request.h"
#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"
#include "protocols/newproto/session_state.h"

namespace datalink {

using namespace mfp;

// ---- MfpT_WriteReq ----

MfpT_WriteReq::MfpT_WriteReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                             uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                             uint32_t offset, const DataPosition& position, uint32_t writeMethod,
                             MfpT_SessionRegistry* registry)
    : NMfp_WriteReq(device, access, accessMode, timeout, retries, processIndex, id, offset, 0,
                    position, writeMethod),
      requestTimeout_(timeout_),
      registry_(registry) {
    slave_ = new (std::nothrow) MfpT_SlaveRequest(device, processIndex, maxBlock());
    // As a sub-request of the slave, the write hears of the slave's transmissions in
    // onParentDone(). Without a slave it is marked invalid, since the sending steps use slave_
    // unchecked.
    if (!slave_ || !slave_->isValid() || !slave_->addSubRequest(this)) valid_ = 0;
}

MfpT_WriteReq::~MfpT_WriteReq() {
    resetTransfer(true);
    delete slave_;
}

uint32_t MfpT_WriteReq::maxBlock() const {
    uint32_t most = device_ ? device_->getMaxTransportData() : 0;
    if (most == 0 && device_) most = device_->getMaxFrameData();
    // Leaves room for a block's 7-byte head in a 16-bit frame length: 65535 - 7 = 65528 bytes. It
    // also keeps the uint16_t cast in nextBlock() from cutting a length.
    return std::min<uint32_t>(most, 0xFFFF - 7);
}

int16_t MfpT_WriteReq::buildMessage() {
    longAnswer_ = 0;
    chain_.clear();
    if (!buffer_) return 0;
    uint8_t* at = buffer_;
    *at++ = messageCode();
    appendMessage(at);
    // The session number must stay at byte 2: queue() overwrites it there with the number it
    // allocates.
    open_.assign({kTransport, kTransportOpen, session_});
    open_.insert(open_.end(), buffer_, at);
    chainLength_ = messageLength_ = uint16_t(open_.size());
    if (!chain_.addSegment(chain_.first(), 0, open_.data(), uint16_t(open_.size()), 1)) return 0;
    if (access_ && !chain_.addSegment(chain_.first(), chainLength_, access_->response(),
                                      kAccessResponseBytes, 1))
        return 0;
    return 1;
}

// The longest stream timeout among the attached library requests times the transport steps: 2000
// and 5000 ms give 5000. requestTimeout_ is left alone, as it times the final answer.
void MfpT_WriteReq::resetTries() {
    uint32_t streamed = 0;
    forEachInstr([&](INSTR_STRUCT* instr) {
        streamed = std::max(streamed, instr->descriptor.write.stream.timeoutMs);
    });
    timeout_ = streamed ? streamed : defaultTimeout();
    NMfp_WriteReq::resetTries();
}

void MfpT_WriteReq::queue(int16_t urgent) {
    MfpT_SessionTable* table = registry_ ? registry_->table() : nullptr;
    if (table && session_) table->freeSessionId(session_);
    // 0 stands for no number, whether there is no table or none is free.
    session_ = table ? table->allocateSessionId() : 0;
    if (!session_) {
        // No session number is free: the write fails at once without sending anything.
        arm();
        forEachInstr([](INSTR_STRUCT* instr) { reqSetStatus(instr, wnx::kInternalError); });
        tmrStart(timer_, 0, kTimerOneShot);
        return;
    }
    if (open_.size() > 2) open_[2] = session_;
    NMfp_WriteReq::queue(urgent);
}

void MfpT_WriteReq::markSent() {
    NMfp_WriteReq::markSent();
    if (state_ == 0)
        state_ = 1;
    else
        finish(wnx::kInternalError);
}

// A transport frame must carry this write's session number and come after the open was sent; it is
// then used up even if it leads to an abort. Ordinary answers go to the base class in state 1,
// where the ECU may answer the open directly, and in state 7.
int16_t MfpT_WriteReq::offerMessage(const uint8_t* data, uint16_t length) {
    const MfpT_BlockState frame(data, length);
    if (frame.valid) {
        if (!session_ || state_ == 0 || frame.session() != session_) return 0;
        handleFrame(frame);
        return 1;
    }
    if (state_ == 1 || state_ == 7) return NMfp_WriteReq::offerMessage(data, length);
    return 0;
}

void MfpT_WriteReq::handleFrame(const MfpT_BlockState& frame) {
    const uint8_t kind = frame.kind();
    // NAKs and timeouts share this count. A NAK must not clear it, or an ECU that keeps refusing a
    // block would never reach the limit.
    if (kind != kTransportNak && kind != kTransportWait) resends_ = 0;
    if (kind == kTransportWait && (state_ == 1 || state_ == 2)) {
        // The announced time is added to what is left: 400 ms remaining and a count of 2 give 2400
        // ms.
        tmrStart(timer_, tmrRemaining(timer_) + frame.waitCount() * 1000u, kTimerOneShot);
        return;
    }
    switch (state_) {
        case 1:
            if (kind == kTransportAck) return nextBlock();
            break;
        case 2:
            if (kind == kTransportAck) return nextBlock();
            if (kind == kTransportReceiverAbort) return finish(frame.status());
            if (kind == kTransportNak) {
                // Two resends are allowed, timeouts included, so a third NAK without progress
                // aborts.
                if (++resends_ > 2) return abort(kTransportCodeCancelled, frame.status());
                sendSlave();
                tmrStart(timer_, timeout_, kTimerOneShotGrace);
                return;
            }
            break;
        case 3:
            if (kind == kTransportReceiverAbort) return finish(frame.status());
            break;
        case 4:
            if (kind == kTransportReceiverAbort || kind == kTransportSenderAbort)
                return finish(frame.status());
            if (kind == kTransportAck) {
                // Providers learn that the end of data was acknowledged through status 0 with a
                // null block of length 0; what they return or write here is ignored.
                const uint8_t* none = nullptr;
                uint32_t zero = 0;
                forEachInstr([&](INSTR_STRUCT* instr) {
                    const WNX_STREAM_PARAMS& s = instr->descriptor.write.stream;
                    if (auto provider = reinterpret_cast<wnxDataProvider>(s.callback))
                        provider(0, s.userData, instr, session_, &none, &zero);
                });
                state_ = 7;
                tmrStart(timer_, requestTimeout_, kTimerOneShotGrace);
                return;
            }
            break;
        default:
            return;  // aborting or waiting for the ordinary answer: the timer decides
    }
    // Reached by a frame that doesn't fit the state, such as an acknowledge after this side
    // announced a wait.
    abort(kTransportCodeCancelled, wnx::kTransportCollision);
}

// With status 0 the providers' answers become one decision: the highest result wins, so a provider
// asking to wait (1) outweighs one with data ready (0), and of offers of 100 and 60 bytes the 60
// are used. With another status the providers are just told, and their answers are dropped.
int32_t MfpT_WriteReq::askProviders(int32_t status, const uint8_t** data, uint32_t* length) {
    const uint32_t most = *length;
    int32_t result = 0;
    bool tooMuch = false, missing = false, any = false;
    forEachInstr([&](INSTR_STRUCT* instr) {
        const WNX_STREAM_PARAMS& s = instr->descriptor.write.stream;
        auto provider = reinterpret_cast<wnxDataProvider>(s.callback);
        if (!provider) return;
        const uint8_t* d = nullptr;
        uint32_t n = most;
        const int32_t r = provider(status, s.userData, instr, session_, &d, &n);
        if (status != 0) return;
        if (n > most) tooMuch = true;
        if (!d && n) missing = true;
        result = std::max(result, r);
        if (!any || n < *length) {
            *length = n;
            *data = d;
        }
        any = true;
    });
    if (status == 0 && (tooMuch || missing)) {
        const int32_t failed = tooMuch ? wnx::kInvalidLength : wnx::kNullData;
        // The nested call carries a failure status, so it can't come back to this branch. The -1
        // keeps nextBlock() from sending over the abort.
        askProviders(failed, data, length);
        abort(kTransportCodeCancelled, failed);
        return -1;
    }
    if (!any) *length = 0;
    return result;
}

void MfpT_WriteReq::nextBlock() {
    const uint8_t* data = nullptr;
    uint32_t length = maxBlock();
    switch (askProviders(0, &data, &length)) {
        case 0:
            // resetTransfer() leaves block_ at 0, so the first block is number 1, which
            // MfpT_Receiver also expects first.
            ++block_;  // 8 bits: 255 is followed by 0
            slave_->sendData(session_, block_, data, uint16_t(length));
            state_ = 2;
            break;
        case 1: {
            // Rounded up past the timeout: 2.5 units announce 3, so the provider is asked again
            // before the announced wait ends. The min() on the timer matters just when the count
            // is capped at 65535.
            const uint32_t count = std::min<uint32_t>(timeout_ / kTransportWaitUnitMs + 1, 0xFFFF);
            slave_->sendWait(session_, uint16_t(count));
            state_ = 3;
            sendSlave();
            tmrStart(timer_, std::min(timeout_, count * kTransportWaitUnitMs), kTimerOneShot);
            return;
        }
        case 2:
            slave_->sendEnd(session_);
            state_ = 4;
            break;
        case 3:
            slave_->sendAbort(session_, kTransportCodeCancelled, kTransportSenderAbort);
            // State 6, unlike 5, ends without telling the providers, since the abort came from one
            // of them.
            state_ = 6;
            finalStatus_ = wnx::kTransportAborted;
            break;
        default:
            return;  // a provider failed: aborted already
    }
    tmrStart(timer_, timeout_, kTimerOneShotGrace);
    sendSlave();
}

// The write doesn't end here: finalStatus_ is kept until onParentDone() reports the abort frame or
// the timer runs out.
void MfpT_WriteReq::abort(uint8_t code, int32_t finalStatus, int32_t state) {
    slave_->sendAbort(session_, code, kTransportSenderAbort);
    state_ = state;
    finalStatus_ = finalStatus;
    tmrStart(timer_, timeout_, kTimerOneShotGrace);
    sendSlave();
}

void MfpT_WriteReq::sendSlave() {
    slave_->send();
}

void MfpT_WriteReq::onTimeout(int32_t status) {
    switch (state_) {
        case 2:
        case 4:
            if (slave_->pending() || resends_ >= 2)
                return abort(kTransportCodeCancelled, wnx::kTransportNoResponse);
            ++resends_;
            sendSlave();
            tmrStart(timer_, timeout_, kTimerOneShotGrace);
            return;
        case 3:
            // The wait is over, so the providers are asked again; block_ has not moved meanwhile.
            return nextBlock();
        case 5: {
            const uint8_t* none = nullptr;
            uint32_t zero = 0;
            askProviders(finalStatus_, &none, &zero);
            return cancel(finalStatus_);
        }
        case 6:
            return cancel(finalStatus_);
        default:
            // The whole transfer is tried again from the open, as any request is.
            resetTransfer(true);
            NMfp_WriteReq::onTimeout(status);
    }
}

// Restarting the timer once a frame is out gives the ECU its full time to answer, however long the
// frame was queued. State 3 is left to the timer that nextBlock() set.
void MfpT_WriteReq::onParentDone(int32_t status) {
    switch (state_) {
        case 2:
        case 4:
            if (status != 0)
                abort(kTransportCodeCancelled, status);
            else
                tmrStart(timer_, timeout_, kTimerOneShotGrace);
            return;
        case 5:
        case 6:
            cancel(finalStatus_);
            return;
        default:
            return;
    }
}

// arm() alone passes false: the number that queue() took must survive arming, because the open
// already carries it.
void MfpT_WriteReq::resetTransfer(bool freeSession) {
    if (slave_) slave_->cancel(wnx::kPending);
    state_ = 0;
    finalStatus_ = 0;
    block_ = 0;
    resends_ = 0;
    if (freeSession && session_) {
        if (MfpT_SessionTable* table = registry_ ? registry_->table() : nullptr)
            table->freeSessionId(session_);
        session_ = 0;
    }
}

void MfpT_WriteReq::arm() {
    resetTransfer(false);
    NMfp_WriteReq::arm();
}

void MfpT_WriteReq::finish(int32_t status) {
    resetTransfer(true);
    NMfp_WriteReq::finish(status);
}

}  // namespace datalink
