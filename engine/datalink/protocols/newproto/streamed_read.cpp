/*
 * Lets a read or a monitor request take its answer in blocks through a transport session, passing
 * each block to the callers' callbacks. Queueing a request arms its listener, and finishing or
 * re-arming it disarms the listener. While the stream is inactive, listen() checks whether an open
 * belongs to the request and takes it with takeOpen; from then on follow() handles blocks,
 * failures and the end. The read and the monitor request share these helpers and differ in how
 * they match an open, find their callers' parameters and judge the length received.
 */
#include "protocols/newproto/streamed_read.h"

#include <algorithm>
#include <cstring>

#include "api/library_request.h"
#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"

namespace datalink {

using namespace mfp;

namespace {

// The callers' callbacks answer a block with these same numbers, and a higher one outranks a lower
// one. Any other answer to a block counts as going on.
constexpr int32_t kListenerGoOn = 0;
constexpr int32_t kListenerWait = 1;
constexpr int32_t kListenerStop = 3;

// Calls the callback of every library request attached; the largest answer.
template <class StreamOf>
int32_t tellCallers(SListNode* instrs, StreamOf streamOf, int32_t status, uint8_t session,
                    const uint8_t* data, uint32_t length) {
    // Callers without a callback are passed over, so if none has one the result is 0 and the
    // stream goes on. With the answers 0, 1 and 3 the result is 3: one caller can stop the stream
    // for all.
    int32_t result = 0;
    for (SListNode* n = instrs; n && slistGet(n); n = slistNext(n)) {
        auto* instr = static_cast<INSTR_STRUCT*>(slistGet(n));
        const WNX_STREAM_PARAMS& s = streamOf(instr);
        if (auto callback = reinterpret_cast<wnxStreamCallback>(s.callback))
            result = std::max(result, callback(status, s.userData, instr, session, data, length));
    }
    return result;
}

// The callers see the open: 1 refuses it (the callers are told 63), else the record goes to
// each caller's buffer and the request leaves the process (the receiver drives it from now
// on). True when taken.
template <class StreamOf, class BufferOf>
bool takeOpen(GenericRequest* request, Timer* timer, SListNode* instrs, StreamOf streamOf,
              BufferOf bufferOf, uint8_t session, const uint8_t* record, uint32_t length) {
    if (tellCallers(instrs, streamOf, 0, session, record, length) == 1) {
        // Everyone attached is told, including callers that had accepted the open, as they share
        // the one session.
        tellCallers(instrs, streamOf, wnx::kInternalError, session, nullptr, 0);
        return false;
    }
    for (SListNode* n = instrs; n && slistGet(n); n = slistNext(n)) {
        auto* instr = static_cast<INSTR_STRUCT*>(slistGet(n));
        // A caller's buffer gets only the decoded head and must have room for kDecodedHeadBytes;
        // the streamed data itself goes to the callbacks alone.
        if (uint8_t* buffer = bufferOf(instr)) std::memcpy(buffer, record, kDecodedHeadBytes);
        if (instr->length) *instr->length = kDecodedReportedLength;
    }
    tmrStart(timer, 0, kTimerStopped);
    if (GenericProcess* p = request->process()) p->withdraw(request, 1);
    return true;
}

// A session taken goes on: a failure, its end (complete when `enough` says so) or a block.
template <class StreamOf, class Enough>
int32_t follow(GenericRequest* request, MfpT_Stream& stream, SListNode* instrs, StreamOf streamOf,
               Enough enough, int32_t status, uint8_t session, const uint8_t* data,
               uint32_t length) {
    if (status != 0) {
        tellCallers(instrs, streamOf, status, session, nullptr, 0);
        // Cleared before the retry, because listen() takes a new open only while the stream is
        // inactive.
        stream.active = false;
        request->retryOrFail(status);
        return kListenerStop;
    }
    // Null data with status 0 marks the end of the session. If too little came, the callbacks get
    // no end call and the callers learn of it through the request's status.
    if (!data) {
        if (!enough(stream.received)) {
            request->finish(wnx::kAnswerTooShort);
            return kListenerStop;
        }
        tellCallers(instrs, streamOf, 0, session, nullptr, 0);
        request->finish(0);
        return kListenerStop;
    }
    switch (tellCallers(instrs, streamOf, 0, session, data, length)) {
        case kListenerStop:
            request->finish(wnx::kTransportAborted);
            return kListenerStop;
        case kListenerWait:
            return kListenerWait;
        default:
            // Only a block that was taken counts. One answered with wait leaves received as it
            // was.
            stream.received += length;
            return kListenerGoOn;
    }
}

// A streamed timeout of 0 means that the caller set none.
uint32_t streamedTimeout(uint32_t streamed, uint32_t fallback) {
    return streamed ? streamed : fallback;
}

}  // namespace

// ---- MfpT_Stream ----

MfpT_Stream::MfpT_Stream(MfpT_SessionRegistry* registry, GenericRequest* request,
                         MfpT_ListenerCallback callback)
    : registry_(registry) {
    // Without a registry or a table there is no listener. The other methods test for that, and the
    // owning request marks itself invalid.
    MfpT_SessionTable* table = registry_ ? registry_->table() : nullptr;
    if (table) listener_ = table->addListener(request, callback);
}

MfpT_Stream::~MfpT_Stream() {
    // The table is reached through the registry again, so both must outlive the stream.
    if (listener_) registry_->table()->removeListener(listener_);
}

void MfpT_Stream::arm() {
    if (listener_) registry_->table()->armListener(listener_);
}

void MfpT_Stream::disarm() {
    // active is cleared even without a listener, so a request armed again starts with no session.
    if (listener_) registry_->table()->disarmListener(listener_);
    active = false;
}

void MfpT_Stream::setTimeout(uint32_t ms) {
    if (listener_) listener_->timeoutMs = ms;
}

// ---- MfpT_ReadReq ----

MfpT_ReadReq::MfpT_ReadReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                           uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                           uint32_t offset, uint32_t length, const DataPosition& position,
                           MfpT_SessionRegistry* registry)
    : NMfp_ReadReq(device, access, accessMode, timeout, retries, processIndex, id, offset, length,
                   position),
      stream_(registry, this, listen) {
    if (!stream_.valid()) valid_ = 0;
}

