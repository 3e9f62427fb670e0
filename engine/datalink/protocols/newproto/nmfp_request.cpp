#include "protocols/newproto/nmfp_request.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "api/library_request.h"
#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"
#include "protocols/newproto/session_state.h"

namespace datalink {

using namespace mfp;

// ---- NMfp_Request ----

NMfp_Request::NMfp_Request(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                           uint32_t timeout, uint16_t retries, int32_t processIndex,
                           uint16_t bufferSize)
    : GenericRequest(device, timeout, retries, bufferSize, processIndex),
      accessMode_(accessMode),
      access_(access) {
    if (access_ && !access_->registerRequest(this)) valid_ = 0;
}

NMfp_Request::~NMfp_Request() {
    if (access_) access_->unregisterRequest(this);
}

int16_t NMfp_Request::buildMessage() {
    if (!GenericRequest::buildMessage()) return 0;
    if (!appendData()) return 0;
    if (access_ && !chain_.addSegment(chain_.first(), chainLength_, access_->response(),
                                      kAccessResponseBytes, 1))
        return 0;
    checkTransport(answerDataLength());
    return 1;
}

ChainPosition NMfp_Request::getMessage(uint32_t* length) {
    const ChainPosition at = GenericRequest::getMessage(length);
    if (length && access_ && (accessMode_ == 2 || accessMode_ == 3))
        *length += kAccessResponseBytes;
    return at;
}

int16_t NMfp_Request::offerMessage(const uint8_t* data, uint16_t length) {
    return takeAnswer(data, length) ? 1 : 0;
}

void NMfp_Request::queue(int16_t urgent) {
    if (accessMode_ == 3 && access_) {
        arm();  // an abort finds it waiting
        access_->queueForAccess(this);
        return;
    }
    GenericRequest::queue(urgent);
}

void NMfp_Request::onTransmitted(int32_t status) {
    GenericRequest::onTransmitted(status);
    if ((flags_ & kRequestAnswerPending) && extendedTimeout_ > timeout_)
        tmrStart(timer_, extendedTimeout_, kTimerOneShotGrace);
}

void NMfp_Request::arm() {
    if (accessMode_ == 2) accessMode_ = 1;
    extendedTimeout_ = 0;
    GenericRequest::arm();
}

void NMfp_Request::finish(int32_t status) {
    if (access_ && access_->checkFinish(this, status)) {
        // It waits for its response now, not for an answer: a packed message it went in ends
        // without it. Until it is sent again, an abort reaches it through the access state.
        tmrStart(timer_, 0, kTimerStopped);
        flags_ &= uint16_t(~(kRequestConfirmPending | kRequestAnswerPending));
        leftForAccess_ = true;
        if (GenericProcess* p = process()) p->withdraw(this, 1);
        access_->queueForAccess(this);
        return;
    }
    if (access_) access_->leave(this);
    GenericRequest::finish(status);
}

void NMfp_Request::resetTries() {
    leftForAccess_ = false;
    GenericRequest::resetTries();
}

uint32_t NMfp_Request::takeAnswer(const uint8_t* at, uint32_t remaining) {
    if (!buffer_ || remaining == 0) return 0;
    const uint8_t code = buffer_[0];
    const uint8_t head = headSize(code);
    uint32_t length = 0;
    const uint8_t first = at[0];
    if (first == kAck || first == kNak || first == kWait) {
        const uint32_t prefix = first == kAck ? 1 : first == kNak ? 2 : 3;
        length = prefix + head;
        if (remaining < length || std::memcmp(at + prefix, buffer_, head) != 0) return 0;
    } else {
        const bool nameAnswer = first == kWriteNameShort || first == kWriteNameLong;
        if (nameAnswer ? code != kReadName : first != uint8_t(code + 1)) return 0;
        const uint8_t answerHead = headSize(first);
        const uint8_t field = lengthFieldSize(first);
        if (head == 0 || answerHead == 0 || remaining < uint32_t(answerHead) + field) return 0;
        if (std::memcmp(at + 1, buffer_ + 1, head - 1u) != 0) return 0;
        const uint32_t dataLength = first == kWriteValue ? 4 : getBig(at + answerHead, field);
        // The length is the module's word: one that runs past the answer is no answer, also
        // when the sum of head and data would wrap.
        if (dataLength > remaining - answerHead - field) return 0;
        length = answerHead + field + dataLength;
        if (dataLength && !storeAnswerData(at + answerHead + field, dataLength)) return 0;
    }
    handleAnswerCode(at);
    return length;
}

void NMfp_Request::handleAnswerCode(const uint8_t* answer) {
    switch (answer[0]) {
        case kNak:
            finish(nakStatus(answer[1]));
            return;
        case kWait: {
            // The ECU needs longer: the announced time on top of what the wait had left.
            const uint32_t ms = getBig(answer + 1, 2) * 1000u + tmrRemaining(timer_);
            extendedTimeout_ = ms;
            tmrStart(timer_, ms, kTimerOneShot);
            return;
        }
        default:
            finish(0);
    }
}

void NMfp_Request::checkTransport(uint32_t length) {
    if (!buffer_) return;
    const uint8_t code = buffer_[0];
    const uint32_t head = headSize(code);
    uint32_t size = head + 3;
    if (isReadCode(code)) {
        const uint32_t field = (code == kReadName && length < 256) ? 1 : lengthFieldSize(code);
        size = std::max(head + 3, head + field + length);
    }
    if (device_ && device_->getMaxFrameData() < size) longAnswer_ = 1;
}

// ---- NMfp_DexReq ----

NMfp_DexReq::NMfp_DexReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                         uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                         uint32_t offset, uint32_t length, const DataPosition& position)
    : NMfp_Request(device, access, accessMode, timeout, retries, processIndex),
      position_(position),
      id_(id),
      offset_(offset),
      length_(length) {
    computeForm();
}

