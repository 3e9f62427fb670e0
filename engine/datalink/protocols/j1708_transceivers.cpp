/*
 * Wraps a J1708 transmit and a receive mailbox so that several processes can share them. The base
 * class keeps a linked list of listener records and counts the started ones in `users_`; startFor
 * and stopFor switch the transceiver when that count leaves or reaches zero. The transmitter
 * guards its mailbox with one timer, and a callback, a timeout and a refused send all end as a
 * status to the started send listeners. The receiver drains its mailbox on a callback and hands
 * each message to the started receive listeners.
 */
#include "protocols/j1708_transceivers.h"

#include <cstring>
#include <new>

#include "api/mailboxes.h"
#include "datalink/wnx_status.h"
#include "link/link_stack.h"

namespace datalink {

// ---- Transceiver ----

J1708Transceiver::~J1708Transceiver() {
    while (listeners_) {
        Listener* next = listeners_->next;
        delete listeners_;
        listeners_ = next;
    }
}

J1708Transceiver::Listener* J1708Transceiver::find(const GenericProcess* process) const {
    for (Listener* l = listeners_; l; l = l->next)
        if (l->process == process) return l;
    return nullptr;
}

// New records go to the front, so the latest listener hears reports first.
int16_t J1708Transceiver::add(Listener listener) {
    auto* record = new (std::nothrow) Listener(listener);
    if (!record) return 0;
    record->next = listeners_;
    listeners_ = record;
    if (record->started) ++users_;
    return 1;
}

int16_t J1708Transceiver::addSendListener(J1708SendHandler handler, GenericProcess* process) {
    return add({process, 1, handler, nullptr, nullptr});
}

int16_t J1708Transceiver::addReceiveListener(J1708ReceiveHandler handler, GenericProcess* process) {
    return add({process, 0, nullptr, handler, nullptr});
}

int16_t J1708Transceiver::startFor(GenericProcess* process) {
    Listener* l = find(process);
    if (!l) return 0;
    if (l->started) return 1;
    // Set before start() so a report raised from inside it already reaches this listener, and
    // taken back when start() fails.
    l->started = 1;
    if (users_ == 0 && !start()) {
        l->started = 0;
        return 0;
    }
    ++users_;
    return 1;
}

void J1708Transceiver::stopFor(GenericProcess* process) {
    Listener* l = find(process);
    if (!l || !l->started) return;
    l->started = 0;
    if (--users_ == 0) stop();
}

void J1708Transceiver::removeListener(GenericProcess* process) {
    // Stopping first keeps `users_` right and switches the transceiver off when this was the last
    // started listener.
    stopFor(process);
    for (Listener** at = &listeners_; *at; at = &(*at)->next)
        if ((*at)->process == process) {
            Listener* gone = *at;
            *at = gone->next;
            delete gone;
            return;
        }
}

int16_t J1708Transceiver::isStartedFor(const GenericProcess* process) const {
    const Listener* l = find(process);
    return l ? l->started : 0;
}

void J1708Transceiver::reportSent(int32_t status) {
    for (Listener* l = listeners_; l;) {
        // Read before the call, since the handler may remove its own record.
        Listener* next = l->next;
        if (l->started && l->sent) l->sent(l->process, status);
        l = next;
    }
}

void J1708Transceiver::reportReceived(const uint8_t* data, uint16_t length, int32_t status) {
    for (Listener* l = listeners_; l;) {
        Listener* next = l->next;
        if (l->started && l->received) l->received(l->process, data, length, status);
        l = next;
    }
}

// ---- Transmitter ----

namespace {
// Notify threshold and priority of the transmit mailbox.
constexpr uint16_t kTransmitThreshold = 3;
constexpr int32_t kTransmitPriority = 1;
}  // namespace

J1708Transmitter::J1708Transmitter(LAT_HANDLE link) : link_(link) {
    timer_ = tmrCreate(onTimer, this, 0, kTimerStopped);
    if (!timer_) return;
    if (tmbCreate(&mailbox_, link_, onMailboxCallback, this, kJ1708Messages, kJ1708LargestMessage,
                  kTransmitThreshold, kTransmitPriority) != 0) {
        mailbox_ = 0;
        return;
    }
    valid_ = tmbEnable(mailbox_) == 0 ? 1 : 0;
}

J1708Transmitter::~J1708Transmitter() {
    if (timer_) tmrDestroy(timer_);
    if (mailbox_) tmbDestroyDroppingNotification(mailbox_);
}

void J1708Transmitter::reset() {
    // An emptied mailbox has nothing to time out; a timer left running would report a failure for
    // messages already dropped.
    if (timer_) tmrStart(timer_, 0, kTimerStopped);
    tmbEmpty(mailbox_);
}

uint16_t J1708Transmitter::free() {
    uint16_t count = 0;
    // A full or unreadable mailbox gives 0 and keeps its callbacks on. With 3 messages waiting the
    // result is 5, and the callbacks stay suspended until resume().
    if (tmbGetMessageCount(mailbox_, &count) != 0 || count >= kJ1708Messages) return 0;
    tmbSuspendCallBack(mailbox_);
    return uint16_t(kJ1708Messages - count);
}

void J1708Transmitter::resume() {
    tmbResumeCallBack(mailbox_);
}

uint16_t J1708Transmitter::messagesLeft() {
    uint16_t count = 0;
    return tmbGetMessageCount(mailbox_, &count) == 0 ? count : 0;
}

wnxStatus J1708Transmitter::insert(const uint8_t* message, uint16_t length, uint8_t priority) {
    if (!message || length == 0) return wnx::kInvalidLength;
    uint8_t address[kFrameAddressSize] = {};
    // With priority 0, the preset default and message {128, 5, 6}, the address starts {6, 128} and
    // the body is {5, 6}, length 2.
    header_[0] = priority ? priority : defaultPriority_;
    header_[1] = message[0];
    std::memcpy(address, header_, sizeof header_);
    tmbEnable(mailbox_);
    const wnxStatus r = tmbInsertMessage(mailbox_, address, message + 1, uint16_t(length - 1));
    // Each accepted message restarts the full time, so it runs from the latest insert.
    if (r == 0) tmrStart(timer_, kJ1708SendMs, kTimerOneShotGrace);
    return r;
}

wnxStatus J1708Transmitter::send(const uint8_t* message, uint16_t length, uint8_t priority) {
    const wnxStatus r = insert(message, length, priority);
    // The listeners run before send returns, so a caller may find its queue already changed.
    if (r != 0) reportSent(r);
    return r;
}

void J1708Transmitter::onMailbox(wnxStatus status) {
    // A non-zero status counts as nothing left and stops the timer. The timer is settled before
    // the report because a listener may send again and restart it.
    const uint16_t left = status == 0 ? messagesLeft() : 0;
    if (left)
        tmrStart(timer_, kJ1708SendMs, kTimerOneShotGrace);
    else
        tmrStart(timer_, 0, kTimerStopped);
    reportSent(status);
}

int32_t J1708Transmitter::onMailboxCallback(uint32_t, wnxStatus status, void* self) {
    static_cast<J1708Transmitter*>(self)->onMailbox(status);
    return 0;
}

void J1708Transmitter::onTimer(void* self) {
    static_cast<J1708Transmitter*>(self)->onMailbox(wnx::kTransmitFailed);
}

// ---- Receiver ----

J1708Receiver::J1708Receiver(LAT_HANDLE link, uint16_t messages, uint16_t largest,
                             uint16_t smallest)
    : link_(link) {
    try {
        // One byte more than the largest body, for the MID in front.
        buffer_.resize(size_t(largest) + 1);
    } catch (...) {
        return;
    }
    if (rmbCreate(&mailbox_, link_, onMailboxCallback, this, messages, smallest, largest,
                  nullptr) != 0) {
        mailbox_ = 0;
        return;
    }
    const uint8_t open[kFilterRecordSize] = {};
    valid_ = rmbSetFilter(mailbox_, kFilterOpen, open, open) == 0 ? 1 : 0;
}

J1708Receiver::~J1708Receiver() {
    if (mailbox_) rmbDestroyDroppingNotification(mailbox_);
}

wnxStatus J1708Receiver::setFilter(const uint8_t* mask, const uint8_t* value) {
    return rmbSetFilter(mailbox_, kFilterMask, mask, value);
}

int16_t J1708Receiver::start() {
    return rmbSetMode(mailbox_, WNX_RMB_KEEP_OLDEST) == 0 ? 1 : 0;
}

void J1708Receiver::stop() {
    rmbSetMode(mailbox_, WNX_RMB_OFF);
}

bool J1708Receiver::take(uint16_t* length) {
    uint16_t count = 0;
    if (rmbGetMessageCount(mailbox_, &count) != 0 || count == 0) return false;
    uint8_t address[kFrameAddressSize] = {};
    uint16_t got = 0;
    uint32_t stamp = 0;
    if (rmbGetMessage(mailbox_, address, buffer_.data() + 1, &got, &stamp) != 0) return false;
    // The body was read in from index 1 and the MID fills index 0, so a 2-byte body gives length
    // 3.
    buffer_[0] = address[1];
    *length = uint16_t(got + 1);
    return true;
}

void J1708Receiver::onMailbox(wnxStatus status) {
    if (status != 0) {
        rmbEmpty(mailbox_);
        // Listeners get null data with an error and must look at the status first.
        reportReceived(nullptr, 0, status);
        return;
    }
    // Takes all waiting messages, not one per callback. Every take reuses `buffer_`, so a handler
    // must finish with the data before it returns.
    uint16_t length = 0;
    while (take(&length)) reportReceived(buffer_.data(), length, 0);
}

int32_t J1708Receiver::onMailboxCallback(uint32_t, wnxStatus status, void* self) {
    static_cast<J1708Receiver*>(self)->onMailbox(status);
    return 0;
}

}  // namespace datalink