void MfpT_ReadReq::resetTries() {
    uint32_t streamed = 0;
    // One listener serves all attached callers, so the longest timeout wins: 0, 500 and 2000 give
    // 2000. If all are 0, the request's default applies.
    forEachInstr([&](INSTR_STRUCT* instr) {
        streamed = std::max(streamed, instr->descriptor.read.stream.timeoutMs);
    });
    stream_.setTimeout(streamedTimeout(streamed, defaultTimeout()));
    NMfp_ReadReq::resetTries();
}

void MfpT_ReadReq::queue(int16_t urgent) {
    NMfp_ReadReq::queue(urgent);
    // The listener is armed on each queueing, since a read cannot know beforehand whether its
    // answer will come as one message or through a session.
    stream_.arm();
}

void MfpT_ReadReq::arm() {
    stream_.disarm();
    NMfp_ReadReq::arm();
}

void MfpT_ReadReq::finish(int32_t status) {
    // Disarmed first, so the listener is off and the stream inactive by the time the base class
    // ends the request.
    stream_.disarm();
    NMfp_ReadReq::finish(status);
}

int16_t MfpT_ReadReq::offerMessage(const uint8_t* data, uint16_t length) {
    // Transport frames are left to the session's receiver. Once a session is taken, an ordinary
    // message can no longer answer this read either.
    if (MfpT_BlockState(data, length).valid || stream_.active) return 0;
    return NMfp_ReadReq::offerMessage(data, length);
}

int16_t MfpT_ReadReq::storeAnswerData(const uint8_t* data, uint32_t length) {
    if (!NMfp_ReadReq::storeAnswerData(data, length)) return 0;
    // For a variable read, the number of bytes stored also goes into each caller's buffer at
    // offset 15, so that buffer needs at least 19 bytes. memcpy is used because the offset is not
    // aligned.
    if (id_ != kIdAddress && (id_ & kIdVariable))
        forEachInstr([&](INSTR_STRUCT* instr) {
            if (instr->buffer) std::memcpy(static_cast<uint8_t*>(instr->buffer) + 15, &length, 4);
        });
    return 1;
}

bool MfpT_ReadReq::wants(const uint8_t* record) const {
    // Only an answer too long for an ordinary message comes through a session.
    const uint32_t most = device_ ? device_->getMaxTransportData() : 0;
    const uint32_t head = headSize(buffer_[0]);
    // With most at 100 and a head of 10, a read of 90 bytes fits an ordinary message and is turned
    // down here, while one of 91 goes on to the comparison. A length of 0 means the size is not
    // known beforehand, so a session is always possible.
    if (length_ != 0 && most >= head + length_) return false;
    const DecodedMessage open = readDecoded(record);
    if (open.direction != 1) return false;
    const uint16_t name = uint16_t(id_);
    // The request's own first byte tells which fields identify it: the name, the name with the
    // offset, or the address, which is held in the offset field.
    switch (buffer_[0]) {
        case kReadName:
            return open.kind == 1 && open.name == name;
        case kReadOffsetShort:
        case kReadOffsetLong:
            return open.kind == 3 && open.name == name && open.offset == offset_;
        case kReadAddressShort:
        case kReadAddressLong:
            return open.kind == 4 && open.offset == offset_;
        case kReadVariable:
            return open.kind == 5 && open.name == name;
        default:
            return false;
    }
}