void NMfp_DexReq::computeForm() {
    if (id_ == kIdAddress) {
        longForm_ = length_ >= 256;
    } else if (id_ & (kIdVariable | kIdValue)) {
        longForm_ = 0;
    } else if (offset_ != 0 || (id_ & kIdOffset)) {
        id_ |= kIdOffset;
        longForm_ = offset_ > 0xFFFF || length_ >= 256;
    } else {
        longForm_ = length_ >= 256;
    }
}

void NMfp_DexReq::appendMessage(uint8_t*& at) {
    const uint8_t code = buffer_[0];
    if (id_ != kIdAddress) putBig16(at, id_ & 0xFFFF);
    if (id_ == kIdAddress || code == kReadOffsetLong || code == kWriteOffsetLong)
        putBig32(at, offset_);
    else if (code == kReadOffsetShort || code == kWriteOffsetShort)
        putBig16(at, offset_);
}

int16_t NMfp_DexReq::appendData() {
    const uint8_t field = lengthFieldSize(buffer_[0]);
    if (field == 0) return 1;
    uint8_t* at = lengthBytes_;
    putBig32(at, length_);
    if (!chain_.addSegment(chain_.first(), chainLength_, lengthBytes_ + 4 - field, field, 1))
        return 0;
    chainLength_ += field;
    return 1;
}

uint32_t NMfp_DexReq::mergeLimit(uint32_t options) const {
    uint32_t limit = kPackedWriteLimit;
    if ((options & 0x800) && device_) limit = device_->getMaxTransportData();
    if (id_ != kIdAddress && (id_ & kIdVariable)) limit = std::min(limit, kVariableLengthLimit);
    return limit;
}

int16_t NMfp_DexReq::absorb(GenericRequest* otherRequest, uint32_t options) {
    auto* other = dynamic_cast<NMfp_DexReq*>(otherRequest);
    if (!other || other->isWrite() != isWrite()) return 0;
    // One item, and the caller buffers of both in one chain, or the merged answer could not
    // reach the absorbed request's buffer.
    if ((id_ & ~kIdOffset) != (other->id_ & ~kIdOffset) ||
        position_.chain != other->position_.chain)
        return 0;
    const uint32_t mask = options | mergeMask() | other->mergeMask();
    const bool near = !(mask & 0x020) || !(mask & 0x080);
    const bool contiguous = near || !(mask & 0x010) || !(mask & 0x040);
    const bool overlap = contiguous || !(mask & 0x001);
    if (!overlap) return 0;
    const uint64_t end = uint64_t(offset_) + length_;
    const uint64_t otherEnd = uint64_t(other->offset_) + other->length_;
    uint64_t merged = 0;
    if (other->offset_ >= offset_ && other->offset_ <= end)
        merged = std::max<uint64_t>(length_, otherEnd - offset_);
    else if (contiguous && end == other->offset_)
        merged = uint64_t(length_) + other->length_;
    else if (near && other->offset_ >= offset_ &&
             other->offset_ <= end + (device_ ? device_->getPacketData() : 0))
        merged = otherEnd - offset_;
    else
        return 0;
    if (merged < length_ || merged > mergeLimit(options)) return 0;
    length_ = uint32_t(merged);
    accessMode_ = std::max(accessMode_, other->accessMode_);
    takeOver(other);
    computeForm();
    delete other;
    return 1;
}

