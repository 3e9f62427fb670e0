/*
 * Moves requests between an idle list, a send queue and a listener queue while a pair of mailbox
 * wrappers carries their bytes. Placing a request triggers sendPass, which frames and sends from
 * next_ on; the transmit callback then advances confirmed_, and received frames are offered to the
 * requests already sent and to the listeners. Mailbox errors come back through the same two
 * callbacks, and a transmit error empties the send queue. Most paths end in another sendPass, so a
 * request that could not go at once gets its turn later.
 */
#include "protocols/usb_process.h"

#include <cstring>
#include <new>

#include "api/mailboxes.h"
#include "datalink/wnx_status.h"
#include "link/link_stack.h"
#include "protocols/generic_request.h"
#include "protocols/send_queue.h"

namespace datalink {

namespace {

// Notify threshold and priority of the transmit mailbox.
constexpr uint16_t kTransmitThreshold = 3;
constexpr int32_t kTransmitPriority = 1;

GenericRequest* requestAt(const ListNode* node) {
    return static_cast<GenericRequest*>(node->data);
}

}  // namespace

// ---- Transmitter ----

UsbTransmitter::UsbTransmitter(LAT_HANDLE link, uint8_t channel) : link_(link) {
    // The second header byte stays 0, and both go out as the address of each message.
    header_[0] = channel;
    timer_ = tmrCreate(onTimer, this, 0, kTimerStopped);
    status_ = timer_ ? recreate() : wnxStatus(wnx::kNoMemory);
}

UsbTransmitter::~UsbTransmitter() {
    if (timer_) tmrDestroy(timer_);
    if (mailbox_) tmbDestroyDroppingNotification(mailbox_);
}

wnxStatus UsbTransmitter::recreate() {
    if (mailbox_) tmbDestroyDroppingNotification(mailbox_);
    mailbox_ = 0;
    const wnxStatus r = tmbCreate(&mailbox_, link_, onMailbox, this, kUsbMessages, kUsbFrameBytes,
                                  kTransmitThreshold, kTransmitPriority);
    if (r != 0) mailbox_ = 0;
    return status_ = r;
}

wnxStatus UsbTransmitter::bind(USBProcess* owner, UsbDone done) {
    owner_ = owner;
    done_ = done;
    return status_;
}

// A nonzero result leaves the mailbox callbacks suspended, so the caller must call resume when it
// has finished its bookkeeping. With 3 messages inside it returns 5; a full mailbox or a failed
// count gives 0 and suspends nothing.
uint16_t UsbTransmitter::free() {
    uint16_t count = 0;
    if (tmbGetMessageCount(mailbox_, &count) != 0 || count >= kUsbMessages) return 0;
    tmbSuspendCallBack(mailbox_);
    return uint16_t(kUsbMessages - count);
}

// The done callback runs before send returns, so by the time the caller sees the error the process
// has already aborted its send queue.
void UsbTransmitter::fail(wnxStatus status) {
    tmrStart(timer_, kUsbDrainMs, kTimerOneShotGrace);
    if (done_) done_(owner_, status);
}

wnxStatus UsbTransmitter::send(const uint8_t* data, uint32_t length) {
    if (length > kUsbFrameBytes) {
        fail(wnx::kInvalidLength);
        return wnx::kInvalidLength;
    }
    tmbEnable(mailbox_);
    uint8_t address[kFrameAddressSize] = {header_[0], header_[1]};
    const wnxStatus r = tmbInsertMessage(mailbox_, address, data, uint16_t(length));
    // Each accepted message restarts the drain time, which therefore counts from the latest one.
    if (r == 0)
        tmrStart(timer_, kUsbDrainMs, kTimerOneShotGrace);
    else
        fail(r);
    return r;
}

void UsbTransmitter::disableAndEmpty() {
    tmbDisable(mailbox_);
    tmbEmpty(mailbox_);
}

void UsbTransmitter::stop() {
    tmrStart(timer_, 0, kTimerStopped);
    tmbEmpty(mailbox_);
}

int32_t UsbTransmitter::onMailbox(uint32_t mailbox, wnxStatus status, void* userData) {
    auto* self = static_cast<UsbTransmitter*>(userData);
    // Callbacks for a mailbox that recreate has since replaced are ignored.
    if (wnxTmbHandle(mailbox & 0xFFFF) != self->mailbox_) return 0;
    uint16_t left = 0;
    if (status == 0)
        tmbGetMessageCount(self->mailbox_, &left);
    else
        self->disableAndEmpty();
    // While messages remain, each completion gives the rest a fresh 1000 ms; an empty mailbox
    // stops the timer.
    tmrStart(self->timer_, left ? kUsbDrainMs : 0, left ? kTimerOneShotGrace : kTimerStopped);
    if (self->done_) self->done_(self->owner_, status);
    return 0;
}

// Runs when the mailbox did not drain in time: what is left is dropped first, then the process
// hears of the failure.
void UsbTransmitter::onTimer(void* userData) {
    auto* self = static_cast<UsbTransmitter*>(userData);
    self->disableAndEmpty();
    if (self->done_) self->done_(self->owner_, wnx::kTransmitFailed);
}

// ---- Receiver ----

UsbReceiver::UsbReceiver(LAT_HANDLE link, uint8_t channel) : link_(link), channel_(channel) {
    buffer_ = new (std::nothrow) uint8_t[kUsbFrameBytes + 1]();
    status_ = buffer_ ? recreate() : wnxStatus(wnx::kNoMemory);
}

UsbReceiver::~UsbReceiver() {
    if (mailbox_) rmbDestroyDroppingNotification(mailbox_);
    delete[] buffer_;
}

wnxStatus UsbReceiver::recreate() {
    if (mailbox_) rmbDestroyDroppingNotification(mailbox_);
    mailbox_ = 0;
    // A new mailbox starts inactive, which makes the process look stopped and lets service
    // activate it again.
    active_ = 0;
    wnxStatus r =
        rmbCreate(&mailbox_, link_, onMailbox, this, kUsbMessages, 0, kUsbFrameBytes, nullptr);
    if (r != 0) {
        mailbox_ = 0;
        return status_ = r;
    }
    const uint8_t filter[kFilterRecordSize] = {channel_};
    r = rmbSetFilter(mailbox_, kFilterProprietary, filter, filter);
    return status_ = r;
}

wnxStatus UsbReceiver::bind(UsbReceive handler, USBProcess* owner) {
    handler_ = handler;
    owner_ = owner;
    active_ = 0;
    return status_;
}

wnxStatus UsbReceiver::activate(USBProcess* process) {
    if (process != owner_) return wnx::kInternalError;
    active_ = 1;
    const wnxStatus r = rmbSetMode(mailbox_, WNX_RMB_KEEP_OLDEST);
    if (r != 0) rmbSetMode(mailbox_, WNX_RMB_OFF);
    return r;
}

void UsbReceiver::deactivate(USBProcess* process) {
    if (process != owner_) return;
    active_ = 0;
    rmbSetMode(mailbox_, WNX_RMB_OFF);
}

int32_t UsbReceiver::onMailbox(uint32_t, wnxStatus status, void* userData) {
    auto* self = static_cast<UsbReceiver*>(userData);
    // On an error the handler gets a null pointer and length 0, so it must check the status before
    // the data.
    if (status != 0) {
        rmbEmpty(self->mailbox_);
        if (self->handler_) self->handler_(self->owner_, nullptr, 0, status);
        return 0;
    }
    uint16_t count = 0;
    // One callback may stand for several messages, so it reads until none is left. Messages that
    // come while inactive are read and dropped.
    while (rmbGetMessageCount(self->mailbox_, &count) == 0 && count > 0) {
        uint8_t address[kFrameAddressSize];
        uint16_t length = 0;
        uint32_t stamp = 0;
        if (rmbGetMessage(self->mailbox_, address, self->buffer_, &length, &stamp) != 0) break;
        if (self->active_ && self->handler_) self->handler_(self->owner_, self->buffer_, length, 0);
    }
    return 0;
}

// ---- Process ----

USBProcess::USBProcess(UsbTransmitter* transmitter, UsbReceiver* receiver)
    : receiver_(receiver), transmitter_(transmitter) {
    frame_ = new (std::nothrow) uint8_t[kUsbPrefixBytes + kUsbFrameBytes]();
    idle_ = listCreate();
    for (ListNode*& q : queues_) q = listCreate();
    if (!frame_ || !idle_ || !queues_[0] || !queues_[1]) {
        status_ = wnx::kNoMemory;
        return;
    }
    // Both marks on the sentinel mean that nothing is on the way and nothing waits to be sent.
    next_ = confirmed_ = queues_[0];
    status_ = receiver_->bind(onFrame, this);
    const wnxStatus t = transmitter_->bind(this, onDone);
    if (status_ == 0) status_ = t;
}

USBProcess::~USBProcess() {
    // The mailboxes go before the lists, because their callbacks walk the queues.
    delete transmitter_;
    delete receiver_;
    for (ListNode*& q : queues_)
        if (q) listDestroy(&q);
    if (idle_) listDestroy(&idle_);
    delete[] frame_;
}

ListNode* USBProcess::registerRequest(GenericRequest* request) {
    if (!idle_) return nullptr;
    ListNode* node = nullptr;
    return listAppend(idle_->next, request, &node) ? node : nullptr;
}

void USBProcess::unregisterRequest(GenericRequest* request) {
    ListNode* node = request->processNode();
    if (!node) return;
    // The marks must move while the node still has its neighbour; afterwards they would point
    // outside the queue.
    stepPastMarks(node, next_, confirmed_);
    listUnlink(node);
}

void USBProcess::place(GenericRequest* request, bool first) {
    ListNode* node = request->processNode();
    if (!node) return;
    // Listeners are put at the front of queue 1 and touch neither the marks nor the pending count.
    if (!request->hasTransmission()) {
        listMoveBefore(node, queues_[1]->next);
        return;
    }
    placeInSendQueue(queues_[0], next_, confirmed_, node, first);
}

void USBProcess::enqueue(GenericRequest* request) {
    place(request, false);
    sendPass();
}

void USBProcess::enqueueFirst(GenericRequest* request) {
    place(request, true);
    sendPass();
}

void USBProcess::sendPass() {
    // A new batch waits until the previous one is fully confirmed. Requests placed before the link
    // runs stay queued until service starts it.
    if (!running() || confirmed_ != next_) return;
    credits_ = transmitter_->free();
    // With maxPending_ 1 and 8 free places one request goes out; the next waits until a withdraw
    // lowers pending_.
    while (next_ != queues_[0] && credits_ > 0 && pending_ < maxPending_) {
        GenericRequest* request = requestAt(next_);
        uint32_t length = 0;
        const ChainPosition at = request->getMessage(&length);
        const uint32_t framed = length + kUsbPrefixBytes;
        // A message too long for the frame is not copied, but still handed to send, which refuses
        // it by its length.
        if (framed <= kUsbFrameBytes) {
            frame_[0] = frame_[1] = 0;
            request->chain().read(at, at.offset, frame_ + kUsbPrefixBytes, length);
        }
        // The failure has already run abortAll, so the request and the marks must not be touched
        // after it.
        if (transmitter_->send(frame_, framed) != 0) break;
        ++pending_;
        request->markSent();
        --credits_;
        next_ = next_->next;
    }
    transmitter_->resume();
}

void USBProcess::onDone(USBProcess* self, int32_t status) {
    // One failed transmission cancels everything in the send queue, not just the message
    // concerned; the listeners stay.
    if (status != 0) {
        self->abortAll(status);
        return;
    }
    const uint16_t free = self->transmitter_->free();
    // Each place freed since the last count confirms one request, oldest first. After 3 sends from
    // 8 places credits_ is 5; with one message still inside, free is 7, so two requests are
    // confirmed.
    while (self->credits_ < free && self->confirmed_ != self->next_ &&
           self->confirmed_ != self->queues_[0]) {
        GenericRequest* request = requestAt(self->confirmed_);
        // Mark and credit are settled before the request is told, so it may leave the queue from
        // inside onTransmitted.
        self->confirmed_ = self->confirmed_->next;
        ++self->credits_;
        request->onTransmitted(0);
    }
    self->transmitter_->resume();
    self->sendPass();
}

void USBProcess::onFrame(USBProcess* self, const uint8_t* data, uint16_t length, int32_t status) {
    // Frames without a whole prefix reach nobody; the requests see the bytes behind it.
    if (status == 0 && length >= kUsbPrefixBytes) {
        const uint8_t* message = data + kUsbPrefixBytes;
        const auto bytes = uint16_t(length - kUsbPrefixBytes);
        // Every request hears the frame, whatever the others answer.
        offerToEach(self->queues_[0]->next, self->next_, message, bytes);
        offerToEach(self->queues_[1]->next, self->queues_[1], message, bytes);
    }
    self->sendPass();
}

void USBProcess::withdraw(GenericRequest* request, int16_t keepRunning) {
    ListNode* node = request->processNode();
    if (!node) return;
    // Only a request that was really sent took a pending place. The test for zero keeps the 8-bit
    // count from wrapping to 255.
    if (!(request->getFlags() & kRequestUnsent) && request->hasTransmission() && pending_ > 0)
        --pending_;
    stepPastMarks(node, next_, confirmed_);
    listMoveBefore(node, idle_->next);
    if (!keepRunning && running() && listIsEmpty(queues_[0]) && listIsEmpty(queues_[1]))
        stopLinkActivity();
    sendPass();
}

void USBProcess::stopLinkActivity() {
    receiver_->deactivate(this);
    transmitter_->disableAndEmpty();
    transmitter_->stop();
}

void USBProcess::abortAll(int32_t status) {
    transmitter_->stop();
    if (running()) stopLinkActivity();
    // Taking the head anew each turn stays valid even if a cancel moves other requests too.
    while (!listIsEmpty(queues_[0])) {
        GenericRequest* request = requestAt(queues_[0]->next);
        request->cancel(status);
        // A request that was not waiting for anything stays: take it out all the same.
        if (!listIsEmpty(queues_[0]) && requestAt(queues_[0]->next) == request)
            withdraw(request, 0);
    }
    held_ = 0;
}

void USBProcess::service() {
    if (!held_) {
        // After a failed setup both mailboxes are built again, the transmitter only if the
        // receiver succeeded. Activation then follows on the next service call, as this branch
        // does not start the link.
        if (status_ != 0) {
            status_ = receiver_->recreate();
            if (status_ == 0) status_ = transmitter_->recreate();
            if (status_ != 0) abortAll(status_);
        } else if (!running()) {
            if (receiver_->activate(this) == 0) transmitter_->enable();
            pending_ = 0;
        }
    }
    sendPass();
}

}  // namespace datalink
