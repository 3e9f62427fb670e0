/*
 * Writes the J1587 messages that read, command or broadcast parameters, and matches received
 * messages to the entries waiting for them. Reads share one path: offerMessage finds the parameter
 * through the masks and acceptParameter, strips what precedes the value, copies it and reports to
 * checkDone. Special reads and commands reuse that path by letting their entry pose as parameter
 * 196. Global reads gather answers until the timeout, monitors only listen, and a broadcast ends
 * when its transmission is reported.
 */
#include "protocols/j1587/j1587_requests.h"

#include <algorithm>
#include <cstring>

#include "api/library_request.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "protocols/j1587/j1587_parameters.h"

namespace datalink {

namespace {

constexpr uint8_t kPidRequest = 0;        // global request of a parameter
constexpr uint8_t kPidRequestFrom = 128;  // request of a parameter from one node
constexpr uint8_t kPidDiagnosticRequest = 195;
constexpr uint8_t kPidDiagnosticAnswer = 196;
constexpr uint8_t kDiagnosticRequestCount = 3;
constexpr uint8_t kControlPageOne = 0x20;
constexpr uint8_t kKindCommandAll = 2;  // command 0: every code
constexpr uint8_t kKindCommand = 1;
constexpr uint16_t kCommandAll = 255;

// The kind fills the top two bits and bit 5 marks page one: kind 1 with code 12 gives 0x60, kind 3
// with PID 300 gives 0xC0. Only the low byte travels beside it, so this bit tells 44 from 300.
uint8_t controlByte(uint8_t kind, uint16_t pidOrCode) {
    return uint8_t((kind << 6) | (pidOrCode < kJ1587PageTwo ? kControlPageOne : 0));
}

// The code a parameter 196 answers for (its control byte's bit 5 clear: page 2), and its kind.
uint16_t answerCode(const uint8_t* at) {
    // Reads up to byte 3 unchecked, so callers first test the length against kAnswerHead. 196, 2,
    // 44, 0x00 answers for 300.
    return uint16_t(at[2] + ((at[3] & kControlPageOne) ? 0 : kJ1587PageTwo));
}
uint8_t answerKind(const uint8_t* at) {
    return uint8_t(at[3] >> 6);
}
// 196, n, code, control at least.
constexpr uint16_t kAnswerHead = 4;

// Lets the request's (only) entry stand for parameter 196 while a message is parsed.
class AnswerParameter {
  public:
    explicit AnswerParameter(J1587BaseRequest::Parameter* entry)
        : entry_(entry), pid_(entry ? entry->pid : 0) {
        // Only the entry's copy changes; the request's own pid_ keeps the PID or code asked for,
        // which acceptParameter compares with.
        if (entry_) entry_->pid = kPidDiagnosticAnswer;
    }
    ~AnswerParameter() {
        if (entry_) entry_->pid = pid_;
    }
    AnswerParameter(const AnswerParameter&) = delete;
    AnswerParameter& operator=(const AnswerParameter&) = delete;

  private:
    J1587BaseRequest::Parameter* entry_;
    uint16_t pid_;
};

}  // namespace

// ---- J1587ReadRequest ----

J1587ReadRequest::J1587ReadRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid,
                                   uint8_t destMid, uint16_t pid, uint8_t* buffer, uint16_t size,
                                   uint32_t timeout, uint16_t retries)
    : J1587BaseRequest(instr, device, ownMid, pid, buffer, size, timeout, retries) {
    if (Parameter* first = firstEntry()) first->mid = destMid;
    // A virtual call in a constructor reaches only the class being built, so a derived class with
    // other flags has to assign them again.
    flags_ = initialFlags();
}

uint16_t J1587ReadRequest::requestLength() const {
    // The MID, the page byte on page two, then three bytes per PID: six PIDs make 19 bytes on page
    // one and 20 on page two.
    uint16_t length = pageTwo() ? 2 : 1;
    forEachMessageEntry([&](const Parameter&) { length = uint16_t(length + 3); });
    return length;
}

void J1587ReadRequest::appendMessage(uint8_t*& at) {
    appendPage(at);
    forEachMessageEntry([&](const Parameter& p) {
        *at++ = kPidRequestFrom;
        *at++ = uint8_t(p.pid & 0xFF);
        *at++ = p.mid;
    });
}

