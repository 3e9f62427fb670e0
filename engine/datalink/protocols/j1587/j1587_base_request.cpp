/*
 * Keeps the parameter entries of a J1587 request and decides when it is over. An answer and the
 * transmit confirmation may come in either order: checkDone closes the answer side, onTransmitted
 * the confirmation side, and whichever comes last calls finish. absorb moves another request's
 * entry into this one and deletes the emptied request.
 */
#include "protocols/j1587/j1587_base_request.h"

#include <algorithm>
#include <new>

#include "api/library_request.h"
#include "kernel/timer.h"
#include "protocols/generic_process.h"
#include "protocols/generic_proto_set.h"
#include "protocols/j1587/j1587_parameters.h"

namespace datalink {

J1587BaseRequest::J1587BaseRequest(INSTR_STRUCT* instr, GenericDevice* device, uint8_t ownMid,
                                   uint16_t pid, uint8_t* data, uint16_t capacity, uint32_t timeout,
                                   uint16_t retries)
    : GenericRequest(device, timeout, retries, kJ1587BufferSize, kJ1587Process),
      ownMid_(ownMid),
      pid_(pid) {
    parameters_ = slistCreate();
    auto* entry = new (std::nothrow) Parameter{instr, ownMid, pid, data, capacity};
    if (!parameters_ || !entry || !slistInsert(parameters_, entry)) {
        delete entry;
        // The base constructor has already judged its own parts, so valid_ is only lowered here
        // and never raised.
        valid_ = 0;
    }
}

J1587BaseRequest::~J1587BaseRequest() {
    for (SListNode* n = parameters_; n && slistGet(n); n = slistNext(n)) {
        // Entries chained by sameNext are not in the list themselves and have to be freed along
        // with the one they hang on.
        for (auto* p = static_cast<Parameter*>(slistGet(n)); p;) {
            Parameter* next = p->sameNext;
            delete p;
            p = next;
        }
    }
    slistDestroy(&parameters_);
}

J1587BaseRequest::Parameter* J1587BaseRequest::firstEntry() const {
    return parameters_ ? static_cast<Parameter*>(slistGet(parameters_)) : nullptr;
}

uint8_t J1587BaseRequest::addressByte() const {
    // The message starts with the own MID, so the base's buffer_[0] would not give the node that
    // was asked.
    const Parameter* first = firstEntry();
    return first ? first->mid : 0;
}

uint8_t J1587BaseRequest::identifierByte() const {
    // On page two the escape stands in for the PID, and pageTwoIdentifier supplies the low byte:
    // PID 300 gives 44.
    return pid_ < kJ1587PageTwo ? uint8_t(pid_) : kJ1587PageEscape;
}

void J1587BaseRequest::arm() {
    // The timer is left alone: a monitor starts its wait before it is queued.
    flags_ = initialFlags();
    gaveUp_ = 0;
    // A new try needs every parameter answered again, including those the previous try had already
    // received.
    forEachEntry([](Parameter& p) { p.done = 0; });
}

void J1587BaseRequest::resetTries() {
    GenericRequest::resetTries();
    arm();
}

bool J1587BaseRequest::allDone() const {
    bool done = true;
    forEachEntry([&](const Parameter& p) { done = done && p.done; });
    return done;
}

void J1587BaseRequest::checkDone(int32_t failed) {
    if (!(flags_ & kRequestAnswerPending)) return;  // ended already
    // One failed entry ends the whole request at once, whereas success waits for the last entry.
    if (failed == 0 && !allDone()) return;
    tmrStart(timer_, 0, kTimerStopped);
    flags_ &= uint16_t(~kRequestAnswerPending);
    if (flags_ & kRequestConfirmPending)
        pendingStatus_ = failed;  // told at the transmit confirmation
    else
        finish(failed);
}

void J1587BaseRequest::onTransmitted(int32_t status) {
    if (flags_ & kRequestAnswerPending) {
        GenericRequest::onTransmitted(status);
        return;
    }
    // The answer came first.
    flags_ &= uint16_t(~kRequestConfirmPending);
    finish(pendingStatus_);
}

void J1587BaseRequest::finish(int32_t status) {
    // Reports through the entries instead of the base's instrs_, and touches neither flags nor
    // timer. Callers must have settled both before, as cancel and checkDone do.
    forEachEntry([status](Parameter& p) {
        if (p.instr) reqNoteCompletion(p.instr, status);
    });
    if (GenericProcess* p = process()) p->withdraw(this, 0);
}

int16_t J1587BaseRequest::absorb(GenericRequest* other, uint32_t options) {
    auto* o = dynamic_cast<J1587BaseRequest*>(other);
    if (!o || o == this || o->ownMid_ != ownMid_ || o->pageTwo() != pageTwo() ||
        addressByte() == kJ1587GlobalMid || o->addressByte() == kJ1587GlobalMid)
        return 0;
    // Only the first entry, with whatever is chained to it, is carried over, so the other request
    // is expected to hold a single one.
    Parameter* theirs = o->firstEntry();
    if (!theirs) return 0;
    bool absorbed = false;
    if (!(options & kOptNoCombineDuplicates)) {
        for (SListNode* n = parameters_; n && slistGet(n) && !absorbed; n = slistNext(n)) {
            auto* mine = static_cast<Parameter*>(slistGet(n));
            if (!sameParameter(*mine, *theirs)) continue;
            // One answer serves both library requests.
            Parameter* last = mine;
            while (last->sameNext) last = last->sameNext;
            last->sameNext = theirs;
            // Detaches the entry before the other request is deleted; its destructor would
            // otherwise free an entry that now belongs here.
            slistClear(o->parameters_);
            absorbed = true;
        }
    }
    if (!absorbed && !(options & kOptNoCombineIntoOneMessage) && joinsOthers() &&
        o->joinsOthers() && requestLength() + o->requestLength() <= kJ1587JoinedLength) {
        // The other's parameter comes first in the message.
        if (!slistInsert(parameters_, theirs)) return 0;
        slistClear(o->parameters_);
        absorbed = true;
    }
    if (!absorbed) return 0;
    retries_ = std::max(retries_, o->retries_);
    timeout_ = std::max(timeout_, o->timeout_);
    delete o;
    return 1;
}

}  // namespace datalink
