/*
 * Carries requests to one remote J1939 node and its answers back, through separate mailboxes for
 * short and long messages. A request waits in queue 0 or 1 by message length, or in queue 2 when
 * it has nothing to send, and returns to the idle list on withdraw. sendQueue moves `next_` past
 * what the transmitter took, and the mailbox callbacks, passed on through the functions given to
 * bind, move `confirmed_` after it. service starts the link and recreates failed mailboxes, but
 * does neither while the process is held for an address claim.
 */
#include "protocols/j1939_process.h"

#include <cstring>
#include <new>
#include <vector>

#include "api/mailboxes.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "link/j1939_stack.h"
#include "protocols/generic_request.h"
#include "protocols/send_queue.h"

namespace datalink {

namespace {

// 239 is below 240, so this PDU format addresses one node and the second header byte is its
// destination.
constexpr uint8_t kPduFormatProprietaryA = 239;
// Priority 6 sits above the two low bits: 6 << 2 is 24.
constexpr uint8_t kDefaultPriorityByte = 6 << 2;
// Mailbox notify threshold and priority of the process's own mailboxes.
constexpr uint16_t kShortThreshold = 3;
constexpr uint16_t kLongThreshold = 1;
constexpr int32_t kJ1939MailboxPriority = 1;
constexpr uint16_t kLongReceiveMessages = 2;

GenericRequest* requestAt(const ListNode* node) {
    return static_cast<GenericRequest*>(node->data);
}

}  // namespace

// ---- Transmitter ----

J1939Transmitter::J1939Transmitter(LAT_HANDLE link, uint8_t localAddress, uint8_t remoteAddress)
    : link_(link) {
    header_[0] = localAddress;
    header_[1] = remoteAddress;
    header_[2] = kPduFormatProprietaryA;
    header_[3] = kDefaultPriorityByte;
    timer_ = tmrCreate(onTimer, this, 0, kTimerStopped);
    status_ = timer_ ? recreate() : wnxStatus(wnx::kNoMemory);
}

J1939Transmitter::~J1939Transmitter() {
    tmrDestroy(timer_);
    destroyMailboxes();
}

void J1939Transmitter::destroyMailboxes() {
    if (shortMailbox_) tmbDestroyDroppingNotification(shortMailbox_);
    if (longMailbox_) tmbDestroyDroppingNotification(longMailbox_);
    // Cleared handles let recreate and the destructor call this again without destroying a mailbox
    // twice.
    shortMailbox_ = longMailbox_ = 0;
}

wnxStatus J1939Transmitter::recreate() {
    destroyMailboxes();
    wnxStatus r = tmbCreate(&shortMailbox_, link_, onShort, this, kJ1939ShortMessages,
                            kJ1939ShortBytes, kShortThreshold, kJ1939MailboxPriority);
    if (r != 0) {
        shortMailbox_ = 0;
        return status_ = r;
    }
    r = tmbCreate(&longMailbox_, link_, onLong, this, 1, kJ1939LongBytes, kLongThreshold,
                  kJ1939MailboxPriority);
    if (r != 0) longMailbox_ = 0;
    return status_ = r;
}

wnxStatus J1939Transmitter::bind(Process* owner, ProcessDone shortDone, ProcessDone longDone) {
    owner_ = owner;
    shortDone_ = shortDone;
    longDone_ = longDone;
    return status_;
}

uint16_t J1939Transmitter::freeShort() {
    uint16_t count = 0;
    // A full or unreadable mailbox returns 0 with its callbacks still on. Any other result leaves
    // them suspended, so the caller must end with resumeShort.
    if (tmbGetMessageCount(shortMailbox_, &count) != 0 || count >= kJ1939ShortMessages) return 0;
    const uint16_t free = uint16_t(kJ1939ShortMessages - count);
    tmbSuspendCallBack(shortMailbox_);
    return free;
}

uint16_t J1939Transmitter::freeLong() {
    uint16_t count = 0;
    if (tmbGetMessageCount(longMailbox_, &count) != 0 || count >= 1) return 0;
    tmbSuspendCallBack(longMailbox_);
    return 1;
}

// The request's own header keeps its destination and PDU format; the rest is the template's.
void J1939Transmitter::headerFor(const uint8_t* requestHeader, uint8_t* out) const {
    std::memcpy(out, header_, sizeof header_);
    if (requestHeader) {
        out[1] = requestHeader[1];
        out[2] = requestHeader[2];
    }
}

wnxStatus J1939Transmitter::sendShort(const uint8_t* data, uint16_t length,
                                      const uint8_t* header) {
    // The whole of `pad_` goes out each time: a shorter message is filled up with 0xFF, which
    // J1939 reads as not available, and a longer one is cut.
    if (length > sizeof pad_) length = sizeof pad_;
    std::memset(pad_, 0xFF, sizeof pad_);
    std::memcpy(pad_, data, length);
    // The error paths and disableAndEmpty leave the mailbox disabled, so it is enabled before each
    // insert.
    tmbEnable(shortMailbox_);
    uint8_t address[7];
    headerFor(header, address);
    const wnxStatus r = tmbInsertMessage(shortMailbox_, address, pad_, sizeof pad_);
    // An accepted message restarts the drain time for the whole mailbox. A refused one calls
    // `shortDone_` before the return, and through onShortDone that aborts the process's queues.
    if (r == 0)
        tmrStart(timer_, kJ1939ShortDrainMs, kTimerOneShotGrace);
    else if (shortDone_)
        shortDone_(owner_, r);
    return r;
}

int16_t J1939Transmitter::sendLong(MessageChain* chain, ChainPosition at, uint32_t length,
                                   const uint8_t* header) {
    // The mailbox length has 16 bits, so 65535 bytes is the most that passes. Success is 1 here,
    // while sendShort returns a zero status.
    if (length >= 65536) return 0;
    std::vector<uint8_t> message;
    try {
        message.resize(length);
    } catch (...) {
        if (longDone_) longDone_(owner_, wnx::kNoMemory);
        return 0;
    }
    chain->read(at, at.offset, message.data(), length);
    tmbEnable(longMailbox_);
    uint8_t address[7];
    headerFor(header, address);
    const wnxStatus r =
        tmbInsertMessage(longMailbox_, address, message.data(), uint16_t(length));
    if (r != 0) {
        if (longDone_) longDone_(owner_, r);
        return 0;
    }
    return 1;
}

void J1939Transmitter::enable() {
    tmbEnable(shortMailbox_);
    tmbEnable(longMailbox_);
}

void J1939Transmitter::disableAndEmpty() {
    for (wnxTmbHandle mailbox : {shortMailbox_, longMailbox_}) {
        tmbDisable(mailbox);
        tmbEmpty(mailbox);
    }
}

void J1939Transmitter::stop() {
    tmrStart(timer_, 0, kTimerStopped);
    tmbEmpty(shortMailbox_);
    tmbEmpty(longMailbox_);
}

int32_t J1939Transmitter::onShort(uint32_t, wnxStatus status, void* userData) {
    auto* self = static_cast<J1939Transmitter*>(userData);
    uint16_t left = 0;
    // While messages are left the drain timer starts afresh; an error empties the mailbox, so
    // `left` stays 0 and the timer stops.
    if (status == 0) {
        tmbGetMessageCount(self->shortMailbox_, &left);
    } else {
        tmbDisable(self->shortMailbox_);
        tmbEmpty(self->shortMailbox_);
    }
    tmrStart(self->timer_, left ? kJ1939ShortDrainMs : 0,
             left ? kTimerOneShotGrace : kTimerStopped);
    if (self->shortDone_) self->shortDone_(self->owner_, status);
    return 0;
}

int32_t J1939Transmitter::onLong(uint32_t, wnxStatus status, void* userData) {
    auto* self = static_cast<J1939Transmitter*>(userData);
    // No timer guards the long mailbox, so a failure after the insert reaches the process through
    // this callback.
    if (status != 0) {
        tmbDisable(self->longMailbox_);
        tmbEmpty(self->longMailbox_);
    }
    if (self->longDone_) self->longDone_(self->owner_, status);
    return 0;
}

void J1939Transmitter::onTimer(void* userData) {
    auto* self = static_cast<J1939Transmitter*>(userData);
    // The short mailbox did not drain in time. What is left is dropped, or it could still go out
    // after the process has aborted its requests.
    tmbDisable(self->shortMailbox_);
    tmbEmpty(self->shortMailbox_);
    if (self->shortDone_) self->shortDone_(self->owner_, wnx::kTransmitFailed);
}

// ---- Receiver ----

J1939Receiver::J1939Receiver(LAT_HANDLE link, uint8_t localAddress, uint8_t remoteAddress)
    : link_(link), localAddress_(localAddress), remoteAddress_(remoteAddress) {
    status_ = recreate();
}

J1939Receiver::~J1939Receiver() {
    destroyMailboxes();
}

void J1939Receiver::destroyMailboxes() {
    if (shortMailbox_) rmbDestroyDroppingNotification(shortMailbox_);
    if (longMailbox_) rmbDestroyDroppingNotification(longMailbox_);
    shortMailbox_ = longMailbox_ = 0;
}

wnxStatus J1939Receiver::recreate() {
    destroyMailboxes();
    // The new mailboxes need activate before messages are handed on; owner and handlers from bind
    // are kept.
    active_ = 0;
    wnxStatus r = rmbCreate(&shortMailbox_, link_, onMailbox, this, kJ1939ShortMessages, 0,
                            kJ1939ShortBytes, nullptr);
    if (r != 0) {
        shortMailbox_ = 0;
        return status_ = r;
    }
    // Starting one byte above the short limit keeps the two length ranges apart, so no message
    // fits both mailboxes.
    r = rmbCreate(&longMailbox_, link_, onMailbox, this, kLongReceiveMessages,
                  kJ1939ShortBytes + 1, kJ1939LongReceiveBytes, nullptr);
    if (r != 0) {
        longMailbox_ = 0;
        return status_ = r;
    }
    // Only what the remote node sends to the local address.
    const uint8_t pair[10] = {remoteAddress_, localAddress_};
    for (wnxRmbHandle mailbox : {shortMailbox_, longMailbox_})
        if ((r = rmbSetFilter(mailbox, 1, pair, pair)) != 0) return status_ = r;
    return status_ = 0;
}

wnxStatus J1939Receiver::bind(Process* owner, ProcessReceive shortHandler,
                              ProcessReceive longHandler) {
    owner_ = owner;
    shortHandler_ = shortHandler;
    longHandler_ = longHandler;
    active_ = 0;
    return status_;
}

wnxStatus J1939Receiver::activate(Process* process) {
    if (process != owner_) return wnx::kInternalError;
    // Set before the mailboxes go on, since onMailbox drops messages while this is 0.
    active_ = 1;
    wnxStatus r = rmbSetMode(shortMailbox_, WNX_RMB_KEEP_OLDEST);
    if (r == 0) r = rmbSetMode(longMailbox_, WNX_RMB_KEEP_OLDEST);
    if (r != 0) {
        rmbSetMode(shortMailbox_, WNX_RMB_OFF);
        rmbSetMode(longMailbox_, WNX_RMB_OFF);
    }
    return r;
}

void J1939Receiver::deactivate(Process* process) {
    if (process != owner_) return;
    active_ = 0;
    rmbSetMode(shortMailbox_, WNX_RMB_OFF);
    rmbSetMode(longMailbox_, WNX_RMB_OFF);
}

int32_t J1939Receiver::onMailbox(uint32_t mailbox, wnxStatus status, void* userData) {
    auto* self = static_cast<J1939Receiver*>(userData);
    const auto handle = wnxRmbHandle(mailbox & 0xFFFF);
    const bool isShort = handle == self->shortMailbox_;
    ProcessReceive handler = isShort ? self->shortHandler_ : self->longHandler_;
    if (status != 0) {
        rmbEmpty(handle);
        if (handler) handler(self->owner_, nullptr, 0, status);
        return 0;
    }
    std::vector<uint8_t> data(isShort ? kJ1939ShortBytes : kJ1939LongReceiveBytes);
    uint16_t count = 0;
    while (rmbGetMessageCount(handle, &count) == 0 && count > 0) {
        uint8_t address[7];
        uint16_t length = 0;
        uint32_t stamp = 0;
        if (rmbGetMessage(handle, address, data.data(), &length, &stamp) != 0) break;
        // Tested per message, because a handler may withdraw the last request and so deactivate
        // the receiver; what is still read after that is dropped.
        if (self->active_ && handler) handler(self->owner_, data.data(), length, 0);
    }
    return 0;
}

// ---- Process ----

Process::Process(GenericDevice* device, J1939Transmitter* transmitter, J1939Receiver* receiver)
    : receiver_(receiver), transmitter_(transmitter) {
    frameSize_ = device ? device->getMaxFrameData() : kJ1939ShortBytes;
    frame_ = new (std::nothrow) uint8_t[frameSize_ ? frameSize_ : 1]();
    idle_ = listCreate();
    for (ListNode*& q : queues_) q = listCreate();
    if (!frame_ || !idle_ || !queues_[0] || !queues_[1] || !queues_[2]) {
        status_ = wnx::kNoMemory;
        return;
    }
    for (int q = 0; q < 2; ++q) next_[q] = confirmed_[q] = queues_[q];
    status_ = receiver_->bind(this, onShortMessage, onLongMessage);
    const wnxStatus t = transmitter_->bind(this, onShortDone, onLongDone);
    if (status_ == 0) status_ = t;
}

Process::~Process() {
    // The process owns both. They go first, so no mailbox callback can reach the lists once those
    // are destroyed.
    delete transmitter_;
    delete receiver_;
    for (ListNode*& q : queues_)
        if (q) listDestroy(&q);
    if (idle_) listDestroy(&idle_);
    delete[] frame_;
}

ListNode* Process::registerRequest(GenericRequest* request) {
    if (!idle_) return nullptr;
    ListNode* node = nullptr;
    return listAppend(idle_->next, request, &node) ? node : nullptr;
}

void Process::unregisterRequest(GenericRequest* request) {
    ListNode* node = request->processNode();
    if (!node) return;
    for (int q = 0; q < 2; ++q) stepPastMarks(node, next_[q], confirmed_[q]);
    listUnlink(node);
}

int Process::queueOf(GenericRequest* request) {
    uint32_t length = 0;
    request->getMessage(&length);
    // A message of exactly kJ1939ShortBytes still goes short; one byte more goes long.
    return length > kJ1939ShortBytes ? 1 : 0;
}

void Process::place(GenericRequest* request, bool first) {
    ListNode* node = request->processNode();
    if (!node) return;
    if (!request->hasTransmission()) {
        listMoveBefore(node, queues_[2]->next);
        return;
    }
    const int q = queueOf(request);
    placeInSendQueue(queues_[q], next_[q], confirmed_[q], node, first);
}

void Process::enqueue(GenericRequest* request) {
    place(request, false);
    sendPass();
}

void Process::enqueueFirst(GenericRequest* request) {
    place(request, true);
    sendPass();
}

bool Process::running() const {
    return receiver_->isActiveFor(this) != 0;
}

void Process::sendPass() {
    if (confirming_) return;
    sendQueue(0);
    sendQueue(1);
}

void Process::sendQueue(int q) {
    // A new batch waits until the last one is wholly confirmed, because confirm measures the free
    // places against the `credits_` left by that batch.
    if (!running() || confirmed_[q] != next_[q]) return;
    credits_[q] = q == 0 ? transmitter_->freeShort() : transmitter_->freeLong();
    while (next_[q] != queues_[q] && credits_[q] > 0) {
        GenericRequest* request = requestAt(next_[q]);
        const bool longAnswer = request->expectsLongAnswer() != 0;
        // pending_[0] counts sent requests of both queues, pending_[1] those among them with a
        // long answer. With maxPending_[1] at 1 and one such request out, the next one stops this
        // queue, and requests behind it wait too.
        if (pending_[0] >= maxPending_[0] || (longAnswer && pending_[1] >= maxPending_[1])) break;
        uint32_t length = 0;
        const ChainPosition at = request->getMessage(&length);
        const uint8_t* header = request->linkHeader();
        if (q == 0) {
            const auto bytes = uint16_t(length < frameSize_ ? length : frameSize_);
            request->chain().read(at, at.offset, frame_, bytes);
            // A refused short message has already led to abortAll, so the request and the marks
            // are left alone.
            if (transmitter_->sendShort(frame_, bytes, header) != 0) break;
        } else if (!transmitter_->sendLong(&request->chain(), at, length, header)) {
            break;
        }
        // withdraw takes these counts back and asks expectsLongAnswer again, so the answer must
        // stay the same in between or pending_[1] drifts.
        ++pending_[0];
        if (longAnswer) ++pending_[1];
        request->markSent();
        --credits_[q];
        next_[q] = next_[q]->next;
    }
    // Undoes the suspension by freeShort or freeLong; without it no confirmation would arrive.
    if (q == 0)
        transmitter_->resumeShort();
    else
        transmitter_->resumeLong();
}

void Process::confirm(int q, uint16_t free) {
    confirming_ = 1;
    // Each place freed beyond `credits_` confirms the oldest message. If 5 places were free and 2
    // messages went out, `credits_` is 3; with 4 free now one request is confirmed, `credits_`
    // becomes 4, and the second waits for the next callback.
    while (credits_[q] < free && confirmed_[q] != queues_[q] && confirmed_[q] != next_[q]) {
        GenericRequest* request = requestAt(confirmed_[q]);
        // Moved on before onTransmitted, which may take the node out of the queue.
        confirmed_[q] = confirmed_[q]->next;
        ++credits_[q];
        request->onTransmitted(0);
    }
    if (q == 0)
        transmitter_->resumeShort();
    else
        transmitter_->resumeLong();
    confirming_ = 0;
    sendPass();
}

void Process::onShortDone(Process* self, int32_t status) {
    if (status != 0) {
        self->abortAll(status);
        return;
    }
    self->confirm(0, self->transmitter_->freeShort());
}

void Process::onLongDone(Process* self, int32_t status) {
    if (status == 0) {
        self->confirm(1, self->transmitter_->freeLong());
        return;
    }
    // The requests on the way in the long queue failed; the short queue goes on.
    while (self->confirmed_[1] != self->next_[1] && self->confirmed_[1] != self->queues_[1]) {
        GenericRequest* request = requestAt(self->confirmed_[1]);
        self->confirmed_[1] = self->confirmed_[1]->next;
        request->cancel(status);
    }
    self->transmitter_->enable();
    self->credits_[1] = 0;
    self->confirmed_[1] = self->next_[1];
    self->sendPass();
}

void Process::offer(const uint8_t* data, uint16_t length) {
    // One answer ends one sent request. The request that takes it may go again at once, even
    // into the other send queue (a restricted request with its response), and must not be
    // offered the same answer there.
    bool taken = false;
    // The walk ends at `next_`, as requests from there on have not been sent and cannot be
    // answered yet.
    for (int q = 0; q < 2 && !taken; ++q)
        for (ListNode* n = queues_[q]->next; n != queues_[q] && n != next_[q]; n = n->next)
            if (requestAt(n)->offerMessage(data, length)) {
                taken = true;
                break;
            }
    // Listeners are offered the message even when a sent request took it. The walk stops at the
    // first taker, whose node may have moved to another list.
    for (ListNode* n = queues_[2]->next; n != queues_[2]; n = n->next)
        if (requestAt(n)->offerMessage(data, length)) break;
}

void Process::onShortMessage(Process* self, const uint8_t* data, uint16_t length,
                             int32_t status) {
    if (status == 0) self->offer(data, length);
    self->sendPass();
}

void Process::onLongMessage(Process* self, const uint8_t* data, uint16_t length,
                            int32_t status) {
    onShortMessage(self, data, length, status);
}

void Process::withdraw(GenericRequest* request, int16_t keepRunning) {
    ListNode* node = request->processNode();
    if (!node) return;
    // Mirrors the counting in sendQueue. The tests against 0 matter because startLinkActivity
    // zeroes the counts while sent requests may still be queued.
    if (!(request->getFlags() & kRequestUnsent) && request->hasTransmission()) {
        if (pending_[0] > 0) --pending_[0];
        if (request->expectsLongAnswer() && pending_[1] > 0) {
            // A late transfer of the answer nobody waits for would hold up the next one.
            if (request->gaveUp())
                j1939AbortTransfer(receiver_->link(), receiver_->remoteAddress(),
                                   receiver_->localAddress());
            --pending_[1];
        }
    }
    // The marks step off the node before it moves; left on it they would lead into the idle list.
    for (int q = 0; q < 2; ++q) stepPastMarks(node, next_[q], confirmed_[q]);
    listMoveBefore(node, idle_->next);
    // The link stops with the last request, listeners included, unless `keepRunning` is set.
    if (!keepRunning && running() && listIsEmpty(queues_[0]) && listIsEmpty(queues_[1]) &&
        listIsEmpty(queues_[2]))
        stopLinkActivity();
    sendPass();
}

void Process::startLinkActivity() {
    if (receiver_->activate(this) == 0) transmitter_->enable();
    pending_[0] = pending_[1] = 0;
}

void Process::stopLinkActivity() {
    receiver_->deactivate(this);
    transmitter_->disableAndEmpty();
    transmitter_->stop();
}

void Process::abortAll(int32_t status) {
    transmitter_->stop();
    // The link is down before the cancels, so the sendPass in withdraw cannot send the requests
    // still to be cancelled. Queue 2 is left as it is.
    if (running()) stopLinkActivity();
    for (int q = 0; q < 2; ++q) {
        while (!listIsEmpty(queues_[q])) {
            GenericRequest* request = requestAt(queues_[q]->next);
            request->cancel(status);
            // A request that was not waiting for anything stays: take it out all the same.
            if (!listIsEmpty(queues_[q]) && requestAt(queues_[q]->next) == request)
                withdraw(request, 0);
        }
    }
    // An abort also ends an address hold, so the next service may start the link.
    held_ = 0;
}

void Process::service() {
    if (!held_) {
        // Recreated mailboxes are not started in this call: the next one finds `status_` at 0 and
        // the process not running. If either side cannot be recreated, everything queued to send
        // is aborted with that status.
        if (status_ != 0) {
            status_ = receiver_->recreate();
            if (status_ == 0) status_ = transmitter_->recreate();
            if (status_ != 0) abortAll(status_);
        } else if (!running()) {
            startLinkActivity();
        }
    }
    sendPass();
}

void Process::holdForAddressClaim() {
    // Stopped first, so withdraw and queue below cannot send before the address is claimed.
    stopLinkActivity();
    held_ = 1;
    for (int q = 0; q < 2; ++q) {
        // The requests sent and not answered go out again once the address is ours.
        std::vector<GenericRequest*> sent;
        // Collected first because withdraw relinks the nodes this walk follows.
        for (ListNode* n = queues_[q]->next; n != queues_[q] && n != next_[q]; n = n->next)
            sent.push_back(requestAt(n));
        for (GenericRequest* request : sent) {
            withdraw(request, 0);
            request->queue(0);
        }
        // Everything now in the queue is still to be sent, so both marks go back to its first
        // node, or to the list head when it is empty.
        confirmed_[q] = next_[q] = queues_[q]->next;
    }
}

void Process::releaseAfterAddressClaim() {
    if (!held_) return;
    held_ = 0;
    service();
}

}  // namespace datalink