// Returns 0 when an open entry it looked at found no parameter or had too little room, even if
// others were served. Entries already done are passed over, so the values can arrive over several
// messages.
int16_t J1587ReadRequest::offerMessage(const uint8_t* message, uint16_t length) {
    const J1587Layout layout = j1587Layout(message, length);
    if (!layout.wellFormed) return 0;
    const uint8_t* end = message + length;
    const uint8_t sender = message[0];
    int16_t taken = 1;
    for (SListNode* n = parameters_; n && slistGet(n); n = slistNext(n)) {
        if (!(flags_ & kRequestAnswerPending)) break;  // ended on an earlier entry
        auto* entry = static_cast<Parameter*>(slistGet(n));
        if (entry->done) continue;
        if ((sender & midMask_) != (entry->mid & midMask_)) {
            taken = 0;
            continue;
        }
        const uint8_t* found = nullptr;
        uint16_t size = 0;
        // The layout check has walked these same bytes, so size is never 0 and the loop ends. The
        // break leaves size at the length of the parameter found.
        for (const uint8_t* at = message + layout.start; at < end; at += size) {
            size = j1587ParameterLength(at, end);
            // In a page two message the byte 44 means PID 300. Bits cleared in pidMask_ are not
            // compared: mask 0xFF00 with PID 256 matches whatever comes on page two.
            const auto pid = uint16_t(layout.pidBase + at[0]);
            if ((pid & pidMask_) == (entry->pid & pidMask_) && acceptParameter(at, size)) {
                found = at;
                break;
            }
        }
        if (!found) {
            taken = 0;
            continue;
        }
        // Entries linked by sameNext get the same value, each judged by its own capacity, until
        // the request ends.
        for (Parameter* p = entry; p && (flags_ & kRequestAnswerPending); p = p->sameNext) {
            const uint8_t* value = found + 1;
            uint16_t valueLength = uint16_t(size - 1);
            // For a special read answered by 196, 5, 44, 0x00 and three text bytes, the length of
            // 6 drops to 4 here and to 3 with the count byte below, which leaves the text alone.
            skipPrefix(value, valueLength);
            if (pidHasCount(found[0]) && valueLength > 0) {
                ++value;
                --valueLength;
            }
            // Stored before the size test, so finish reports the full length even when the value
            // did not fit.
            p->received = valueLength;
            if (valueLength > p->capacity) {
                taken = 0;
                checkDone(wnx::kBufferTooSmall);
            } else {
                // Marked and copied before checkDone, because that call can end the request.
                p->done = 1;
                if (valueLength) std::memcpy(p->data, value, valueLength);
                checkDone(wnx::kSuccess);
            }
        }
    }
    return taken;
}

void J1587ReadRequest::finish(int32_t status) {
    forEachEntry([](const Parameter& p) {
        if (p.instr && p.instr->length) *p.instr->length = p.received;
    });
    J1587BaseRequest::finish(status);
}

// ---- J1587GlobalReadRequest ----

J1587GlobalReadRequest::J1587GlobalReadRequest(INSTR_STRUCT* instr, GenericDevice* device,
                                               uint8_t ownMid, uint16_t pid, uint8_t* buffer,
                                               uint16_t size, uint32_t timeout, uint16_t retries)
    : J1587ReadRequest(instr, device, ownMid, kJ1587GlobalMid, pid, buffer, size, timeout, retries),
      cursor_(buffer) {}

uint16_t J1587GlobalReadRequest::requestLength() const {
    uint16_t length = pageTwo() ? 2 : 1;
    forEachMessageEntry([&](const Parameter&) { length = uint16_t(length + 2); });
    return length;
}

void J1587GlobalReadRequest::appendMessage(uint8_t*& at) {
    appendPage(at);
    forEachMessageEntry([&](const Parameter& p) {
        *at++ = kPidRequest;
        *at++ = uint8_t(p.pid & 0xFF);
    });
}

void J1587GlobalReadRequest::arm() {
    // Cursor and count go back together, since offerMessage takes the count as the space used
    // before the cursor.
    if (Parameter* first = firstEntry()) {
        cursor_ = first->data;
        first->received = 0;
    }
    J1587BaseRequest::arm();
}