// ---- NMfp_ReadReq ----

NMfp_ReadReq::NMfp_ReadReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                           uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                           uint32_t offset, uint32_t length, const DataPosition& position)
    : NMfp_DexReq(device, access, accessMode, timeout, retries, processIndex, id, offset, length,
                  position) {
    if (id_ != kIdAddress && (id_ & kIdVariable)) length_ = 0;
}

uint8_t NMfp_ReadReq::messageCode() {
    if (id_ == kIdAddress) return longForm_ ? kReadAddressLong : kReadAddressShort;
    if (id_ & kIdValue) return kReadValue;
    if (id_ & kIdVariable) return kReadVariable;
    if (id_ & kIdOffset) return longForm_ ? kReadOffsetLong : kReadOffsetShort;
    return kReadName;
}

int16_t NMfp_ReadReq::storeAnswerData(const uint8_t* data, uint32_t length) {
    if (!position_.chain) return 0;
    if (id_ != kIdAddress && (id_ & kIdVariable)) {
        forEachInstr([&](INSTR_STRUCT* instr) {
            if (instr->length) *instr->length = length;
            if (length > instr->descriptor.read.length) reqSetStatus(instr, wnx::kBufferTooSmall);
        });
        position_.chain->write(position_.at, offset_, data, length);
        return 1;
    }
    if (length < length_) return 0;
    if (buffer_[0] == kReadValue) {
        const uint32_t host = getBig(data, 4);
        uint8_t value[4];
        std::memcpy(value, &host, 4);
        position_.chain->write(position_.at, offset_, value, 4);
        return 1;
    }
    position_.chain->write(position_.at, offset_, data, length_);
    return 1;
}

void NMfp_ReadReq::complete(int32_t status) {
    if (status != 0 || id_ == kIdAddress || !(id_ & kIdVariable)) {
        NMfp_DexReq::complete(status);
        return;
    }
    // A variable-length answer may fit one caller's buffer and not another's: each library
    // request is told its own outcome, so that the one whose buffer was too small counts as
    // failed in its set and the others succeed.
    flags_ &= uint16_t(~(kRequestConfirmPending | kRequestAnswerPending));
    tmrStart(timer_, 0, kTimerStopped);
    for (SListNode* n = subRequests_; n && slistGet(n); n = slistNext(n))
        static_cast<GenericRequest*>(slistGet(n))->onParentDone(0);
    forEachInstr([](INSTR_STRUCT* instr) {
        const int32_t own = reqGetStatus(instr);
        reqNoteCompletion(instr, own != wnx::kPending ? own : 0);
    });
}

// ---- NMfp_WriteReq ----

NMfp_WriteReq::NMfp_WriteReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                             uint32_t timeout, uint16_t retries, int32_t processIndex, uint32_t id,
                             uint32_t offset, uint32_t length, const DataPosition& position,
                             uint32_t writeMethod)
    : NMfp_DexReq(device, access, accessMode, timeout, retries, processIndex, id, offset, length,
                  position),
      writeMethod_(writeMethod) {}

NMfp_WriteReq::~NMfp_WriteReq() {
    chain_.clear();
    delete[] data_;
}

uint8_t NMfp_WriteReq::messageCode() {
    if (id_ == kIdAddress) return longForm_ ? kWriteAddressLong : kWriteAddressShort;
    if (id_ & kIdValue) return kWriteValue;
    if (id_ & kIdVariable) return kWriteVariable;
    if (id_ & kIdOffset) return longForm_ ? kWriteOffsetLong : kWriteOffsetShort;
    return longForm_ ? kWriteNameLong : kWriteNameShort;
}

int16_t NMfp_WriteReq::appendData() {
    if (!NMfp_DexReq::appendData()) return 0;
    const uint32_t length = buffer_[0] == kWriteValue ? 4 : length_;
    if (length == 0) return 1;
    // The data are gathered now, from every caller buffer the write covers.
    delete[] data_;
    data_ = new (std::nothrow) uint8_t[length];
    if (!data_ || !position_.chain || length > 0xFFFF) return 0;
    position_.chain->read(position_.at, offset_, data_, length);
    if (!chain_.addSegment(chain_.first(), chainLength_, data_, uint16_t(length), 1)) return 0;
    chainLength_ += length;
    return 1;
}

// ---- commands ----

