/*
 * Sends a broadcast stop or start as a DM13 message and reports the outcome to every library
 * request served. resetTries builds the header and arms the flags, appendMessage writes the
 * message, and onTransmitted or offerMessage leads to finish, which passes a success through the
 * hold before the base class ends the request. The selection stays in the library request's
 * command block and is read anew when needed, so what absorb merges into that block goes out with
 * the message.
 */
#include "protocols/j73/j73_requests.h"

#include "api/library_request.h"
#include "datalink/wnx_status.h"
#include "kernel/timer.h"
#include "protocols/generic_proto_set.h"
#include "protocols/j73/j73_hold.h"

namespace datalink {

namespace {
constexpr uint8_t kAckDone = 0;
constexpr uint8_t kAckRefused = 1;
}  // namespace

// ---- J73BaseRequest ----

J73BaseRequest::J73BaseRequest(INSTR_STRUCT* instr, GenericDevice* device, uint32_t timeout,
                               uint16_t retries)
    : Dm13Request(device, timeout, retries, kDm13Length, 7) {
    servedInstrs_ = slistCreate();
    if (!servedInstrs_ || !addInstr(instr)) valid_ = 0;
}

J73BaseRequest::~J73BaseRequest() {
    slistDestroy(&servedInstrs_);
}

// The walk stops at the node with null data that ends the list, which puts the entry behind those
// already there.
int16_t J73BaseRequest::addInstr(INSTR_STRUCT* instr) {
    if (!servedInstrs_) return 0;
    SListNode* last = servedInstrs_;
    while (slistGet(last)) last = slistNext(last);
    return slistInsert(last, instr) ? 1 : 0;
}

void J73BaseRequest::clearInstrs() {
    if (servedInstrs_) slistClear(servedInstrs_);
}

INSTR_STRUCT* J73BaseRequest::firstInstr() const {
    return servedInstrs_ ? static_cast<INSTR_STRUCT*>(slistGet(servedInstrs_)) : nullptr;
}

void J73BaseRequest::resetTries() {
    prepareHeader();
    GenericRequest::resetTries();
    arm();
}

// The base call comes first because the assignment then replaces the whole flag word: 0x7 for an
// addressed command, 0x3 for one to all nodes.
void J73BaseRequest::arm() {
    GenericRequest::arm();
    flags_ = armFlags();
}

void J73BaseRequest::complete(int32_t status) {
    GenericRequest::complete(status);
    for (SListNode* n = servedInstrs_; n && slistGet(n); n = slistNext(n))
        reqNoteCompletion(static_cast<INSTR_STRUCT*>(slistGet(n)), status);
}

// ---- J73CommandRequest ----

J73CommandRequest::J73CommandRequest(INSTR_STRUCT* instr, GenericDevice* device,
                                     uint8_t* commandData, uint8_t remoteAddress,
                                     J73HoldRequest* holdRequest, uint32_t timeout,
                                     uint16_t retries)
    : J73BaseRequest(instr, device, timeout, retries),
      commandData_(commandData),
      command_(instr ? instr->descriptor.command.number : 0),
      holdRequest_(holdRequest),
      remoteAddress_(remoteAddress) {
    if (!commandData_) valid_ = 0;
    // armFlags reads the command block through allNodes, so it must wait for the null check above.
    if (valid_) flags_ = armFlags();
}

void J73CommandRequest::prepareHeader() {
    for (uint8_t& b : header_) b = 0;
    header_[1] = allNodes() ? kJ1939Global : remoteAddress_;
    header_[2] = kDm13PduFormat;
}

void J73CommandRequest::appendMessage(uint8_t*& at) {
    writeDm13Command(command_, j73Selection(commandData_), at);
    at += kDm13Length;
}

int16_t J73CommandRequest::offerMessage(const uint8_t* data, uint16_t length) {
    if (length != kDm13Length) return 0;
    if (data[0] == kAckDone || data[0] == kAckRefused) {
        if (data[2] != kDm13PduFormat) return 0;
        // Timer and answer bit are cleared first, so the command no longer counts as waiting when
        // finish runs.
        tmrStart(timer_, 0, kTimerStopped);
        flags_ &= uint16_t(~kRequestAnswerPending);
        finish(data[0] == kAckDone ? wnx::kSuccess : wnx::kNotCompleted);
        return 1;
    }
    return 1;  // some other answer of the node: still waiting
}

void J73CommandRequest::onTransmitted(int32_t status) {
    if (!allNodes()) {
        GenericRequest::onTransmitted(status);
        return;
    }
    // Nothing answers a command to all nodes: it is done once it went out.
    flags_ &= uint16_t(~kRequestConfirmPending);
    if (status == 0) finish(wnx::kSuccess);
}

void J73CommandRequest::cancel(int32_t status) {
    if (flags_ & (kRequestConfirmPending | kRequestAnswerPending)) finish(status);
}

// The hold's result replaces the success, so a command the node acknowledged as done can still end
// with another status; a failed one never reaches the hold.
void J73CommandRequest::finish(int32_t status) {
    if (status == 0 && holdRequest_)
        status = holdRequest_->noteCommand(commandData_, command_, remoteAddress_);
    GenericRequest::finish(status);
}

int16_t J73CommandRequest::absorb(GenericRequest* other, uint32_t options) {
    if (command_ != kJ73StopBroadcast && command_ != kJ73StartBroadcast) return 0;
    auto* o = dynamic_cast<J73CommandRequest*>(other);
    if (!o || o == this || o->command_ != command_ || o->allNodes() != allNodes()) return 0;
    const uint32_t mine = j73Selection(commandData_);
    const uint32_t theirs = j73Selection(o->commandData_);
    // Equal selections merge even under kOptNoCombineIntoOneMessage, unless
    // kOptNoCombineDuplicates is set too; different ones merge only without
    // kOptNoCombineIntoOneMessage.
    const bool duplicate = !(options & kOptNoCombineDuplicates) && mine == theirs;
    if (!duplicate && (options & kOptNoCombineIntoOneMessage)) return 0;
    for (SListNode* n = o->servedInstrs_; n && slistGet(n); n = slistNext(n))
        if (!addInstr(static_cast<INSTR_STRUCT*>(slistGet(n)))) return 0;
    // Left in the other list as well, these library requests could be reported twice.
    o->clearInstrs();
    setJ73Selection(commandData_, mine | (theirs & kDm13SelectionBits));
    return 1;
}

}  // namespace datalink