int16_t J1587GlobalReadRequest::offerMessage(const uint8_t* message, uint16_t length) {
    const J1587Layout layout = j1587Layout(message, length);
    Parameter* entry = firstEntry();
    if (!layout.wellFormed || !entry) return 0;
    const uint8_t* end = message + length;
    uint16_t size = 0;
    for (const uint8_t* at = message + layout.start; at < end; at += size) {
        size = j1587ParameterLength(at, end);
        const auto pid = uint16_t(layout.pidBase + at[0]);
        if ((pid & pidMask_) != (entry->pid & pidMask_)) continue;
        // The node's MID, the page byte on page 2, then the parameter.
        const uint32_t record = 1u + (layout.pidBase ? 1u : 0u) + size;
        // Held at 0xFFFF: a count that wrapped would let later answers in past the buffer.
        const uint32_t received = std::min<uint32_t>(entry->received + record, 0xFFFF);
        // With 8 bytes of room and records of 3, two are stored and the third raises the count to
        // 9 unwritten, so the caller learns that more room was needed.
        const bool fits = received <= entry->capacity;
        entry->received = uint16_t(received);
        if (!fits) continue;
        entry->done = 1;
        *cursor_++ = message[0];
        if (layout.pidBase) *cursor_++ = kJ1587PageEscape;
        std::memcpy(cursor_, at, size);
        cursor_ += size;
    }
    return 0;  // every node's answer is collected
}

// The usual end of a global read: offerMessage never calls checkDone, as nothing tells how many
// nodes will answer.
void J1587GlobalReadRequest::onTimeout(int32_t status) {
    const Parameter* entry = firstEntry();
    // Answers came: the request ends, with 1 when they did not all fit. That holds too when
    // none fitted, though nothing was stored: nodes did answer, so going round the tries again
    // would only bring the same answers into the same buffer and end as "no answer" (23), when
    // the caller's remedy is a larger buffer, which 1 tells it.
    if (entry && entry->received > 0) {
        checkDone(entry->received > entry->capacity ? wnx::kBufferTooSmall : wnx::kSuccess);
        return;
    }
    J1587ReadRequest::onTimeout(status);
}

// ---- J1587SpecialReadRequest ----

J1587SpecialReadRequest::J1587SpecialReadRequest(INSTR_STRUCT* instr, GenericDevice* device,
                                                 uint32_t type, uint8_t ownMid, uint8_t destMid,
                                                 uint16_t pid, uint8_t* buffer, uint16_t size,
                                                 uint32_t timeout, uint16_t retries)
    : J1587ReadRequest(instr, device, ownMid, destMid, pid, buffer, size, timeout, retries) {
    if (type == 1)
        kind_ = 0;  // the description text
    else if (type == 2)
        kind_ = 3;  // clear the occurrence count
    else
        valid_ = 0;
}

// Clearing the count of PID 300 at node 128 sends 195, 3, 128, 44, 0xC0. No page byte is written,
// as the control byte already tells the page.
void J1587SpecialReadRequest::appendMessage(uint8_t*& at) {
    const Parameter* first = firstEntry();
    *at++ = kPidDiagnosticRequest;
    *at++ = kDiagnosticRequestCount;
    *at++ = first ? first->mid : 0;
    *at++ = uint8_t(pid_ & 0xFF);
    *at++ = controlByte(kind_, pid_);
}

int16_t J1587SpecialReadRequest::offerMessage(const uint8_t* message, uint16_t length) {
    Parameter* first = firstEntry();
    if (!first) return 0;
    if (first->done) return 1;
    // Holds the entry at 196 until the base parse has returned. A page two message cannot match,
    // since byte 196 is PID 452 there.
    AnswerParameter standIn(first);
    return J1587ReadRequest::offerMessage(message, length);
}

bool J1587SpecialReadRequest::acceptParameter(const uint8_t* at, uint16_t length) const {
    // The length test comes first because the others read bytes 2 and 3. The kind keeps the answer
    // to a clearing (3) from passing for a text (0).
    return length >= kAnswerHead && answerKind(at) == kind_ && answerCode(at) == pid_;
}

void J1587SpecialReadRequest::skipPrefix(const uint8_t*& value, uint16_t& length) const {
    if (length > 1) {  // the code and the control byte
        value += 2;
        length = uint16_t(length - 2);
    }
}

// ---- J1587CommandRequest ----

J1587CommandRequest::J1587CommandRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid,
                                         uint8_t destMid, uint16_t code, uint32_t timeout,
                                         uint16_t retries)
    : J1587ReadRequest(instr, device, ownMid, destMid, code, nullptr, 0, timeout, retries) {
    if (Parameter* first = firstEntry()) {
        // With the capacity of 0 given above, an accepted answer would end as kBufferTooSmall. A
        // count byte tells at most 255, so 256 bytes hold any answer, code and control included.
        first->data = scratch_;
        first->capacity = sizeof scratch_;
    }
}

// Code 263 goes out as 7 with control 0x40, code 12 with 0x60, and every code as 255 with 0xA0.
void J1587CommandRequest::appendMessage(uint8_t*& at) {
    const Parameter* first = firstEntry();
    *at++ = kPidDiagnosticRequest;
    *at++ = kDiagnosticRequestCount;
    *at++ = first ? first->mid : 0;
    *at++ = uint8_t(pid_ & 0xFF);
    *at++ = controlByte(pid_ == kCommandAll ? kKindCommandAll : kKindCommand, pid_);
}

