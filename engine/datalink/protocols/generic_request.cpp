/*
 * Drives one protocol request through its tries until its status is reported. queue arms the flags
 * and hands the request to its process, onTransmitted starts the answer timer, and onTimeout
 * either queues it again or ends it through cancel. An end passes through finish, which lets
 * complete inform dependents and library requests and then withdraws the request from the process.
 * The flags decide which of these steps still apply, so they must be set before queueing and
 * cleared before reporting.
 */
#include "protocols/generic_request.h"

#include <new>

#include "api/library_request.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"

namespace datalink {

GenericRequest::GenericRequest(GenericDevice* device, uint32_t timeout, uint16_t retries,
                               uint16_t bufferSize, int32_t processIndex)
    : device_(device),
      retries_(retries ? retries : GenericRequest::defaultRetries()),
      timeout_(0),
      bufferSize_(bufferSize),
      processIndex_(processIndex) {
    // Constructing, the class's own defaults hold (a derived class's are not there yet).
    timeout_ = timeout ? timeout : GenericRequest::defaultTimeout();
    // The default depends on processIndex_, which is initialised after retries_ in declaration
    // order, so the value that counts is taken here: 1 for process entry 3, otherwise 3.
    if (!retries) retries_ = GenericRequest::defaultRetries();
    timer_ = tmrCreate(onTimer, this, 0, kTimerStopped);
    instrs_ = slistCreate();
    subRequests_ = slistCreate();
    if (bufferSize_) buffer_ = new (std::nothrow) uint8_t[bufferSize_]();
    if (GenericProcess* p = process()) processNode_ = p->registerRequest(this);
    valid_ = (timer_ && instrs_ && subRequests_ && chain_.valid() && processNode_ &&
              (bufferSize_ == 0 || buffer_))
                 ? 1
                 : 0;
}

GenericRequest::~GenericRequest() {
    // First: a timer callback running on the service thread is waited for.
    tmrDestroy(timer_);
    // processNode_ is set only by a successful registration, so a request that never got into the
    // process is not taken out of it.
    if (processNode_)
        if (GenericProcess* p = process()) p->unregisterRequest(this);
    slistDestroy(&instrs_);
    slistDestroy(&subRequests_);
    delete[] buffer_;
}

GenericProcess* GenericRequest::process() const {
    if (!device_ || processIndex_ < 0 || processIndex_ >= kProcessEntries) return nullptr;
    return device_->getProcess(processIndex_);
}

void GenericRequest::cancel(int32_t status) {
    // The confirmation is closed first. That may start the answer timer, which the next block
    // stops again. With both flags clear nothing happens, so a request that has ended is not
    // reported twice.
    if (flags_ & kRequestConfirmPending) onTransmitted(status);
    if (flags_ & kRequestAnswerPending) {
        tmrStart(timer_, 0, kTimerStopped);
        flags_ &= uint16_t(~kRequestAnswerPending);
        finish(status);
    }
}

int16_t GenericRequest::buildMessage() {
    longAnswer_ = 0;
    chain_.clear();
    messageLength_ = 0;
    if (!buffer_) return 0;
    uint8_t* at = buffer_;
    *at++ = messageHead();
    appendMessage(at);
    // The length is the distance the position moved, so appendMessage must advance it past all it
    // wrote and stay within bufferSize_.
    messageLength_ = uint16_t(at - buffer_);
    chainLength_ = messageLength_;
    return chain_.addSegment(chain_.first(), 0, buffer_, messageLength_, 1);
}

ChainPosition GenericRequest::getMessage(uint32_t* length) {
    if (length) *length = chainLength_;
    return chain_.first();
}

void GenericRequest::resetTries() {
    tries_ = 0;
    checksumRetry_ = 0;
    checksumResends_ = 0;
}

void GenericRequest::queue(int16_t urgent) {
    arm();
    GenericProcess* p = process();
    if (!p) return;
    if (urgent)
        p->enqueueFirst(this);
    else
        p->enqueue(this);
}

void GenericRequest::onTransmitted(int32_t) {
    flags_ &= uint16_t(~kRequestConfirmPending);
    // The wait counts from the confirmation, not from queueing. A timer that is already running
    // keeps its remaining time.
    if ((flags_ & kRequestAnswerPending) && tmrMode(timer_) == kTimerStopped) {
        tmrStart(timer_, timeout_, kTimerOneShotGrace);
        waited_ = timeout_;
    }
}

void GenericRequest::onParentDone(int32_t status) {
    // A parent's failure ends this request with the same status, and complete hands it on to this
    // one's own dependents. Only a success sends it, ahead of the others in the process.
    if (status != 0) {
        complete(status);
        return;
    }
    arm();
    if (GenericProcess* p = process()) p->enqueueFirst(this);
}

void GenericRequest::arm() {
    flags_ = kRequestUnsent | kRequestConfirmPending | kRequestAnswerPending;
    tmrStart(timer_, 0, kTimerStopped);
    gaveUp_ = 0;
}

void GenericRequest::onTimeout(int32_t status) {
    GenericProcess* p = process();
    // While the process is busy, running out of time costs no try until the limit is passed. A
    // 3000 ms wait gets no restart, as 3000 + 3000 is already over 5000.
    if (p && p->isBusy()) {
        waited_ += timeout_;
        if (waited_ <= kBusyWaitLimitMs) {
            tmrStart(timer_, timeout_, kTimerOneShotGrace);
            return;
        }
    }
    if (checksumRetry_)
        ++checksumResends_;
    else
        ++tries_;
    checksumRetry_ = 0;
    // retries_ is the total number of tries, not of repeats: with 3, the first and second timeout
    // queue again and the third ends the request; with 1 it is sent once.
    if (tries_ < retries_ && checksumResends_ < kMaxChecksumResends) {
        if (p) p->withdraw(this, 1);
        queue(0);
        return;
    }
    // Tested before cancel, which clears the flag. gaveUp_ therefore marks only requests whose
    // transmission was confirmed but whose tries ran out.
    if (!(flags_ & kRequestConfirmPending)) gaveUp_ = 1;
    cancel(status);
}

void GenericRequest::complete(int32_t status) {
    flags_ &= uint16_t(~(kRequestConfirmPending | kRequestAnswerPending));
    // No answer is awaited any more: a timer left running would count a try of a request that
    // is done and send it again.
    tmrStart(timer_, 0, kTimerStopped);
    // Dependents hear first: on 0 each one arms and queues itself, on any other status it ends
    // too.
    for (SListNode* n = subRequests_; n && slistGet(n); n = slistNext(n))
        static_cast<GenericRequest*>(slistGet(n))->onParentDone(status);
    for (SListNode* n = instrs_; n && slistGet(n); n = slistNext(n))
        reqNoteCompletion(static_cast<INSTR_STRUCT*>(slistGet(n)), status);
}

void GenericRequest::finish(int32_t status) {
    complete(status);
    if (GenericProcess* p = process()) p->withdraw(this, 0);
}

void GenericRequest::retryOrFail(int32_t status) {
    if (status == wnx::kBadChecksum && checksumResends_ <= kMaxChecksumResends) {
        // Nothing is sent again right here. The request goes on waiting, and when the timer runs
        // out onTimer passes the checksum status to onTimeout, which counts a checksum re-send
        // instead of a try.
        checksumRetry_ = 1;
        flags_ |= kRequestAnswerPending;
        if (tmrMode(timer_) == kTimerStopped) tmrStart(timer_, timeout_, kTimerOneShotGrace);
        return;
    }
    onTimeout(status);
}

int16_t GenericRequest::attachInstr(INSTR_STRUCT* request) {
    // The list ends in a node without an item; inserting there appends. The expected count rises
    // only after the insert succeeded, so a library request attached to two protocol requests
    // waits for two completions.
    SListNode* last = instrs_;
    while (last && slistGet(last)) last = slistNext(last);
    if (!last || !slistInsert(last, request)) return 0;
    reqSetExpectedCount(request, uint16_t(reqGetExpectedCount(request) + 1));
    return 1;
}

void GenericRequest::takeOver(GenericRequest* other) {
    retries_ = retries_ > other->retries_ ? retries_ : other->retries_;
    timeout_ = timeout_ > other->timeout_ ? timeout_ : other->timeout_;
    auto moveAll = [](SListNode* to, SListNode* from) {
        SListNode* last = to;
        while (slistGet(last)) last = slistNext(last);
        // Each item is inserted here before it is removed there, so running out of memory leaves
        // it with the other request instead of losing it. Expected counts stay as they are, since
        // each library request still gets one completion from this merge's survivor.
        while (void* item = slistGet(from)) {
            if (!slistInsert(last, item)) break;
            last = slistNext(last);
            slistRemove(from);
        }
    };
    moveAll(instrs_, other->instrs_);
    moveAll(subRequests_, other->subRequests_);
}

int16_t GenericRequest::addSubRequest(GenericRequest* request) {
    SListNode* last = subRequests_;
    while (last && slistGet(last)) last = slistNext(last);
    return (last && slistInsert(last, request)) ? 1 : 0;
}

void GenericRequest::onTimer(void* request) {
    auto* self = static_cast<GenericRequest*>(request);
    const bool checksum =
        self->checksumRetry_ && self->checksumResends_ <= kMaxChecksumResends;
    self->onTimeout(checksum ? wnx::kBadChecksum : wnx::kNoResponse);
}

}  // namespace datalink
