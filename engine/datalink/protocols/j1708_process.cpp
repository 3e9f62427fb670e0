/*
 * Sends queued requests one at a time over a shared J1708 transmitter and offers received messages
 * to the request at the front. A request's node lives in the idle list or the send queue, where
 * `confirmed_` marks the oldest message not yet known to be out and `next_` the first not yet
 * sent. Enqueue, withdraw, receive and service calls lead to sendPass, which sends nothing until
 * service has started the process on the receiver. The transmitter's reports come back through
 * sentHandler and confirm sent requests or, on an error, abort the queue.
 */
#include "protocols/j1708_process.h"

#include <new>

#include "datalink/wnx_status.h"
#include "protocols/generic_request.h"
#include "protocols/send_queue.h"

namespace datalink {

Process1708::Process1708(J1708Transmitter* transmitter, J1708Receiver* receiver)
    : receiver_(receiver), transmitter_(transmitter) {
    frame_ = new (std::nothrow) uint8_t[kJ1708LargestMessage]();
    idle_ = listCreate();
    queue_ = listCreate();
    if (!frame_ || !idle_ || !queue_) return;
    next_ = confirmed_ = queue_;
    if (!transmitter_->addSendListener(sentHandler, this)) return;
    if (!receiver_->addReceiveListener(receiveHandler, this)) return;
    // Set last, so getStatus reports 0 after an early return above.
    ownValid_ = 1;
}

Process1708::~Process1708() {
    // The shared transceivers would otherwise keep calling into a destroyed process.
    transmitter_->removeListener(this);
    receiver_->removeListener(this);
    if (queue_) listDestroy(&queue_);
    if (idle_) listDestroy(&idle_);
    delete[] frame_;
}

void Process1708::sentHandler(GenericProcess* process, int32_t status) {
    static_cast<Process1708*>(process)->onTransmitDone(status);
}

void Process1708::receiveHandler(GenericProcess* process, const uint8_t* data, uint16_t length,
                                 int32_t status) {
    static_cast<Process1708*>(process)->onReceive(data, length, status);
}

ListNode* Process1708::registerRequest(GenericRequest* request) {
    if (!idle_) return nullptr;
    ListNode* node = nullptr;
    return listAppend(idle_->next, request, &node) ? node : nullptr;
}

void Process1708::stepPast(const ListNode* node) {
    stepPastMarks(node, next_, confirmed_);
}

void Process1708::unregisterRequest(GenericRequest* request) {
    ListNode* node = request->processNode();
    if (!node) return;
    stepPast(node);
    listUnlink(node);
}

void Process1708::placeInQueue(ListNode* node, bool first) {
    placeInSendQueue(queue_, next_, confirmed_, node, first);
}

void Process1708::enqueue(GenericRequest* request) {
    if (ListNode* node = request->processNode()) placeInQueue(node, false);
    sendPass();
}

void Process1708::enqueueFirst(GenericRequest* request) {
    if (ListNode* node = request->processNode()) placeInQueue(node, true);
    sendPass();
}

void Process1708::withdraw(GenericRequest* request, int16_t keepRunning) {
    ListNode* node = request->processNode();
    if (!node) return;
    // sendQueue counted this request when it went out; the guard covers a restart, where service
    // has already zeroed the count.
    if (!(request->getFlags() & kRequestUnsent) && pending_ > 0) --pending_;
    stepPast(node);
    listMoveBefore(node, idle_->next);
    if (!keepRunning && startedOnReceiver() && listIsEmpty(queue_)) receiver_->stopFor(this);
    sendPass();
}

void Process1708::cancelAll(ListNode* list, int32_t status) {
    while (!listIsEmpty(list)) {
        GenericRequest* request = requestAt(list->next);
        request->cancel(status);
        // cancel may already have taken the request out; one still in front is withdrawn, or the
        // loop would not end.
        if (!listIsEmpty(list) && requestAt(list->next) == request) withdraw(request, 0);
    }
}

void Process1708::abortAll(int32_t status) {
    transmitter_->reset();
    // Stopped before the cancels, so the sendPass in each withdraw sends nothing from the queue
    // being emptied.
    if (startedOnReceiver()) receiver_->stopFor(this);
    cancelAll(queue_, status);
}

void Process1708::service() {
    if (!startedOnReceiver()) {
        receiver_->startFor(this);
        pending_ = 0;
    }
    sendPass();
}

void Process1708::onReceive(const uint8_t* data, uint16_t length, int32_t status) {
    if (status != 0 || listIsEmpty(queue_)) return;
    GenericRequest* first = requestAt(queue_->next);
    if (mayHear(first)) first->offerMessage(data, length);
    sendPass();
}

void Process1708::confirmSent(ListNode* into) {
    // Holds off a sendPass reached from onTransmitted until marks and credits agree again.
    sending_ = 1;
    // A place freed beyond `credits_` is one message gone: with 8 places free, one send leaves
    // `credits_` at 7, and when free() is 8 again one request is confirmed.
    while (confirmed_ != next_ && confirmed_ != queue_ && credits_ < transmitter_->free()) {
        ListNode* node = confirmed_;
        confirmed_ = node->next;
        ++credits_;
        if (into) listMoveBefore(node, into);
        requestAt(node)->onTransmitted(0);
    }
    resumeTransmitter();
    sending_ = 0;
}

void Process1708::onTransmitDone(int32_t status) {
    if (status != 0) {
        abortAll(status);
        return;
    }
    confirmSent(nullptr);
    sendPass();
}

void Process1708::sendPass() {
    if (sending_ || !startedOnReceiver() || hasUnconfirmed()) return;
    credits_ = freeTransmitPlaces();
    sendQueue();
    resumeTransmitter();
}

uint16_t Process1708::copyMessage(GenericRequest* request) {
    uint32_t length = 0;
    const ChainPosition at = request->getMessage(&length);
    const auto bytes = uint16_t(length < kJ1708LargestMessage ? length : kJ1708LargestMessage);
    request->chain().read(at, at.offset, frame_, bytes);
    return bytes;
}

void Process1708::sendQueue() {
    while (next_ != queue_ && credits_ > 0 && pending_ == 0) {
        GenericRequest* request = requestAt(next_);
        if (!request->hasTransmission()) break;
        const uint16_t bytes = copyMessage(request);
        // A failed send has already reported to this process, which aborted its queue, so neither
        // the request nor the marks are touched here.
        if (transmitter_->send(frame_, bytes, 0) != 0) break;
        ++pending_;
        request->markSent();
        --credits_;
        next_ = next_->next;
    }
}

}  // namespace datalink
