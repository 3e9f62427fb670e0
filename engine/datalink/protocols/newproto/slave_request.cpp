/*
 * Builds transport frames and hands them to the process one at a time. The functions named after a
 * frame kind only lay out its bytes through frame(), which withdraws the previous frame; nothing
 * goes out until send() queues the request. When the frame has been transmitted, onTransmitted
 * reports to the owner and withdraws the request, unless longAnswer_ keeps it there.
 */
#include "protocols/newproto/slave_request.h"

#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_process.h"
#include "protocols/newproto/transport_sessions.h"

namespace datalink {

using namespace mfp;

MfpT_SlaveRequest::MfpT_SlaveRequest(GenericDevice* device, int32_t processIndex, uint32_t maxData)
    : GenericRequest(device, 0, 0, 0, processIndex) {
    // Seven bytes is the longest head built here, that of a data frame: two codes, session, block
    // and length.
    frame_.reserve(maxData + 7);
}

void MfpT_SlaveRequest::frame(std::initializer_list<uint8_t> head, const uint8_t* data,
                              uint16_t length, const uint8_t* extra, uint16_t extraLength) {
    cancel(wnx::kPending);
    chain_.clear();
    frame_.assign(head);
    if (data && length) frame_.insert(frame_.end(), data, data + length);
    if (extra && extraLength) frame_.insert(frame_.end(), extra, extra + extraLength);
    chainLength_ = messageLength_ = uint16_t(frame_.size());
    // The segment is set anew for each frame, because filling frame_ may move its bytes.
    chain_.addSegment(chain_.first(), 0, frame_.data(), uint16_t(frame_.size()), 1);
}

void MfpT_SlaveRequest::sendOpen(uint8_t session, const uint8_t* head, uint16_t headLength,
                                 const uint8_t* extra, uint16_t extraLength) {
    frame({kTransport, kTransportOpen, session}, head, headLength, extra, extraLength);
    longAnswer_ = 0;
}

void MfpT_SlaveRequest::sendData(uint8_t session, uint16_t block, const uint8_t* data,
                                 uint16_t length) {
    // Block and length go high byte first: block 0x0102 with length 0x0030 gives 01 02 00 30.
    frame({kTransport, kTransportData, session, uint8_t(block >> 8), uint8_t(block),
           uint8_t(length >> 8), uint8_t(length)},
          data, length);
    longAnswer_ = 0;
}

void MfpT_SlaveRequest::sendEnd(uint8_t session) {
    frame({kTransport, kTransportEnd, session});
    longAnswer_ = 0;
}

void MfpT_SlaveRequest::sendAck(uint8_t session, int16_t carryOn) {
    frame({kTransport, kTransportAck, session});
    longAnswer_ = carryOn;
}

void MfpT_SlaveRequest::sendWait(uint8_t session, uint16_t count) {
    frame({kTransport, kTransportWait, uint8_t(count >> 8), uint8_t(count), session});
    longAnswer_ = 0;
}

void MfpT_SlaveRequest::sendNak(uint8_t session, uint8_t code, uint16_t block) {
    // The code stands before the session here, and likewise in an abort; a wait frame puts its
    // count before the session.
    frame({kTransport, kTransportNak, code, session, uint8_t(block >> 8), uint8_t(block)});
    longAnswer_ = 0;
}

void MfpT_SlaveRequest::sendAbort(uint8_t session, uint8_t code, uint8_t kind) {
    frame({kTransport, kind, code, session});
    longAnswer_ = 0;
}

void MfpT_SlaveRequest::send() {
    const int16_t carryOn = longAnswer_;
    cancel(wnx::kPending);
    longAnswer_ = carryOn;
    pending_ = 1;
    resetTries();
    queue(1);
    if (GenericProcess* p = process()) p->signal();
}

void MfpT_SlaveRequest::cancel(int32_t) {
    // Only a request that send() has queued is withdrawn, so a repeated cancel just clears the
    // flags and stops the timer.
    if (pending_)
        if (GenericProcess* p = process()) p->withdraw(this, 1);
    pending_ = 0;
    flags_ = 0;
    tmrStart(timer_, 0, kTimerStopped);
}

void MfpT_SlaveRequest::onTransmitted(int32_t status) {
    complete(status);
    // pending_ stays 1 here, and that is what makes the cancel in the next frame() withdraw the
    // request.
    if (longAnswer_) return;  // it stays with the process until the next frame replaces it
    pending_ = 0;
    if (GenericProcess* p = process()) p->withdraw(this, 0);
}

}  // namespace datalink
