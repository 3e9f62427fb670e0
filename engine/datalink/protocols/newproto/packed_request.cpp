/*
 * Joins several requests into one message with a CRC and shares the ECU's combined answer out
 * among them. packRequest adds up the sizes from which buildMessage later allocates its buffer, so
 * packing must be done before the build. offerMessage then walks the answer with a cursor, and
 * finish ends whatever still waits. A sub-request taken over by the access state drops out at
 * once, because forEachCarried tests for that on each visit.
 */
#include "protocols/newproto/packed_request.h"

#include <algorithm>
#include <new>

#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "protocols/newproto/crc16.h"

namespace datalink {

using namespace mfp;

namespace {

constexpr uint8_t kContentRead = 0x01;
constexpr uint8_t kContentWrite = 0x02;
constexpr uint8_t kContentBuilt = 0x80;
constexpr uint32_t kHeadBytes = 2;
constexpr uint32_t kCrcBytes = 2;

// The two value codes carry a fixed 4 bytes, other reads and writes their own length, and a
// request that is no NMfp_DexReq counts as 0.
uint32_t dataLength(NMfp_Request* request, uint8_t code) {
    if (code == kReadValue || code == kWriteValue) return 4;
    auto* dex = dynamic_cast<NMfp_DexReq*>(request);
    return dex ? dex->length() : 0;
}

}  // namespace

// Timeout and tries start at 1 and packRequest raises them to the largest among the sub-requests.
// The outer access mode is 0 because the sub-requests bring their access responses inside their
// own messages.
NMfp_Packed_Request::NMfp_Packed_Request(GenericDevice* device, NMfp_SessionState* access,
                                         int32_t processIndex)
    : NMfp_Request(device, access, 0, 1, 1, processIndex, 0) {
    if (!subs_.isValid()) valid_ = 0;
}

NMfp_Packed_Request::~NMfp_Packed_Request() {
    for (subs_.first(); NMfp_Request* sub = subs_.current(); subs_.removeCurrent()) delete sub;
    chain_.clear();
    delete[] message_;
}

// Ownership passes only with taken; after full or refused the caller still has the request. A part
// that exceeds the limit by itself is refused, one that merely exceeds what is left gives full:
// with a limit of 996, 990 bytes used and a part of 10 make 1000, so full.
NMfp_Packed_Request::Packing NMfp_Packed_Request::packRequest(NMfp_Request* request,
                                                              int32_t* status) {
    const uint8_t code = request->messageCode();
    const uint32_t head = headSize(code), field = lengthFieldSize(code);
    uint32_t part = head, answer = head + 2;
    // The content bit is set as soon as the request is offered, also when it does not fit.
    if (isWriteCode(code)) {
        part = head + field + dataLength(request, code);
        contentFlags_ |= kContentWrite;
    } else if (isReadCode(code)) {
        part = head + field;
        answer = head + field + dataLength(request, code);
        contentFlags_ |= kContentRead;
    }
    // Mode 3 sends its access response every time, so its room is reserved; mode 1 sends none
    // until the ECU asks.
    if (request->accessMode() == 3) part += kAccessResponseBytes;
    if (part > kPackedLimit || answer > kPackedLimit) {
        *status = wnx::kInvalidLength;
        return Packing::refused;
    }
    if (requestBytes_ + part > kPackedLimit || answerBytes_ + answer > kPackedLimit)
        return Packing::full;
    subs_.toHead();
    if (!subs_.add(request)) {
        *status = wnx::kNoMemory;
        return Packing::refused;
    }
    requestBytes_ += part;
    answerBytes_ += answer;
    retries_ = std::max(retries_, request->retries());
    timeout_ = std::max(timeout_, request->timeout());
    return Packing::taken;
}

uint32_t NMfp_Packed_Request::carriedCount() {
    uint32_t n = 0;
    forEachCarried([&](NMfp_Request*) { ++n; });
    return n;
}

// Can run again after sub-requests have left, since it starts from an empty chain and a new
// buffer. Sub-messages of 5 and 7 bytes move the write index from 2 to 7 to 14; the CRC covers
// those 14 bytes and the length becomes 16.
int16_t NMfp_Packed_Request::buildMessage() {
    longAnswer_ = 0;
    chain_.clear();
    delete[] message_;
    message_ = new (std::nothrow) uint8_t[kHeadBytes + requestBytes_ + kCrcBytes];
    if (!message_) return 0;
    uint32_t at = 0;
    message_[at++] = 0x00;
    message_[at++] = uint8_t(contentFlags_ | kContentBuilt);
    bool built = true;
    forEachCarried([&](NMfp_Request* sub) {
        uint32_t length = 0;
        if (!built || !sub->buildMessage()) {
            built = false;
            return;
        }
        const ChainPosition from = sub->getMessage(&length);
        // The buffer was sized while packing; a sub-message that has grown since then must not run
        // into the CRC bytes or past the end.
        if (at + length > kHeadBytes + requestBytes_) {
            built = false;
            return;
        }
        sub->chain().read(from, 0, message_ + at, length);
        at += length;
    });
    if (!built) return 0;
    carried_ = carriedCount();
    const uint16_t crc = crc16(message_, at);
    message_[at++] = uint8_t(crc >> 8);
    message_[at++] = uint8_t(crc);
    chainLength_ = messageLength_ = uint16_t(at);
    return chain_.addSegment(chain_.first(), 0, message_, uint16_t(at), 1);
}

// Returns 1 only when no carried sub-request waits any longer; chunks may have been taken even
// when it returns 0.
int16_t NMfp_Packed_Request::offerMessage(const uint8_t* data, uint16_t length) {
    if (length <= 3) return 0;
    const uint32_t end = length - kCrcBytes;
    if (crc16(data, end) != getBig(data + end, 2)) {
        forEachCarried([](NMfp_Request* sub) {
            if (sub->getFlags() & kRequestAnswerPending) sub->cancel(wnx::kInvalidCrc);
        });
        return 0;
    }
    auto waiting = [this] {
        bool any = false;
        forEachCarried([&](NMfp_Request* sub) {
            if (sub->getFlags() & kRequestAnswerPending) any = true;
        });
        return any;
    };
    uint32_t cursor = kHeadBytes;
    bool took = true;
    // Each pass offers the cursor to the waiting sub-requests in turn. When B's answer comes
    // before A's, A declines and B takes it in the first pass, then A takes its own in the second.
    // A pass without a taker ends the loop, so an unknown chunk cannot keep it running.
    while (took && cursor < end && waiting()) {
        took = false;
        forEachCarried([&](NMfp_Request* sub) {
            if (cursor >= end || !(sub->getFlags() & kRequestAnswerPending)) return;
            const uint32_t n = sub->takeAnswer(data + cursor, end - cursor);
            if (!n) return;
            cursor += n;
            took = true;
            // A sub-request told to wait stretches the whole message's wait. It waits under the
            // message's timer only: its own would send it alone and end it a second time.
            if (sub->extendedTimeout() > sub->timeout()) {
                tmrStart(timer_, sub->extendedTimeout(), kTimerOneShot);
                sub->arm();
            } else if (sub->getFlags() & kRequestAnswerPending) {
                tmrStart(sub->timer(), 0, kTimerStopped);
            }
        });
    }
    if (waiting()) return 0;
    finish(0);
    return 1;
}

void NMfp_Packed_Request::resetTries() {
    subs_.forEach([](NMfp_Request* sub) { sub->resetTries(); });
    NMfp_Request::resetTries();
}

void NMfp_Packed_Request::queue(int16_t urgent) {
    // A message sent again leaves out what the access state has taken over since it was built:
    // that goes with its access response, alone, and is not armed here.
    if (carriedCount() != carried_ && !buildMessage()) {
        // Its own finish, so that the sub-requests still waiting for an answer end with it.
        finish(wnx::kNoMemory);
        return;
    }
    forEachCarried([](NMfp_Request* sub) { sub->GenericRequest::arm(); });
    NMfp_Request::queue(urgent);
}

// Open transmit confirmations are settled before the waiting answers are cancelled. Called from
// offerMessage, the second walk finds nobody waiting.
void NMfp_Packed_Request::finish(int32_t status) {
    forEachCarried([&](NMfp_Request* sub) {
        if (sub->getFlags() & kRequestConfirmPending) sub->onTransmitted(0);
    });
    forEachCarried([&](NMfp_Request* sub) {
        if (sub->getFlags() & kRequestAnswerPending) sub->cancel(status);
    });
    NMfp_Request::finish(status);
}

}  // namespace datalink