int32_t MfpT_ReadReq::listen(int32_t status, GenericRequest* request, uint32_t, uint8_t session,
                             const uint8_t* data, uint32_t length) {
    // The cast is sound because the constructor registers this callback together with its own
    // object.
    auto* self = static_cast<MfpT_ReadReq*>(request);
    auto streamOf = [](INSTR_STRUCT* i) -> const WNX_STREAM_PARAMS& {
        return i->descriptor.read.stream;
    };
    if (!self->stream_.active) {
        // Only a read that went out and waits for its answer takes an open.
        if (status != 0 || !data || (self->flags_ & kRequestUnsent) ||
            !(self->flags_ & kRequestAnswerPending) || !self->wants(data))
            return kListenerStop;
        auto bufferOf = [](INSTR_STRUCT* i) { return static_cast<uint8_t*>(i->buffer); };
        if (!takeOpen(self, self->timer_, self->instrs_, streamOf, bufferOf, session, data, length))
            return kListenerStop;
        self->stream_.active = true;
        self->stream_.received = 0;
        // Out of the process, it no longer counts as a reply the process waits for: a later
        // withdrawal must not count it off a second time.
        self->flags_ |= kRequestUnsent;
        return kListenerGoOn;
    }
    // A read never hands on more than it asked for.
    const uint32_t asked = self->length_;
    // If 100 bytes were asked for and 80 received, a block of 30 is cut to 20. As received
    // therefore never exceeds asked, the subtraction cannot wrap.
    if (asked != 0 && data) length = std::min(length, asked - self->stream_.received);
    // A read of unknown length is complete wherever the session ends.
    auto enough = [asked](uint32_t received) { return asked == 0 || received >= asked; };
    return follow(self, self->stream_, self->instrs_, streamOf, enough, status, session, data,
                  length);
}

// ---- MfpT_MonitorRequest ----

MfpT_MonitorRequest::MfpT_MonitorRequest(GenericDevice* device, uint32_t timeout, uint16_t retries,
                                         int32_t processIndex, const WNX_MON_PARAMS& params,
                                         uint8_t* buffer, uint32_t* length,
                                         MfpT_SessionRegistry* registry)
    : NMfp_MonitorRequest(device, timeout, retries, processIndex, params, buffer, length),
      stream_(registry, this, listen) {
    if (!stream_.valid()) valid_ = 0;
}

void MfpT_MonitorRequest::resetTries() {
    // The timeout comes from the request's own parameters, so unlike for a read there are no
    // callers to compare.
    stream_.setTimeout(streamedTimeout(params_.stream.timeoutMs, defaultTimeout()));
    NMfp_MonitorRequest::resetTries();
}

void MfpT_MonitorRequest::queue(int16_t urgent) {
    NMfp_MonitorRequest::queue(urgent);
    stream_.arm();
}

void MfpT_MonitorRequest::arm() {
    stream_.disarm();
    NMfp_MonitorRequest::arm();
}

void MfpT_MonitorRequest::finish(int32_t status) {
    stream_.disarm();
    NMfp_MonitorRequest::finish(status);
}

int32_t MfpT_MonitorRequest::listen(int32_t status, GenericRequest* request, uint32_t,
                                    uint8_t session, const uint8_t* data, uint32_t length) {
    auto* self = static_cast<MfpT_MonitorRequest*>(request);
    const WNX_STREAM_PARAMS& stream = self->params_.stream;
    // Every attached caller is given the same stream parameters, those the monitor request was
    // built with.
    auto streamOf = [&](INSTR_STRUCT*) -> const WNX_STREAM_PARAMS& { return stream; };
    if (!self->stream_.active) {
        // An open is taken only while an answer is awaited and if its decoded head matches what is
        // monitored; any other is declined and leaves the request as it was.
        if (status != 0 || !data || !(self->flags_ & kRequestAnswerPending) ||
            !monitorMatches(readDecoded(data), self->params_))
            return kListenerStop;
        uint8_t* caller = self->caller_;
        auto bufferOf = [caller](INSTR_STRUCT*) { return caller; };
        if (!takeOpen(self, self->timer_, self->instrs_, streamOf, bufferOf, session, data, length))
            return kListenerStop;
        // The length is reported through the monitor's own pointer as well, in addition to the
        // callers' lengths set by takeOpen.
        if (self->returned_) *self->returned_ = kDecodedReportedLength;
        self->stream_.active = true;
        self->stream_.received = 0;
        return kListenerGoOn;
    }
    const uint32_t least = self->params_.minLength, most = self->params_.maxLength;
    // Blocks are not cut here, so the total is judged only at the end and both limits are
    // included. With 8 and 64 as limits, 8 and 64 pass, while 7 or 65 end the request with
    // kAnswerTooShort.
    auto enough = [least, most](uint32_t received) {
        return received >= least && received <= most;
    };
    return follow(self, self->stream_, self->instrs_, streamOf, enough, status, session, data,
                  length);
}

}  // namespace datalink
