/*
 * Runs the requests of a J1587 device over the transport pair, with one queue for all lengths and
 * one list of listeners. Requests go out from queue_ and pass to listening_ when their transfer is
 * confirmed; received transfers are offered to both. Unlike in Process1587, a failed transfer
 * costs only its own request, and the queue goes on with the next.
 */
#include "protocols/j1587/process_1587_tp.h"

#include "protocols/generic_request.h"
#include "protocols/send_queue.h"

namespace datalink {

Process1587Tp::Process1587Tp(J1587TPTransmitter* transmitter, J1587TPReceiver* receiver)
    : Process1708(transmitter, receiver) {
    listening_ = listCreate();
}

Process1587Tp::~Process1587Tp() {
    if (listening_) listDestroy(&listening_);
}

void Process1587Tp::place(GenericRequest* request, bool first) {
    ListNode* node = request->processNode();
    if (!node) return;
    if (request->hasTransmission())
        placeInQueue(node, first);
    else
        listMoveBefore(node, listening_);
}

void Process1587Tp::enqueue(GenericRequest* request) {
    place(request, false);
    sendPass();
}

void Process1587Tp::enqueueFirst(GenericRequest* request) {
    place(request, true);
    sendPass();
}

void Process1587Tp::withdraw(GenericRequest* request, int16_t keepRunning) {
    ListNode* node = request->processNode();
    if (!node) return;
    if (!(request->getFlags() & kRequestUnsent)) {
        // The test keeps the count from going below 0 when onTransmitDone() has already cleared
        // it.
        if (pending_ > 0) --pending_;
        request->arm();
    }
    stepPast(node);
    listMoveBefore(node, idle_->next);
    if (!keepRunning && startedOnReceiver() && listIsEmpty(queue_) && listIsEmpty(listening_))
        receiver_->stopFor(this);
    sendPass();
}

void Process1587Tp::abortAll(int32_t status) {
    transmitter_->reset();
    if (startedOnReceiver()) receiver_->stopFor(this);
    cancelAll(queue_, status);
    cancelAll(listening_, status);
}

void Process1587Tp::onReceive(const uint8_t* data, uint16_t length, int32_t status) {
    if (status == 0) {
        // Every sent request and every listener hears the transfer.
        offerToEach(queue_->next, next_, data, length);
        offerToEach(listening_->next, listening_, data, length);
        sendPass();
        return;
    }
    // The transmitter is not free while the receiver is busy, so a failed reception must also get
    // the queue moving again.
    refill();
}

void Process1587Tp::refill() {
    if (!startedOnReceiver()) return;
    // At most 1 for this transmitter, so one transfer starts at a time.
    credits_ = transmitter_->free();
    sendQueue();
    resumeTransmitter();
}

void Process1587Tp::onTransmitDone(int32_t status) {
    if (status != 0) {
        sending_ = 1;
        // The transfer of the request on the way failed: it ends with the transfer's status.
        if (confirmed_ != next_ && confirmed_ != queue_) {
            GenericRequest* request = requestAt(confirmed_);
            // Moves on before cancel(), which may take the node out of queue_ and change its next.
            confirmed_ = confirmed_->next;
            request->cancel(status);
        }
        pending_ = 0;
        sending_ = 0;
    } else {
        confirmSent(listening_);
    }
    refill();
}

}  // namespace datalink