NMfp_CmdReq::NMfp_CmdReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                         uint32_t timeout, uint16_t retries, int32_t processIndex, int32_t command,
                         uint16_t bufferSize)
    : NMfp_Request(device, access, accessMode, timeout, retries, processIndex, bufferSize),
      command_(command) {}

uint8_t NMfp_CmdReq::mfpCommandCode() const {
    return commandCode(command_);
}

int16_t NMfp_CmdReq::absorb(GenericRequest* otherRequest, uint32_t options) {
    auto* other = dynamic_cast<NMfp_CmdReq*>(otherRequest);
    if ((options & 0x001) || !other || !sameCommand(other)) return 0;
    takeOver(other);
    delete other;
    return 1;
}

NMfp_BcastCmdReq::NMfp_BcastCmdReq(GenericDevice* device, NMfp_SessionState* access,
                                   int32_t accessMode, uint32_t timeout, uint16_t retries,
                                   int32_t processIndex, int32_t command, uint8_t p1, uint8_t p2)
    : NMfp_CmdReq(device, access, accessMode, timeout, retries, processIndex, command),
      p1_(p1),
      p2_(p2) {}

void NMfp_BcastCmdReq::appendMessage(uint8_t*& at) {
    *at++ = p1_;
    *at++ = p2_;
}

bool NMfp_BcastCmdReq::sameCommand(const NMfp_CmdReq* other) const {
    auto* o = dynamic_cast<const NMfp_BcastCmdReq*>(other);
    return o && o->command_ == command_ && o->p1_ == p1_ && o->p2_ == p2_;
}

NMfp_JumpCmdReq::NMfp_JumpCmdReq(GenericDevice* device, NMfp_SessionState* access,
                                 int32_t accessMode, uint32_t timeout, uint16_t retries,
                                 int32_t processIndex, uint32_t value)
    : NMfp_CmdReq(device, access, accessMode, timeout, retries, processIndex, 21), value_(value) {}

void NMfp_JumpCmdReq::appendMessage(uint8_t*& at) {
    putBig32(at, value_);
}

bool NMfp_JumpCmdReq::sameCommand(const NMfp_CmdReq* other) const {
    auto* o = dynamic_cast<const NMfp_JumpCmdReq*>(other);
    return o && o->value_ == value_;
}

namespace {
constexpr uint8_t kSelectorList = 252;
constexpr uint8_t kSelectorPair = 253;
constexpr uint8_t kSelectorNone = 254;
}  // namespace

uint16_t NMfp_EBMCmdReq::bufferFor(uint8_t selector, const uint8_t* data) {
    return selector == kSelectorList ? uint16_t(2 * std::min<uint8_t>(data[1], 7) + 3) : 7;
}

NMfp_EBMCmdReq::NMfp_EBMCmdReq(GenericDevice* device, NMfp_SessionState* access, int32_t accessMode,
                               uint32_t timeout, uint16_t retries, int32_t processIndex,
                               uint8_t selector, const uint8_t* data)
    : NMfp_CmdReq(device, access, accessMode, timeout, retries, processIndex, 22,
                  bufferFor(selector, data)),
      selector_(selector) {
    // The caller's values are 16-bit in host order.
    auto value = [&](int at) {
        uint16_t v;
        std::memcpy(&v, data + at, 2);
        return v;
    };
    if (selector == kSelectorList) {
        count_ = std::min<uint8_t>(data[1], 7);
        for (int i = 0; i < count_; ++i) values_[i] = value(2 + 2 * i);
    } else if (selector == kSelectorPair) {
        values_[0] = value(1);
        values_[1] = value(3);
    } else if (selector != kSelectorNone) {
        valid_ = 0;
    }
}

void NMfp_EBMCmdReq::appendMessage(uint8_t*& at) {
    *at++ = selector_;
    if (selector_ == kSelectorList) {
        *at++ = count_;
        for (int i = 0; i < count_; ++i) putBig16(at, values_[i]);
    } else if (selector_ == kSelectorPair) {
        putBig16(at, values_[0]);
        putBig16(at, values_[1]);
    }
}

bool NMfp_EBMCmdReq::sameCommand(const NMfp_CmdReq* other) const {
    auto* o = dynamic_cast<const NMfp_EBMCmdReq*>(other);
    return o && o->selector_ == selector_ && o->count_ == count_ &&
           std::equal(values_, values_ + 8, o->values_);
}

// ---- monitors ----

