/*
 * Builds the WGC messages and recognises their answers. appendMessage writes the common head and
 * lets each request's appendBody add the rest; a received message goes to offerMessage, which
 * answers 0 to leave it alone or 1 once it has taken it, handed any data to the attached library
 * requests and finished. Matching relies on buffer_ still holding the message as sent, with the
 * body from index 3, so a change to an appendBody must be carried into the indices its
 * offerMessage compares.
 */
#include "protocols/wgc/wgc_requests.h"

#include <atomic>
#include <cstring>

#include "api/device.h"
#include "api/library_request.h"
#include "base/byte_order.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_process.h"
#include "protocols/wgc/wgc_params.h"
#include "protocols/wgc/wgc_security.h"

namespace datalink {
namespace {

// The library-wide sequence of commands and ABLS messages.
std::atomic<uint8_t> sequence{0};

constexpr uint8_t kParameterRead = 0x00;
constexpr uint8_t kRecordRequest = 0xC0;
// Counts the bytes after the length byte: two of record number, two of offset and one of type.
constexpr uint8_t kRecordRequestLength = 5;
constexpr uint8_t kRecordWriteAnswer = 0xC5;
constexpr uint8_t kRecordWriteAnswerLength = 0x03;
constexpr uint8_t kAblsWrite = 0xC1;
constexpr uint8_t kAblsRead = 0xC2;
constexpr uint8_t kAblsAnswer = 0xC3;
// One sequence byte, two of item, one of type and four of value make 8; a read has no value and so
// sends 4.
constexpr uint8_t kAblsLength = 0x08;
constexpr uint8_t kAblsReadLength = 0x04;
constexpr uint16_t kAblsAnswerLength = 13;
constexpr uint16_t kAblsValueAt = 9;

// The codes do not follow the order of the command numbers. 0 means there is no code, and the
// constructor of WGC_CommandReq relies on that.
uint8_t commandCode(int32_t command) {
    switch (command) {
        case 41:
            return 2;
        case 42:
            return 3;
        case 43:
            return 1;
        default:
            return 0;
    }
}

// Record types whose write the controller does not answer.
bool isUnansweredWrite(uint32_t type) {
    // These are the first types of four of the code groups below, with codes 0x00, 0x20, 0x40 and
    // 0x60.
    return type == 0 || type == 11 || type == 15 || type == 19;
}

}  // namespace

uint8_t wgcTakeSequence() {
    // Returns the number before the increment, so no two callers get the same one until the byte
    // wraps from 255 to 0.
    return sequence.fetch_add(1);
}

uint8_t wgcPeekSequence() {
    return sequence.load();
}

// Each run of types starts a new group of codes: type 10 gives 0x10 + 10 - 4 = 0x16 and type 13
// gives 0x20 + 13 - 11 = 0x22. Types above 26 give 0xFF, without an error.
uint8_t wgcRecordTypeCode(uint32_t type) {
    if (type <= 3) return uint8_t(type);
    if (type <= 10) return uint8_t(0x10 + type - 4);
    if (type <= 14) return uint8_t(0x20 + type - 11);
    if (type <= 18) return uint8_t(0x40 + type - 15);
    if (type <= 22) return uint8_t(0x60 + type - 19);
    switch (type) {
        case 23:
            return 0x80;
        case 24:
            return 0xA0;
        case 25:
            return 0xC0;
        case 26:
            return 0xE0;
        default:
            return 0xFF;
    }
}

int32_t wgcRecordWriteStatus(uint8_t result) {
    switch (result) {
        case 0x00:
            return wnx::kSuccess;
        case 0x01:
            return 210;  // flash not erased
        case 0x02:
            return 211;  // data already programmed
        case 0x03:
            return 33;  // the address space is out of the node's reach
        case 0x04:
            return 209;  // memory failed
        case 0xF8:
            return 212;  // bad starting address
        case 0xF9:
            return 213;  // no starting address
        case 0xFA:
            return 214;  // message not received
        case 0xFD:
            return 215;  // record type not implemented
        case 0xFE:
            return 216;  // record type unrecognised
        case 0xFF:
            return 217;  // engine shutdown initiated
        default:
            // Any result without a case above, such as 0x05, ends up here.
            return wnx::kNotCompleted;
    }
}

// ---- WGC_Request ----

WGC_Request::WGC_Request(GenericDevice* device, uint32_t timeout, uint16_t tries,
                         int32_t processIndex)
    : GenericRequest(device, timeout, tries, kWgcBufferSize, processIndex) {}

void WGC_Request::readAddresses(Device* device) {
    if (!device) return;
    wnxDeviceInfoRecord info{};
    // On failure both addresses keep their earlier values.
    if (latGetInfo(device->linkHandle, &info) != 0) return;
    localAddress_ = info.localAddress;
    remoteAddress_ = info.remoteAddress;
}

void WGC_Request::takeLimits(uint32_t timeout, uint16_t tries) {
    // Zero asks for the default, separately for timeout and tries.
    timeout_ = timeout ? timeout : defaultTimeout();
    retries_ = tries ? tries : defaultRetries();
}

void WGC_Request::appendMessage(uint8_t*& at) {
    *at++ = kWgcEscapePid;
    *at++ = remoteAddress_;
    appendBody(at);
}

bool WGC_Request::isFromController(const uint8_t* data, uint16_t length) const {
    // The addresses are swapped in an answer: the controller's comes first and ours third. The
    // length is tested first so that a short message is not read past its end.
    return length >= 3 && data[0] == remoteAddress_ && data[1] == kWgcEscapePid &&
           data[2] == localAddress_;
}

bool WGC_Request::echoes(const uint8_t* data, uint16_t length) const {
    // The first three bytes are left out because the addresses differ in an answer. An answer
    // longer than the request still matches. The test for 3 keeps the subtraction from wrapping to
    // a huge size.
    return isFromController(data, length) && length >= messageLength_ && messageLength_ >= 3 &&
           std::memcmp(data + 3, buffer_ + 3, messageLength_ - 3u) == 0;
}

int16_t WGC_Request::offerMessage(const uint8_t* data, uint16_t length) {
    if (!isFromController(data, length)) return 0;
    finish(0);
    return 1;
}

void WGC_Request::deliver(const uint8_t* data, uint16_t length, uint16_t capacity) {
    for (SListNode* n = instrs_; n && slistGet(n); n = slistNext(n)) {
        auto* instr = static_cast<INSTR_STRUCT*>(slistGet(n));
        // The length is stored even when the data does not fit, so the caller learns the size it
        // needs; in that case nothing is copied, not even a part.
        if (instr->length) *instr->length = length;
        if (length <= capacity && instr->buffer)
            std::memcpy(instr->buffer, data, length);
        else if (length > capacity)
            reqSetStatus(instr, wnx::kBufferTooSmall);
    }
}

// ---- commands ----

WGC_CommandReq::WGC_CommandReq(GenericDevice* device, uint32_t timeout, uint16_t tries,
                               int32_t command)
    : WGC_Request(device, timeout, tries, kWgcProcess), command_(command) {
    if (!commandCode(command_)) valid_ = 0;
}

void WGC_CommandReq::appendBody(uint8_t*& at) {
    *at++ = commandCode(command_);
    *at++ = wgcTakeSequence();
}

int16_t WGC_CommandReq::offerMessage(const uint8_t* data, uint16_t length) {
    // The echo includes the sequence number, so a late answer to an earlier command is not taken
    // for this one.
    if (!echoes(data, length)) return 0;
    finish(0);
    return 1;
}

// ---- parameters ----

WGC_Param_ReadReq::WGC_Param_ReadReq(GenericDevice* device, uint32_t timeout, uint16_t tries,
                                     uint8_t dataLength, uint8_t parameter)
    : WGC_Request(device, timeout, tries, kWgcProcess),
      dataLength_(dataLength),
      parameter_(parameter) {}

void WGC_Param_ReadReq::appendBody(uint8_t*& at) {
    *at++ = kParameterRead;
    *at++ = parameter_;
}

int16_t WGC_Param_ReadReq::offerMessage(const uint8_t* data, uint16_t length) {
    // Byte 3 repeats the parameter number and the value follows: a message of 6 bytes carries 2,
    // and one of 4 carries an empty value.
    if (!isFromController(data, length) || length < 4 || data[3] != parameter_) return 0;
    const uint8_t* value = data + 4;
    const auto valueLength = uint16_t(length - 4);
    deliver(value, valueLength, dataLength_);
    // Sub-requests get the whole value, even when it was too long for this request's own length,
    // and get it before finish.
    for (SListNode* n = subRequests_; n && slistGet(n); n = slistNext(n))
        static_cast<GenericRequest*>(slistGet(n))->takeParentData(value, valueLength, this);
    finish(0);
    return 1;
}

WGC_Param_WriteReq::WGC_Param_WriteReq(GenericDevice* device, uint32_t timeout, uint16_t tries,
                                       uint8_t dataLength, uint8_t parameter, const uint8_t* data)
    : WGC_Request(device, timeout, tries, kWgcProcess),
      dataLength_(dataLength),
      parameter_(parameter),
      data_(data) {
    // Four bytes go before the data in the buffer. Only the pointer is kept, so the caller's data
    // must stay in place until the message has been built.
    if (!data_ || dataLength_ > kWgcBufferSize - 4) valid_ = 0;
}

void WGC_Param_WriteReq::appendBody(uint8_t*& at) {
    *at++ = parameter_;
    std::memcpy(at, data_, dataLength_);
    at += dataLength_;
}

int16_t WGC_Param_WriteReq::offerMessage(const uint8_t* data, uint16_t length) {
    if (!echoes(data, length)) return 0;
    finish(0);
    return 1;
}

// ---- records ----

WGC_Record_ReadReq::WGC_Record_ReadReq(GenericDevice* device, uint32_t timeout, uint16_t tries,
                                       uint8_t count, uint16_t record, uint16_t offset,
                                       uint32_t type)
    : WGC_Request(device, timeout, tries, kWgcProcess),
      count_(count),
      record_(record),
      offset_(0),
      type_(type) {
    (void)offset;  // every readable type is read from its start
    if (!isRecordReadType(type_)) valid_ = 0;
}

void WGC_Record_ReadReq::appendBody(uint8_t*& at) {
    *at++ = kRecordRequest;
    *at++ = kRecordRequestLength;
    // Records go out high byte first, unlike ABLS items: record 0x0102 is sent as 01 02.
    base::writeBe16(at, record_);
    base::writeBe16(at + 2, offset_);
    at += 4;
    *at++ = wgcRecordTypeCode(type_);
}

int16_t WGC_Record_ReadReq::offerMessage(const uint8_t* data, uint16_t length) {
    // Each type has its own answer form. For type 4, byte 4 gives the data length, so a 3 there
    // needs a message of at least 8 bytes. Type 10 delivers the single byte 4, which the length
    // test here covers.
    if (!isFromController(data, length) || length < 5) return 0;
    uint8_t value[2] = {};
    const uint8_t* delivered = value;
    uint16_t deliveredLength = 0;
    switch (type_) {
        case 4:
            if (data[3] != 0xC6 || length < data[4] + 5u) return 0;
            delivered = data + 5;
            deliveredLength = data[4];
            break;
        case 5:
        case 7:
            if (data[3] != (type_ == 5 ? 0x41 : 0x40) || length < 6) return 0;
            // The controller's big-endian value, handed over low byte first.
            base::writeLe16(value, base::readBe16(data + 4));
            deliveredLength = 2;
            break;
        case 10:
            if (data[3] != 0x04) return 0;
            delivered = data + 4;
            deliveredLength = 1;
            break;
        default:
            return 0;
    }
    deliver(delivered, deliveredLength, count_);
    finish(0);
    return 1;
}

WGC_Record_WriteReq::WGC_Record_WriteReq(GenericDevice* device, uint32_t timeout, uint16_t tries,
                                         uint8_t count, uint16_t record, uint16_t offset,
                                         uint32_t type, const uint8_t* data)
    : WGC_Request(device, timeout, tries, kWgcRecordWriteProcess),
      count_(count),
      record_(record),
      offset_(isWholeRecordWrite(type) ? 0 : offset),
      type_(type),
      noAnswer_(isUnansweredWrite(type) ? 1 : 0),
      data_(data) {
    // A write without data bytes may have a null pointer.
    if (count_ > kWgcMaxRecordData || (count_ && !data_)) valid_ = 0;
}

void WGC_Record_WriteReq::appendBody(uint8_t*& at) {
    *at++ = kRecordRequest;
    *at++ = uint8_t(count_ + kRecordRequestLength);
    base::writeBe16(at, record_);
    // The offset lands at buffer_ indices 7 and 8, where offerMessage looks for it.
    base::writeBe16(at + 2, offset_);
    at += 4;
    *at++ = wgcRecordTypeCode(type_);
    // The test matters because data_ may be null when the count is 0, and memcpy must not be given
    // a null pointer even for no bytes.
    if (count_) std::memcpy(at, data_, count_);
    at += count_;
}

int16_t WGC_Record_WriteReq::offerMessage(const uint8_t* data, uint16_t length) {
    // An answer is tied to this write by its offset, high byte first; it carries no sequence
    // number to compare.
    if (noAnswer_ || !isFromController(data, length) || length < 8 ||
        data[3] != kRecordWriteAnswer || data[4] != kRecordWriteAnswerLength ||
        data[6] != buffer_[7] || data[7] != buffer_[8])
        return 0;
    const uint8_t result = data[5];
    const int32_t status = wgcRecordWriteStatus(result);
    // Done before the busy test, so a busy answer leaves an interim status that the final answer
    // overwrites.
    for (SListNode* n = instrs_; n && slistGet(n); n = slistNext(n))
        reqSetStatus(static_cast<INSTR_STRUCT*>(slistGet(n)), status);
    if (result == kWgcRecordBusy) {
        // Not final: the controller answers again when it is done.
        busyWait_ = 1;
        // A stopped timer is left alone here; onTransmitted starts it with the busy timeout once
        // the transmission is confirmed.
        if (tmrMode(timer_) != kTimerStopped) tmrStart(timer_, busyTimeout(), kTimerOneShotGrace);
        return 0;
    }
    finish(0);
    return 1;
}

void WGC_Record_WriteReq::onTransmitted(int32_t status) {
    // No answer will come, so the outcome of the transmission is the outcome of the write.
    if (noAnswer_) {
        flags_ &= uint16_t(~kRequestConfirmPending);
        finish(status);
        return;
    }
    // The busy answer can arrive before the confirmation of the transmission. The wait then runs
    // on the busy timeout and the base class is passed over.
    if (busyWait_) {
        flags_ &= uint16_t(~kRequestConfirmPending);
        if ((flags_ & kRequestAnswerPending) && tmrMode(timer_) == kTimerStopped) {
            tmrStart(timer_, busyTimeout(), kTimerOneShotGrace);
            waited_ = busyTimeout();
        }
        return;
    }
    GenericRequest::onTransmitted(status);
}

void WGC_Record_WriteReq::arm() {
    GenericRequest::arm();
    // Without this, a request run again would still follow the busy path of its previous run.
    busyWait_ = 0;
}

// ---- ABLS items ----

WGC_ABLS_ReadReq::WGC_ABLS_ReadReq(GenericDevice* device, uint32_t timeout, uint16_t tries,
                                   uint16_t item, uint32_t type)
    : WGC_Request(device, timeout, tries, kWgcProcess), item_(item), type_(type) {
    if (type_ > 3) valid_ = 0;
}

void WGC_ABLS_ReadReq::appendBody(uint8_t*& at) {
    *at++ = kAblsRead;
    *at++ = kAblsReadLength;
    *at++ = wgcTakeSequence();
    base::writeLe16(at, item_);
    at += 2;
    *at++ = uint8_t(type_ + 1);
}

bool WGC_ABLS_ReadReq::isAblsAnswer(const uint8_t* data, uint16_t length) const {
    // Sequence number and type must both agree with what was sent. The least length of 13 covers
    // the four value bytes from index 9, so callers can read them without another test.
    return isFromController(data, length) && length >= kAblsAnswerLength &&
           data[3] == kAblsAnswer && data[4] == kAblsLength && data[5] == buffer_[5] &&
           data[8] == buffer_[8];
}

int16_t WGC_ABLS_ReadReq::offerMessage(const uint8_t* data, uint16_t length) {
    if (!isAblsAnswer(data, length)) return 0;
    // Length and capacity are both 4, so this cannot report a buffer as too small: the caller's
    // buffer has to hold four bytes.
    deliver(data + kAblsValueAt, 4, 4);
    finish(0);
    return 1;
}

WGC_ABLS_WriteReq::WGC_ABLS_WriteReq(GenericDevice* device, uint32_t timeout, uint16_t tries,
                                     uint16_t item, uint32_t type, const uint8_t* value,
                                     WGC_Security* security)
    : WGC_ABLS_ReadReq(device, timeout, tries, item, type), security_(security) {
    // Copied, unlike the data of parameter and record writes, so the caller's value is not needed
    // after construction.
    if (value) std::memcpy(value_, value, sizeof value_);
    // The order of the tests keeps a null security_ from being used. The write joins the handshake
    // line here, before it is known to be stored in a container.
    if (!value || !security_ || !(node_ = security_->enrol(this))) valid_ = 0;
}

WGC_ABLS_WriteReq::~WGC_ABLS_WriteReq() {
    // Leaves the line so that the security request does not keep an entry for a deleted write.
    if (security_ && node_) security_->leave(node_);
}

void WGC_ABLS_WriteReq::appendBody(uint8_t*& at) {
    *at++ = kAblsWrite;
    *at++ = kAblsLength;
    *at++ = wgcTakeSequence();
    base::writeLe16(at, item_);
    at += 2;
    *at++ = uint8_t(type_ + 1);
    std::memcpy(at, value_, sizeof value_);
    at += sizeof value_;
}

int16_t WGC_ABLS_WriteReq::offerMessage(const uint8_t* data, uint16_t length) {
    // The answer has to repeat the value written; with another value it is not taken and the write
    // goes on waiting.
    if (!isAblsAnswer(data, length) ||
        std::memcmp(data + kAblsValueAt, buffer_ + kAblsValueAt, sizeof value_) != 0)
        return 0;
    finish(0);
    return 1;
}

void WGC_ABLS_WriteReq::onTimeout(int32_t status) {
    ++tries_;
    // A retry goes back through the handshake line instead of being sent again directly, after it
    // has been withdrawn from the process. With retries_ at 3 and tries_ starting from 0, the
    // first two timeouts requeue and the third cancels.
    if (tries_ < retries_ && security_ && node_) {
        if (GenericProcess* p = process()) p->withdraw(this, 1);
        security_->requeue(node_);
        return;
    }
    cancel(status);
}

}  // namespace datalink
