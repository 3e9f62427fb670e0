/*
 * Sorts the requests of a J1587 device into three lists and feeds two transmitters from them.
 * place() chooses queue_ or longQueue_ by length, or waiting_ when there is nothing to send.
 * sendQueue() hands messages over as far as the transmitters have room, and the done handlers pass
 * sent requests on to waiting_ and refill. Received messages are offered there and to requests
 * whose sending is not yet confirmed. A transmit error on either path cancels the requests of all
 * three lists.
 */
#include "protocols/j1587/process_1587.h"

#include "protocols/generic_request.h"
#include "protocols/send_queue.h"

namespace datalink {

Process1587::Process1587(J1708Transmitter* transmitter, J1708Receiver* receiver,
                         J1587MMTransmitter* mmTransmitter, J1587MMReceiver* mmReceiver)
    : Process1708(transmitter, receiver), mmTransmitter_(mmTransmitter), mmReceiver_(mmReceiver) {
    waiting_ = listCreate();
    longQueue_ = listCreate();
    if (!waiting_ || !longQueue_) return;
    if (!mmTransmitter_->addSendListener(longDoneHandler, this)) return;
    if (!mmReceiver_->addReceiveListener(receiveHandler, this)) return;
    // Set last, so getStatus() answers 0 when a list or a listener is missing.
    mmValid_ = 1;
}

Process1587::~Process1587() {
    // The listeners go before the lists, since a report arriving in between would still use them.
    mmTransmitter_->removeListener(this);
    mmReceiver_->removeListener(this);
    if (longQueue_) listDestroy(&longQueue_);
    if (waiting_) listDestroy(&waiting_);
}

bool Process1587::startedOnBoth() const {
    return receiver_->isStartedFor(this) && mmReceiver_->isStartedFor(this);
}

void Process1587::place(GenericRequest* request, bool first) {
    ListNode* node = request->processNode();
    if (!node) return;
    if (!request->hasTransmission()) {
        listMoveBefore(node, waiting_);
        return;
    }
    uint32_t length = 0;
    request->getMessage(&length);
    if (length < kJ1587MultiSectionFrom) {
        placeInQueue(node, first);
    } else if (first && !listIsEmpty(longQueue_)) {
        // Behind the one that may be on the way.
        listMoveBefore(node, longQueue_->next->next);
    } else {
        listMoveBefore(node, first ? longQueue_->next : longQueue_);
    }
}

void Process1587::enqueue(GenericRequest* request) {
    place(request, false);
    sendPass();
}

void Process1587::enqueueFirst(GenericRequest* request) {
    place(request, true);
    sendPass();
}

void Process1587::withdraw(GenericRequest* request, int16_t keepRunning) {
    ListNode* node = request->processNode();
    if (!node) return;
    if (!(request->getFlags() & kRequestUnsent)) request->arm();
    // Runs before the move, while the node still has its neighbours in the old list.
    stepPast(node);
    // Otherwise a later report in onLongDone() could be matched to this withdrawn request.
    if (mmCurrent_ == node) mmCurrent_ = nullptr;
    listMoveBefore(node, idle_->next);
    if (!keepRunning && startedOnBoth() && listIsEmpty(queue_) && listIsEmpty(waiting_) &&
        listIsEmpty(longQueue_)) {
        receiver_->stopFor(this);
        mmReceiver_->stopFor(this);
    }
    sendPass();
}

void Process1587::abortAll(int32_t status) {
    // The transmitters stop first, so that no message is still under way when its request is
    // cancelled.
    transmitter_->reset();
    mmTransmitter_->reset();
    if (receiver_->isStartedFor(this)) receiver_->stopFor(this);
    if (mmReceiver_->isStartedFor(this)) mmReceiver_->stopFor(this);
    cancelAll(queue_, status);
    cancelAll(waiting_, status);
    cancelAll(longQueue_, status);
}

void Process1587::service() {
    if (!startedOnBoth()) {
        receiver_->startFor(this);
        mmReceiver_->startFor(this);
        pending_ = 0;
    }
    sendPass();
}

void Process1587::onReceive(const uint8_t* data, uint16_t length, int32_t status) {
    // The range from queue_->next up to next_ holds requests handed over but not yet confirmed, as
    // an answer can overtake the confirmation.
    if (status == 0) {
        // Every waiting request is offered the message, whatever the others answer.
        offerToEach(queue_->next, next_, data, length);
        offerToEach(waiting_->next, waiting_, data, length);
        // Of the long requests only the head is offered the message, because the others have not
        // been sent.
        if (!listIsEmpty(longQueue_) && mayHear(requestAt(longQueue_->next)))
            requestAt(longQueue_->next)->offerMessage(data, length);
    }
    sendPass();
}

void Process1587::refill() {
    credits_ = transmitter_->free();
    mmCredits_ = mmTransmitter_->free();
    sendQueue();
    resumeTransmitter();
}

void Process1587::onTransmitDone(int32_t status) {
    if (status != 0) {
        abortAll(status);
        return;
    }
    confirmSent(waiting_);
    refill();
}

void Process1587::longDoneHandler(GenericProcess* process, int32_t status) {
    static_cast<Process1587*>(process)->onLongDone(status);
}

void Process1587::onLongDone(int32_t status) {
    if (status != 0) {
        abortAll(status);
        return;
    }
    // After a withdrawal mmCurrent_ is null, and the report only leads to refill().
    if (mmCurrent_ && !listIsEmpty(longQueue_) && longQueue_->next == mmCurrent_) {
        ListNode* node = mmCurrent_;
        mmCurrent_ = nullptr;
        ++mmCredits_;
        // Moved before onTransmitted() runs, so the request is already in its new list if that
        // call withdraws it.
        listMoveBefore(node, waiting_);
        requestAt(node)->onTransmitted(0);
    }
    refill();
}

void Process1587::resumeTransmitter() {
    transmitter_->resume();
    mmTransmitter_->resume();
}

void Process1587::sendPass() {
    // The done handlers call refill() directly and so pass by these conditions.
    if (sending_ || hasUnconfirmed() || !startedOnBoth()) return;
    refill();
}

void Process1587::sendQueue() {
    while (next_ != queue_ && credits_ > 0) {
        GenericRequest* request = requestAt(next_);
        const uint16_t bytes = copyMessage(request);
        // A refused message stays at next_ and is tried again in a later pass.
        if (transmitter_->send(frame_, bytes, 0) != 0) break;
        request->markSent();
        --credits_;
        next_ = next_->next;
    }
    for (ListNode* n = longQueue_->next; n != longQueue_ && mmCredits_ > 0; n = n->next) {
        // The request under way stays in longQueue_ until it is done and must not be sent twice.
        if (n == mmCurrent_) continue;
        GenericRequest* request = requestAt(n);
        const uint16_t bytes = copyMessage(request);
        if (mmTransmitter_->send(frame_, bytes, kJ1708DefaultPriority) != 0) break;
        request->markSent();
        --mmCredits_;
        mmCurrent_ = n;
    }
}

}  // namespace datalink