int16_t J1587CommandRequest::offerMessage(const uint8_t* message, uint16_t length) {
    AnswerParameter standIn(firstEntry());
    return J1587ReadRequest::offerMessage(message, length);
}

bool J1587CommandRequest::acceptParameter(const uint8_t* at, uint16_t length) const {
    if (length < kAnswerHead) return false;
    // For every code only the kind is compared; the answer's code byte is not looked at.
    if (pid_ == kCommandAll) return answerKind(at) == kKindCommandAll;
    return answerKind(at) == kKindCommand && answerCode(at) == pid_;
}

// ---- J1587MonitorRequest ----

J1587MonitorRequest::J1587MonitorRequest(INSTR_STRUCT* instr, GenericDevice* device,
                                         uint8_t destMid, uint8_t midMask, uint16_t pid,
                                         uint16_t pidMask, uint8_t* buffer, uint16_t size,
                                         uint32_t timeout, uint16_t retries)
    : J1587ReadRequest(instr, device, 0, destMid, pid, buffer, size, timeout, retries) {
    midMask_ = midMask;
    pidMask_ = pidMask;
    flags_ = initialFlags();
}

void J1587MonitorRequest::queue(int16_t urgent) {
    // No transmission starts the wait, so it begins with queueing. A timer already running is left
    // alone, so queueing again does not prolong the wait.
    if (tmrMode(timer_) == kTimerStopped) tmrStart(timer_, timeout_, kTimerOneShotGrace);
    GenericRequest::queue(urgent);
}

// ---- J1587BroadcastRequest ----

J1587BroadcastRequest::J1587BroadcastRequest(INSTR_STRUCT* instr, GenericDevice* device,
                                             uint8_t ownMid, uint16_t pid, const uint8_t* data,
                                             uint16_t length, uint32_t timeout, uint16_t retries)
    // The data is only read.
    : J1587BaseRequest(instr, device, ownMid, pid, const_cast<uint8_t*>(data), length, timeout,
                       retries) {
    // No answer will fill this entry, so it counts as done from the start.
    if (Parameter* first = firstEntry()) first->done = 1;
    flags_ = initialFlags();
}

void J1587BroadcastRequest::cancel(int32_t status) {
    // After the confirmation or an earlier cancel there is nothing left to end, and finish is not
    // run again.
    if (!(flags_ & kRequestConfirmPending)) return;
    flags_ &= uint16_t(~kRequestConfirmPending);
    finish(status);
}

void J1587BroadcastRequest::onTransmitted(int32_t status) {
    flags_ &= uint16_t(~kRequestConfirmPending);
    finish(status);
}

void J1587BroadcastRequest::appendMessage(uint8_t*& at) {
    appendPage(at);
    forEachMessageEntry([&](const Parameter& p) {
        *at++ = uint8_t(p.pid & 0xFF);
        // capacity is the length of the data to write: PID 200 with three bytes goes out as 200, 3
        // and the data.
        if (pidHasCount(p.pid)) *at++ = uint8_t(p.capacity);
        if (p.capacity) std::memcpy(at, p.data, p.capacity);
        at += p.capacity;
    });
}

uint16_t J1587BroadcastRequest::requestLength() const {
    uint32_t length = pageTwo() ? 2 : 1;
    // The identifier, the count byte where the class has one, the data: the count byte goes
    // out too, so leaving it out would let joined writes pass the message's length limit.
    forEachMessageEntry(
        [&](const Parameter& p) { length += 1u + (pidHasCount(p.pid) ? 1u : 0u) + p.capacity; });
    // Summed in 32 bits and held at 65535, so a large total cannot wrap to a small one that would
    // seem to fit.
    return uint16_t(std::min<uint32_t>(length, 0xFFFF));
}

bool J1587BroadcastRequest::sameParameter(const Parameter& a, const Parameter& b) const {
    // The same PID with another value is a different write and has to go out as well. Empty writes
    // skip memcmp, as their pointers may be null.
    return a.mid == b.mid && a.pid == b.pid && a.capacity == b.capacity &&
           (a.capacity == 0 || std::memcmp(a.data, b.data, a.capacity) == 0);
}

bool J1587BroadcastRequest::joinsOthers() const {
    // With a low byte of 254 or 255 there is no count, so a parameter placed after it would be
    // read as part of its data.
    return !pidTakesRest(pid_);
}

}  // namespace datalink