bool decodeMessage(const uint8_t* message, uint32_t length, DecodedMessage* out) {
    if (length == 0) return false;
    const uint8_t code = message[0];
    if (!isReadCode(code) && !isWriteCode(code)) return false;
    const uint8_t head = headSize(code);
    const uint8_t field = lengthFieldSize(code);
    if (length < uint32_t(head) + field) return false;
    DecodedMessage m;
    m.direction = isWriteCode(code) ? 1 : 0;
    switch (code) {
        case 'C':
        case 'D':
        case 'E':
            m.kind = 1;
            break;
        case 'A':
        case 'B':
            m.kind = 2;
            break;
        case 'F':
        case 'G':
        case 'H':
        case 'I':
            m.kind = 3;
            break;
        case 'J':
        case 'K':
        case 'L':
        case 'M':
            m.kind = 4;
            break;
        default:
            m.kind = 5;
    }
    if (m.kind == 4) {
        m.offset = getBig(message + 1, 4);
    } else {
        m.name = uint16_t(getBig(message + 1, 2));
        if (m.kind == 3) m.offset = getBig(message + 3, head - 3u);
    }
    m.length = code == 'A' || code == 'B' ? 4 : code == 'N' ? 0 : getBig(message + head, field);
    if (m.direction == 1) {
        m.data = message + head + field;
        m.dataLength = std::min<uint32_t>(m.length, length - head - field);
    }
    *out = m;
    return true;
}

bool monitorMatches(const DecodedMessage& m, const WNX_MON_PARAMS& params) {
    const WNX_MON_RECORD& mask = params.mask;
    const WNX_MON_RECORD& filter = params.filter;
    if (m.direction != filter.direction || m.kind != filter.kind) return false;
    const bool nameMatches = (m.name & mask.name) == (filter.name & mask.name);
    const bool offsetMatches = (m.offset & mask.offset) == (filter.offset & mask.offset);
    if (m.kind == 4) return offsetMatches;
    if (m.kind == 3) return nameMatches && offsetMatches;
    return nameMatches;
}

void writeDecoded(const DecodedMessage& m, uint8_t* out, bool withData) {
    std::memset(out, 0, kDecodedHeadBytes);
    out[0] = m.source;
    std::memcpy(out + 1, &m.direction, 4);
    std::memcpy(out + 5, &m.kind, 4);
    if (m.kind == 4) {
        std::memcpy(out + 9, &m.offset, 4);
    } else {
        std::memcpy(out + 9, &m.name, 2);
        if (m.kind == 3) std::memcpy(out + 11, &m.offset, 4);
    }
    std::memcpy(out + 15, &m.length, 4);
    if (!withData || !m.data) return;
    if (m.kind == 2 && m.dataLength == 4) {
        const uint32_t host = getBig(m.data, 4);
        std::memcpy(out + kDecodedHeadBytes, &host, 4);
    } else {
        std::memcpy(out + kDecodedHeadBytes, m.data, m.dataLength);
    }
}

DecodedMessage readDecoded(const uint8_t* in) {
    DecodedMessage m;
    m.source = in[0];
    std::memcpy(&m.direction, in + 1, 4);
    std::memcpy(&m.kind, in + 5, 4);
    if (m.kind == 4) {
        std::memcpy(&m.offset, in + 9, 4);
    } else {
        std::memcpy(&m.name, in + 9, 2);
        if (m.kind == 3) std::memcpy(&m.offset, in + 11, 4);
    }
    std::memcpy(&m.length, in + 15, 4);
    return m;
}

NMfp_MonitorRequest::NMfp_MonitorRequest(GenericDevice* device, uint32_t timeout, uint16_t retries,
                                         int32_t processIndex, const WNX_MON_PARAMS& params,
                                         uint8_t* buffer, uint32_t* length)
    : GenericRequest(device, timeout, retries, 0, processIndex),
      params_(params),
      caller_(buffer),
      returned_(length) {}

void NMfp_MonitorRequest::queue(int16_t) {
    GenericRequest::queue(1);
    onTransmitted(0);
}

int16_t NMfp_MonitorRequest::offerMessage(const uint8_t* data, uint16_t length) {
    if (!(flags_ & kRequestAnswerPending)) return 0;
    DecodedMessage m;
    if (!decodeMessage(data, length, &m) || !monitorMatches(m, params_)) return 0;
    if (m.direction == 1 && (m.dataLength < params_.minLength || m.dataLength > params_.maxLength ||
                             m.dataLength < m.length))
        return 0;
    if (caller_) writeDecoded(m, caller_, true);
    if (returned_) *returned_ = kDecodedReportedLength;
    finish(0);
    return 1;
}

}  // namespace datalink
