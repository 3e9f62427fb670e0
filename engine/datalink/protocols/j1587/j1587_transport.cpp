/*
 * Carries messages of up to 3825 bytes over J1587 as numbered packets, with one state machine for
 * each direction. The receiver answers a request to send with a clear to send, copies the packets
 * in order into data_, grants a new window when one is full and reports the message once its
 * end-of-message reply is confirmed. The transmitter announces a message, waits for a grant and
 * then lets each confirmed packet trigger the next one through onMailbox. On both sides end()
 * returns the state to idle before it reports. A send is refused while the receiver is busy.
 */
#include "protocols/j1587/j1587_transport.h"

#include <algorithm>
#include <cstring>

#include "api/mailboxes.h"
#include "datalink/wnx_status.h"
#include "link/link_stack.h"

namespace datalink {

namespace {

constexpr uint8_t kRts = 1;
constexpr uint8_t kCts = 2;
constexpr uint8_t kEom = 3;
constexpr uint8_t kAbort = 255;
constexpr uint16_t kTransportMessageLargest = 21;
constexpr uint16_t kReceiverMessages = 5;
constexpr uint16_t kReceiverLargest = 22;
constexpr uint16_t kReceiverSmallest = 4;
constexpr uint16_t kCmMessages = 8;
constexpr uint16_t kReplyMessages = 2;
constexpr int32_t kJ1587MailboxPriority = 1;
// Between two packets of a window.
constexpr uint32_t kPacketMs = 1000;

// Bytes after the MID of each connection-management message.
bool connectionLengthFits(uint8_t kind, uint16_t afterMid) {
    // The counts include the parameter byte and the length byte: a request to send is 197, 5, MID,
    // kind, packets and two size bytes, so 7.
    switch (kind) {
        case kRts:
            return afterMid == 7;
        case kCts:
            return afterMid == 6;
        case kEom:
        case kAbort:
            return afterMid == 4;
        default:
            return false;
    }
}

int32_t adapterTypeOf(LAT_HANDLE link) {
    // A link that cannot be queried gets type 0 and with it the shorter wait.
    wnxDeviceInfoRecord info{};
    return latGetInfo(link, &info) == 0 ? info.dlaType : 0;
}

uint32_t waitFor(int32_t adapterType) {
    return adapterType == kSlowAdapterType ? kJ1587SlowWaitMs : kJ1587WaitMs;
}

}  // namespace

bool RepeatFilter::repeated(const uint8_t* message, uint16_t length) {
    // Only direct neighbours are compared: of A, A, B, A the second A is dropped and the last one
    // passes.
    if (last_.size() == length && std::equal(last_.begin(), last_.end(), message)) return true;
    last_.assign(message, message + length);
    return false;
}

// ---- Receiver ----

J1587TPReceiver::J1587TPReceiver(LAT_HANDLE link, uint8_t ownMid, uint8_t remoteMid)
    : J1708Receiver(link, kReceiverMessages, kReceiverLargest, kReceiverSmallest),
      ownMid_(ownMid),
      remoteMid_(remoteMid) {
    if (!valid_) return;
    // Stays 0 until the timer, the reply mailbox and the filter are in place, so each early return
    // leaves the receiver invalid.
    valid_ = 0;
    try {
        data_.resize(kJ1587TransportLargest);
    } catch (...) {
        return;
    }
    adapterType_ = adapterTypeOf(link);
    timer_ = tmrCreate(onTimer, this, 0, kTimerStopped);
    if (!timer_) return;
    if (tmbCreate(&replyMailbox_, link, onReply, this, kReplyMessages, kTransportMessageLargest, 0,
                  kJ1587MailboxPriority) != 0) {
        replyMailbox_ = 0;
        return;
    }
    tmbEnable(replyMailbox_);
    // Parameters 197 and 198 from the remote MID to the own MID.
    uint8_t mask[kFilterRecordSize] = {}, value[kFilterRecordSize] = {};
    mask[1] = 255;
    // 196 holds the bits that 197, 198 and the value 199 have in common: each of them & 196 gives
    // 196. Other parameters with these bits can match too, so onMessage still checks m[1].
    mask[7] = 196;
    mask[9] = 255;
    value[1] = remoteMid_;
    value[7] = 199;
    value[9] = ownMid_;
    valid_ = setFilter(mask, value) == 0 ? 1 : 0;
}

J1587TPReceiver::~J1587TPReceiver() {
    if (timer_) tmrDestroy(timer_);
    if (replyMailbox_) tmbDestroyDroppingNotification(replyMailbox_);
}

void J1587TPReceiver::onMailbox(wnxStatus status) {
    if (status != 0) {
        rmbEmpty(mailbox_);
        // This runs in the idle state as well, so a mailbox error is reported even when no
        // transfer is open.
        end(status);
        return;
    }
    uint16_t length = 0;
    while (take(&length)) onMessage(buffer_.data(), length);
}

void J1587TPReceiver::onMessage(const uint8_t* m, uint16_t length) {
    // The comparison comes before the checks, so a message that is then ignored still counts as
    // the previous one.
    if (repeats_.repeated(m, length)) return;
    if (length < 5 || m[0] != remoteMid_ || m[3] != ownMid_) return;
    // m[2] counts the bytes after itself: a full packet has 20 bytes and m[2] = 17, so 19 == 17 +
    // 2. With a length of at least 5 this also keeps m[2] at 2 or more, which onPacket relies on
    // when it subtracts 2.
    if (m[1] == kJ1587TransportData && length - 1 == m[2] + 2)
        onPacket(m, length);
    else if (m[1] == kJ1587TransportCm && length - 1 == m[2] + 2 &&
             connectionLengthFits(m[4], uint16_t(length - 1)))
        onConnection(m, length);
}

// Sorts a packet against expected_, the next number wanted. With a window of 1 to 5 and packet 3
// lost, packet 4 only restarts the wait, and packet 5, the last of the window, brings a clear to
// send from 3. A number below expected_ aborts the transfer, and so does the last packet of a
// window from which nothing was stored.
void J1587TPReceiver::onPacket(const uint8_t* m, uint16_t) {
    tmrStart(timer_, 0, kTimerStopped);
    if (state_ == kEomSent) {
        sendAbort(wnx::kTransportReceiveError);
        return;
    }
    // Packets can arrive before the clear to send is confirmed, so kCtsSent is accepted like
    // kReceiving.
    if (state_ != kCtsSent && state_ != kReceiving) return;
    const uint8_t packet = m[4];
    if (packet == expected_) {
        // Bytes past the announced size are not stored.
        const auto carried = uint16_t(m[2] - 2);
        // With size_ 20, packet 2 finds received_ at 15 and room for 5. onConnection has held
        // size_ to the length of data_, so the copy stays inside it.
        const auto room = uint16_t(size_ > received_ ? size_ - received_ : 0);
        const auto stored = std::min(carried, room);
        std::memcpy(data_.data() + received_, m + 5, stored);
        received_ = uint16_t(received_ + stored);
        if (packet == packets_) {
            sendEom();
            return;
        }
        ++expected_;
        // With a window of 5 from 1, packet 5 makes expected_ 6 = 1 + 5, and the next clear to
        // send starts at 6.
        if (windowStart_ + windowSize_ == expected_)
            sendCts(expected_);
        else
            startWait();
    } else if (packet < expected_) {
        sendAbort(wnx::kTransportSequence);
    } else if (packet + 1 != windowStart_ + windowSize_) {
        startWait();
    } else if (expected_ > windowStart_) {
        sendCts(expected_);
    } else {
        sendAbort(wnx::kTransportSequence);
    }
}

void J1587TPReceiver::onConnection(const uint8_t* m, uint16_t) {
    const uint8_t kind = m[4];
    tmrStart(timer_, 0, kTimerStopped);
    // Only an idle receiver takes a request to send; while packets are due, a second one aborts
    // the transfer.
    if (state_ == kIdle && kind == kRts) {
        status_ = 0;
        packets_ = m[5];
        // Low byte first: 44 and 1 give 300.
        size_ = uint16_t(m[6] | m[7] << 8);
        expected_ = 1;
        received_ = 0;
        windowStart_ = 1;
        // Two bytes can announce up to 65535, but data_ has room for just this many.
        if (size_ > kJ1587TransportLargest) {
            sendAbort(wnx::kTransportReceiveError);
            return;
        }
        state_ = kCtsSent;
        sendCts(1);
    } else if (state_ == kEomSent) {
        // Once the end of message is queued nothing more is expected, so even an abort from the
        // ECU is answered with an abort.
        sendAbort(wnx::kTransportReceiveError);
    } else if (state_ == kCtsSent || state_ == kReceiving) {
        if (kind == kAbort)
            end(wnx::kTransportAborted);
        else
            sendAbort(wnx::kTransportAborted);
    }
}

wnxStatus J1587TPReceiver::reply(const uint8_t* message, uint16_t length) {
    // The MID travels in the address, so the message is inserted without its first byte.
    const uint8_t address[kFrameAddressSize] = {kJ1587TransportPriority, ownMid_};
    return tmbInsertMessage(replyMailbox_, address, message + 1, uint16_t(length - 1));
}

void J1587TPReceiver::sendCts(uint8_t from) {
    // With 12 packets and expected_ 11 this is 2, and the window shrinks to 2; at expected_ 3 it
    // is 10 and the window is capped at 5.
    const int remaining = packets_ >= expected_ ? packets_ - expected_ + 1 : 0;
    windowSize_ = uint8_t(std::min<int>(remaining, kJ1587WindowPackets));
    windowStart_ = from;
    const uint8_t cts[] = {ownMid_, kJ1587TransportCm, 4, remoteMid_, kCts, windowSize_, from};
    // Set before the reply is queued, because onReply tells from state_ which reply was confirmed.
    state_ = kCtsSent;
    if (const wnxStatus r = reply(cts, sizeof cts)) {
        end(r);
        return;
    }
    // Covers the time until the reply is out; onReply starts the wait anew once it is confirmed.
    startWait();
}

// Nothing is reported here: onReply does that when this reply is confirmed, and until then the
// receiver stays busy.
void J1587TPReceiver::sendEom() {
    const uint8_t eom[] = {ownMid_, kJ1587TransportCm, 2, remoteMid_, kEom};
    state_ = kEomSent;
    if (const wnxStatus r = reply(eom, sizeof eom)) end(r);
}

void J1587TPReceiver::sendAbort(int32_t status) {
    const uint8_t abort[] = {ownMid_, kJ1587TransportCm, 2, remoteMid_, kAbort};
    // Kept until the abort is confirmed and then reported by onReply. If the abort cannot be
    // queued, the queueing error is reported instead.
    status_ = status;
    state_ = kAbortSent;
    if (const wnxStatus r = reply(abort, sizeof abort)) end(r);
}

void J1587TPReceiver::startWait() {
    tmrStart(timer_, waitFor(adapterType_), kTimerOneShotGrace);
}

int32_t J1587TPReceiver::onReply(uint32_t, wnxStatus status, void* userData) {
    auto* self = static_cast<J1587TPReceiver*>(userData);
    if (status != 0) {
        // A failed abort is not answered with another one, so the transfer comes to an end.
        if (self->state_ == kAbortSent)
            self->end(status);
        else if (self->state_ != kIdle)
            self->sendAbort(status);
        return 0;
    }
    switch (self->state_) {
        case kCtsSent:
        case kReceiving:
            self->state_ = kReceiving;
            self->startWait();
            break;
        case kEomSent:
            self->end(0);
            break;
        case kAbortSent:
            self->end(self->status_);
            break;
        default:
            break;
    }
    return 0;
}

void J1587TPReceiver::onTimer(void* userData) {
    static_cast<J1587TPReceiver*>(userData)->onWaitOver();
}

void J1587TPReceiver::onWaitOver() {
    // The end-of-message and abort states finish through onReply, not through this timer.
    if (state_ != kCtsSent && state_ != kReceiving) return;
    // A packet of this window came: ask for the rest again. None came: the ECU is gone.
    if (expected_ > windowStart_)
        sendCts(expected_);
    else
        end(wnx::kTransportNoResponse);
}

void J1587TPReceiver::end(int32_t status) {
    tmrStart(timer_, 0, kTimerStopped);
    tmbEmpty(replyMailbox_);
    tmbEnable(replyMailbox_);
    rmbEmpty(mailbox_);
    state_ = kIdle;
    // A new request to send may equal the last message taken, and would be dropped without this.
    repeats_.clear();
    // Saved before the fields are cleared, as the report below needs it.
    const uint16_t size = size_;
    size_ = received_ = 0;
    packets_ = expected_ = windowStart_ = windowSize_ = 0;
    // The reported pointer leads into data_, which the next transfer writes over.
    if (status == 0)
        reportReceived(data_.data(), size, 0);
    else
        reportReceived(nullptr, 0, status);
}

// ---- Transmitter ----

J1587TPTransmitter::J1587TPTransmitter(LAT_HANDLE link, J1587TPReceiver* receiver, uint8_t ownMid,
                                       uint8_t destMid)
    : J1708Transmitter(link), ownMid_(ownMid), destMid_(destMid), receiver_(receiver) {
    if (!valid_) return;
    valid_ = 0;
    adapterType_ = adapterTypeOf(link);
    try {
        // One byte more than the mailbox delivers, for the MID that onCmMailbox puts in front.
        incoming_.resize(kTransportMessageLargest + 1);
    } catch (...) {
        return;
    }
    if (rmbCreate(&cmMailbox_, link, onCmMailbox, this, kCmMessages, 0, kTransportMessageLargest,
                  nullptr) != 0) {
        cmMailbox_ = 0;
        return;
    }
    // Parameter 197 from the destination MID to the own MID.
    uint8_t mask[kFilterRecordSize] = {}, value[kFilterRecordSize] = {};
    mask[1] = mask[7] = mask[9] = 255;
    value[1] = destMid_;
    value[7] = kJ1587TransportCm;
    value[9] = ownMid_;
    valid_ = rmbSetFilter(cmMailbox_, kFilterMask, mask, value) == 0 ? 1 : 0;
}

J1587TPTransmitter::~J1587TPTransmitter() {
    if (cmMailbox_) rmbDestroyDroppingNotification(cmMailbox_);
}

uint32_t J1587TPTransmitter::waitMs() const {
    return waitFor(adapterType_);
}

uint16_t J1587TPTransmitter::free() {
    return state_ == kIdle && !receiver_->isBusy() ? 1 : 0;
}

// Drops the transfer without a report; end() adds that. The connection mailbox then stays off
// until the next send().
void J1587TPTransmitter::reset() {
    tmrStart(timer_, 0, kTimerStopped);
    tmbEmpty(mailbox_);
    rmbSetMode(cmMailbox_, WNX_RMB_OFF);
    rmbEmpty(cmMailbox_);
    state_ = kIdle;
    packets_ = current_ = windowCount_ = windowNext_ = 0;
    size_ = 0;
    repeats_.clear();
}

wnxStatus J1587TPTransmitter::sendOwn(const uint8_t* message, uint16_t length) {
    return insert(message, length, kJ1587TransportPriority);
}

wnxStatus J1587TPTransmitter::send(const uint8_t* message, uint16_t length, uint8_t) {
    // A busy answer reports nothing and leaves the running transfer alone, while a bad length is
    // also reported through reportSent.
    if (state_ != kIdle || receiver_->isBusy()) return wnx::kBusy;
    if (length == 0 || length > kJ1587TransportLargest) {
        reportSent(wnx::kInvalidLength);
        return wnx::kInvalidLength;
    }
    data_.assign(message, message + length);
    repeats_.clear();
    // Turned on before the request to send goes out, so that a quick clear to send is not lost.
    rmbSetMode(cmMailbox_, WNX_RMB_KEEP_OLDEST);
    tmbEmpty(mailbox_);
    tmbEnable(mailbox_);
    state_ = kWaitingForCts;
    size_ = length;
    current_ = 1;
    status_ = 0;
    // Rounds up: 15 bytes make 1 packet and 16 make 2. The largest message makes 255, which still
    // fits uint8_t.
    packets_ = uint8_t((size_ + kJ1587PacketBytes - 1) / kJ1587PacketBytes);
    const uint8_t rts[] = {ownMid_,
                           kJ1587TransportCm,
                           5,
                           destMid_,
                           kRts,
                           packets_,
                           uint8_t(size_ & 0xFF),
                           uint8_t(size_ >> 8)};
    // The answer is 0 even when this fails, since the failure is then reported through reportSent.
    if (sendOwn(rts, sizeof rts) != 0) fail();
    return 0;
}

wnxStatus J1587TPTransmitter::sendPacket() {
    const uint16_t offset = uint16_t((current_ - 1) * kJ1587PacketBytes);
    // Keeps the copy inside data_. current_ is 0 after a reset and after it wraps past 255.
    if (current_ == 0 || offset >= size_) return wnx::kTransportSequence;
    // Of 40 bytes, packet 3 starts at 30 and carries 10; its length byte is 12, as it also counts
    // the MID and the packet number.
    const auto bytes = uint16_t(std::min<int>(kJ1587PacketBytes, size_ - offset));
    uint8_t packet[5 + kJ1587PacketBytes] = {ownMid_, kJ1587TransportData, uint8_t(bytes + 2),
                                             destMid_, current_};
    std::memcpy(packet + 5, data_.data() + offset, bytes);
    return sendOwn(packet, uint16_t(5 + bytes));
}

int32_t J1587TPTransmitter::onCmMailbox(uint32_t, wnxStatus status, void* userData) {
    auto* self = static_cast<J1587TPTransmitter*>(userData);
    if (status != 0) {
        rmbEmpty(self->cmMailbox_);
        self->fail();
        return 0;
    }
    uint16_t count = 0;
    // end() empties this mailbox through reset(), so the loop also stops when a message finishes
    // the transfer.
    while (rmbGetMessageCount(self->cmMailbox_, &count) == 0 && count > 0) {
        uint8_t address[kFrameAddressSize] = {};
        uint16_t length = 0;
        uint32_t stamp = 0;
        if (rmbGetMessage(self->cmMailbox_, address, self->incoming_.data() + 1, &length, &stamp) !=
            0)
            break;
        self->incoming_[0] = address[1];
        self->onConnection(self->incoming_.data(), uint16_t(length + 1));
    }
    return 0;
}

void J1587TPTransmitter::onConnection(const uint8_t* m, uint16_t length) {
    if (repeats_.repeated(m, length)) return;
    if (length < 5 || m[0] != destMid_ || m[1] != kJ1587TransportCm || m[3] != ownMid_ ||
        !connectionLengthFits(m[4], uint16_t(length - 1)))
        return;
    switch (m[4]) {
        case kRts:
            end(wnx::kTransportSequence);
            break;
        case kCts:
            // A start below current_ is accepted and sends those packets again; a start outside 1
            // to packets_ ends the transfer.
            if (state_ != kWaitingForCts || m[6] == 0 || m[6] > packets_) {
                end(wnx::kTransportSequence);
                break;
            }
            state_ = kSending;
            windowCount_ = m[5];
            windowNext_ = m[6];
            current_ = windowNext_;
            // Only the first packet of the window leaves here; onMailbox sends the others, one for
            // each confirmation. So current_ moves on only if the window has more to send.
            if (sendPacket() != 0) {
                fail();
            } else if (current_ == packets_) {
                state_ = kWaitingForEom;
            } else if (windowCount_ == 1) {
                state_ = kWaitingForCts;
            } else {
                ++current_;
            }
            break;
        case kEom:
            // An end of message that comes before the last packet was queued is a sequence error.
            end(state_ == kWaitingForEom ? 0 : wnx::kTransportSequence);
            break;
        case kAbort:
            end(wnx::kTransportAborted);
            break;
        default:
            break;
    }
}

void J1587TPTransmitter::onMailbox(wnxStatus status) {
    if (status != 0) {
        fail();
        return;
    }
    // Confirmations drive the transfer. In the waiting states the time for the ECU starts here,
    // when the message is out, and not when it was queued.
    switch (state_) {
        case kIdle:
            tmrStart(timer_, 0, kTimerStopped);
            break;
        case kWaitingForCts:
        case kWaitingForEom:
            tmrStart(timer_, waitMs(), kTimerOneShotGrace);
            break;
        case kSending:
            if (const wnxStatus r = sendPacket()) {
                // Held while the abort goes out; its confirmation arrives in kAbortSent and ends
                // the transfer with this status.
                status_ = r;
                const uint8_t abort[] = {ownMid_, kJ1587TransportCm, 2, destMid_, kAbort};
                state_ = kAbortSent;
                if (const wnxStatus a = sendOwn(abort, sizeof abort)) end(a);
                break;
            }
            // For a grant of 5 from 6, packet 10 gives 10 + 1 - 6 = 5 and closes the window. The
            // last packet is tested first, because it may close a window too and then the end of
            // message is due, not another grant.
            if (current_ == packets_)
                state_ = kWaitingForEom;
            else if (current_ + 1 - windowNext_ == windowCount_)
                state_ = kWaitingForCts;
            ++current_;
            tmrStart(timer_, kPacketMs, kTimerOneShotGrace);
            break;
        case kAbortSent:
            end(status_);
            break;
        default:
            break;
    }
}

void J1587TPTransmitter::fail() {
    switch (state_) {
        case kIdle:
            reset();
            return;
        case kAbortSent:
            // The abort itself failed, so the transfer ends with the status that led to it.
            end(status_);
            return;
        case kSending:
            status_ = wnx::kTransmitFailed;
            break;
        default:
            status_ = wnx::kTransportNoResponse;
            break;
    }
    const uint8_t abort[] = {ownMid_, kJ1587TransportCm, 2, destMid_, kAbort};
    state_ = kAbortSent;
    if (const wnxStatus r = sendOwn(abort, sizeof abort)) end(r);
}

void J1587TPTransmitter::end(int32_t status) {
    // Comes before the report, so that a send() started from there finds this transmitter idle.
    reset();
    reportSent(status);
}

}  // namespace datalink
