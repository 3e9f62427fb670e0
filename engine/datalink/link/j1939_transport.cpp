/*
 * Carries messages longer than one frame as J1939 transport sessions, driven by arriving frames,
 * sent confirmations, timers and address claims. For reception, an announcement opens the session,
 * data packets fill a buffer, and the outcome, good or bad, goes to the started clients. For
 * sending, the message is kept until it completes, so that a failed attempt can start over. The
 * two directions meet in the manager's pair table, where a transfer between two nodes reserves its
 * pair and sees when the opposite direction aborted. Methods ending in Locked expect their
 * object's lock to be held.
 */
#include "link/j1939_transport.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/clock.h"
#include "link/j1939_address.h"

namespace datalink {
namespace {

constexpr uint8_t kRts = 16;
constexpr uint8_t kCts = 17;
constexpr uint8_t kEndOfMessage = 19;
constexpr uint8_t kBam = 32;
constexpr uint8_t kAbort = 255;
constexpr uint8_t kPadding = 0xFF;

// A frame address starts with source, destination, PDU format and priority; the bytes after them
// stay zero. An answer is made by passing the two nodes in swapped order.
void tpHeader(uint8_t* header, uint8_t source, uint8_t destination, uint8_t pduFormat) {
    std::memset(header, 0, kFrameAddressSize);
    header[0] = source;
    header[1] = destination;
    header[2] = pduFormat;
    header[3] = priorityByte(6);
}

// Matches frames from one node to another. A connection passes (sender, destination); a transport
// sender passes (destination, source), because it listens for what the other node sends back.
LinkFilterRecord pairFilter(uint8_t source, uint8_t pduSpecific) {
    LinkFilterRecord r{};
    r.bytes[0] = source;
    r.bytes[1] = pduSpecific;
    return r;
}

// A pair byte holds two states, sending in the high half and receiving in the low: 0 unused, 1
// active, 2 finished, 4 aborted. So 0x21 reads as sending finished while receiving is still
// active.
uint8_t half(uint8_t byte, int32_t side) {
    return side == kPairSending ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
}
uint8_t withHalf(uint8_t byte, int32_t side, uint8_t value) {
    return side == kPairSending ? uint8_t((byte & 0x0F) | (value << 4))
                                : uint8_t((byte & 0xF0) | value);
}
// Unused, finished and aborted all mean that no transfer is running in this direction.
bool restingHalf(uint8_t h) {
    return h == 0 || h == 2 || h == 4;
}

// The pair states that make the other direction give up.
constexpr uint8_t kSendingActiveReceivingAborted = 0x14;
constexpr uint8_t kReceivingActiveSendingAborted = 0x41;

}  // namespace

// ---- Manager ----

J1939TransportManager::J1939TransportManager() {
    status_ = makeLock(&lock_);
}

J1939TransportManager::~J1939TransportManager() {
    for (J1939Connection* c : connections_) delete c;
    dropLock(lock_);
}

void J1939TransportManager::lock() {
    osLock(kChannelObject, lock_);
}
void J1939TransportManager::unlock() {
    osUnlock(kChannelObject, lock_);
}

// Marks one direction between nodes a and b as active and returns 1, or returns 0 when it may not
// start. Both sides pass their own node as a and the peer as b, so both directions share one cell.
// Whoever gets 1 must end the pair with finishPair or abortPair, or later transfers between the
// nodes are refused.
int16_t J1939TransportManager::reservePair(int32_t side, uint8_t a, uint8_t b) {
    if (a == b) return 0;
    ChannelLock held(kChannelObject, lock_);
    uint8_t& byte = pairState_[a][b];
    if (wnxBuild()) {
        // Busy bits: row a / 8, byte b / 8, bit b % 8 (kept in the table's first 32 rows).
        uint8_t& bits = pairState_[a / 8][b / 8];
        // One bit stands for both directions here, so a running reception also keeps a send from
        // starting, and the side is not looked at.
        const uint8_t bit = uint8_t(1u << (b % 8));
        if (bits & bit) return 0;
        bits |= bit;
        return 1;
    }
    if (byte == kReceivingActiveSendingAborted || byte == kSendingActiveReceivingAborted ||
        half(byte, side) == 1)
        return 0;
    // Old outcomes are wiped once both directions rest: 0x42 becomes 0, then 0x10 for a new send.
    // With 0x21 the receiving half is active, so nothing is wiped and a send gives 0x11.
    if (byte != 0 && restingHalf(half(byte, 0)) && restingHalf(half(byte, 1))) byte = 0;
    byte = withHalf(byte, side, 1);
    return 1;
}

// Changes the half only while it is active, so the first outcome stands: a finishPair that follows
// an abortPair leaves the 4 in place, and the opposite direction can still see the abort.
void J1939TransportManager::endPairLocked(int32_t side, uint8_t a, uint8_t b, uint8_t to) {
    if (wnxBuild()) {
        pairState_[a / 8][b / 8] &= uint8_t(~(1u << (b % 8)));
        return;
    }
    uint8_t& byte = pairState_[a][b];
    if (half(byte, side) == 1) byte = withHalf(byte, side, to);
}

void J1939TransportManager::finishPair(int32_t side, uint8_t a, uint8_t b) {
    ChannelLock held(kChannelObject, lock_);
    endPairLocked(side, a, b, 2);
}

void J1939TransportManager::abortPair(int32_t side, uint8_t a, uint8_t b) {
    ChannelLock held(kChannelObject, lock_);
    endPairLocked(side, a, b, 4);
}

uint8_t J1939TransportManager::getPairState(uint8_t a, uint8_t b) {
    if (wnxBuild()) return 0;  // busy bits only: no direction sees the other's abort
    ChannelLock held(kChannelObject, lock_);
    return pairState_[a][b];
}

// Clients of the same sender and destination share one connection, made for the first of them. The
// client is added but not started; no announcement is listened for until startClient.
wnxStatus J1939TransportManager::attach(J1939ReceiveClient* client, J1939Port* port,
                                        LinkReceiveCallback handler, uint8_t sender,
                                        uint8_t destination, J1939Connection** out) {
    *out = nullptr;
    if (sender == destination) return wnx::kInvalidAddressPair;
    ChannelLock held(kChannelObject, lock_);
    J1939Connection* connection = nullptr;
    for (J1939Connection* c : connections_)
        if (c->remote() == sender && c->destination() == destination) connection = c;
    const bool made = connection == nullptr;
    if (made) {
        connection = new (std::nothrow) J1939Connection(this, port);
        if (!connection) return wnx::kNoMemory;
    }
    wnxStatus r = connection->status();
    // A connection that already has clients keeps its filters; a new one gets them here, before
    // any client can start it.
    if (r == 0) r = connection->start(sender, destination, !made);
    if (r == 0 && !connection->addClient(client, handler)) r = wnx::kNoMemory;
    if (r == 0 && made) {
        try {
            connections_.push_back(connection);
        } catch (...) {
            r = wnx::kNoMemory;
        }
    }
    // A connection made by this call is not in the list when a step fails, so it is deleted here.
    // An existing one still serves its other clients and stays.
    if (r != 0) {
        if (made) delete connection;
        return r;
    }
    *out = connection;
    return 0;
}

// A connection lives as long as it has clients. The last one to leave takes it off the list under
// the lock, so that attach cannot find it again, and then deletes it.
void J1939TransportManager::detach(J1939ReceiveClient* client, J1939Connection* connection) {
    if (!connection) return;
    {
        ChannelLock held(kChannelObject, lock_);
        if (!connection->removeClient(client)) return;
        connections_.remove(connection);
    }
    // Deleted with the lock released: it waits for its running timer callback.
    delete connection;
}

// Takes no lock itself; the caller must hold the manager's lock while the list is walked.
J1939Connection* J1939TransportManager::findConnection(uint8_t sender, uint8_t destination) {
    for (J1939Connection* c : connections_)
        if (c->remote() == sender && c->destination() == destination) return c;
    return nullptr;
}

void J1939TransportManager::abortTransfer(uint8_t sender, uint8_t destination) {
    J1939Connection* connection;
    {
        ChannelLock held(kChannelObject, lock_);
        connection = findConnection(sender, destination);
    }
    // With the manager's lock released: the connection takes it itself while it holds its own.
    if (connection) connection->abortIfActive();
}

// ---- Connection ----

J1939Connection::J1939Connection(J1939TransportManager* manager, J1939Port* port)
    : manager_(manager), port_(port) {
    // Each step that fails leaves its code in status_ and ends the construction; attach reads the
    // status before it uses the connection.
    J1939Stack* stack = port->stack;
    queue_ = stack->shortQueue;
    // A limit of 0 from the adapter means no limit.
    ctsLimit_ = stack->capabilities.ctsPacketLimit ? stack->capabilities.ctsPacketLimit : 255;
    ignoreClaims_ = (port->options.j1939Flags & kJ1939FollowAddress) ? 1 : 0;
    job_ = queue_->attach(this, onSent, 1);
    timer_ = makeTimer(onTimer, this);
    if (!job_ || !timer_) {
        status_ = wnx::kNoMemory;
        return;
    }
    if ((status_ = makeLock(&lock_)) != 0) return;
    status_ = J1939ReceiveClient::open(stack, port, this, onCmFrame, kFilterConnectionManagement,
                                       nullptr, nullptr, 0, 8, &cmOptions_, &cmClient_);
    if (status_ == 0)
        status_ = J1939ReceiveClient::open(stack, port, this, onDtFrame, kFilterDataTransport,
                                           nullptr, nullptr, 0, 8, nullptr, &dtClient_);
    if (status_ != 0) return;
    // Without a claimed address local_ keeps its earlier value; a claim that ends later arrives
    // through onAddress when the connection listens to the claimer.
    uint8_t local = kNullAddress;
    if (port->claimer->getAddress(&local, nullptr) == 0) local_ = local;
    if (!ignoreClaims_) {
        status_ = port->claimer->addListener(this, onAddress);
        listening_ = status_ == 0;
    }
}

J1939Connection::~J1939Connection() {
    // First and without any lock: a callback running on the service thread takes the
    // connection's lock and the manager's.
    dropTimer(timer_);
    if (lock_) {
        ChannelLock held(kChannelObject, lock_);
        closeLocked();
        if (listening_) port_->claimer->removeListener(this);
        listening_ = false;
    }
    // Closed after the connection's lock has been released, since onCmFrame and onDtFrame take
    // that lock.
    if (cmClient_) cmClient_->close();
    if (dtClient_) dtClient_->close();
    if (job_) queue_->detach(job_);
    dropLock(lock_);
}

// Sets both filters to frames from sender to destination, and does nothing when other clients
// already use the connection, whose pair is then the same.
wnxStatus J1939Connection::start(uint8_t sender, uint8_t destination, bool hasClients) {
    ChannelLock held(kChannelObject, lock_);
    if (hasClients && !clients_.empty()) return 0;
    remote_ = sender;
    destination_ = destination;
    LinkFilterRecord filter = pairFilter(sender, destination);
    const wnxStatus r = cmClient_->setFilter(&filter, nullptr, 0);
    dtClient_->setFilter(&filter, nullptr, 0);
    return r;
}

bool J1939Connection::addClient(J1939ReceiveClient* client, LinkReceiveCallback handler) {
    ChannelLock held(kChannelObject, lock_);
    try {
        clients_.push_back({client, handler, false});
    } catch (...) {
        return false;
    }
    return true;
}

// Stops the client first, so that the count of started clients stays right, and returns true when
// no client is left and the connection can go.
bool J1939Connection::removeClient(J1939ReceiveClient* client) {
    ChannelLock held(kChannelObject, lock_);
    stopClientLocked(client);
    clients_.remove_if([&](const Client& c) { return c.client == client; });
    return clients_.empty();
}

// Starting a client twice counts once. The first started client resets the session and opens the
// control receiver; later ones join what is already running. Returns false for a client that was
// not added.
bool J1939Connection::startClient(J1939ReceiveClient* client) {
    ChannelLock held(kChannelObject, lock_);
    for (Client& c : clients_) {
        if (c.client != client) continue;
        if (!c.started) {
            c.started = true;
            if (++startedClients_ == 1 && result_ != wnx::kAddressChanging) {
                resetLocked();
                cmClient_->start();
            }
        }
        return true;
    }
    return false;
}

void J1939Connection::stopClient(J1939ReceiveClient* client) {
    ChannelLock held(kChannelObject, lock_);
    stopClientLocked(client);
}

// The last started client to stop closes the session, which aborts a transfer still under way.
// Calling it for a client that is not started changes nothing.
void J1939Connection::stopClientLocked(J1939ReceiveClient* client) {
    for (Client& c : clients_) {
        if (c.client != client || !c.started) continue;
        c.started = false;
        if (--startedClients_ == 0) closeLocked();
    }
}

void J1939Connection::abortIfActive() {
    ChannelLock held(kChannelObject, lock_);
    if (phase_ == 1 || phase_ == 2) abortLocked();
}

// The parameter group number stands low byte first in bytes 5 to 7 of the announcement: 0xCA,
// 0xFE, 0x00 give 0xFECA.
uint32_t J1939Connection::pgn() const {
    return uint32_t(announcement_[5]) | uint32_t(announcement_[6]) << 8 |
           uint32_t(announcement_[7]) << 16;
}

// Phase 0 means no transfer, 1 waiting for the first packet of a window, 2 packets arriving, 3
// aborting. The other fields mean something only outside phase 0.
void J1939Connection::resetLocked() {
    totalSize_ = totalPackets_ = received_ = 0;
    result_ = 0;
    phase_ = 0;
}

// One job carries all control messages of the connection, so an answer still queued is dropped in
// favour of the newer one.
void J1939Connection::postControlLocked() {
    queue_->cancel(job_);
    queue_->post(job_, header_, control_, 8, kOwnShortTimeoutMs, 0);
}

// The common entrance for control and data frames; false means the frame is already dealt with. It
// stops the response timer, so a caller that goes on with the transfer has to arm it again. A
// short frame is dropped before that and leaves the timer running.
bool J1939Connection::takeFrameLocked(int32_t status, const uint8_t* data, uint16_t length) {
    if (status == 0 && (length < 8 || !data)) return false;  // not a TP message
    stopTimer(timer_);
    if (status != 0) {
        result_ = wnx::kTransportReceiveError;
        abortLocked();
        return false;
    }
    // The pair byte is read from our side, with our node first. When our own send to this peer was
    // aborted while we receive from it, the reception gives up too.
    if (destination_ != kGlobalAddress &&
        manager_->getPairState(destination_, remote_) == kReceivingActiveSendingAborted) {
        abortBySendLocked();
        return false;
    }
    return true;
}

void J1939Connection::onCmFrame(void* userData, int32_t status, uint32_t timeStamp,
                                const uint8_t* frameAddress, const uint8_t* data,
                                uint16_t length) {
    auto* self = static_cast<J1939Connection*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    self->onCmLocked(status, timeStamp, frameAddress, data, length);
}

void J1939Connection::onCmLocked(int32_t status, uint32_t timeStamp, const uint8_t* frameAddress,
                                 const uint8_t* data, uint16_t length) {
    if (!takeFrameLocked(status, data, length)) return;
    const uint8_t control = data[0];
    // An RTS opens a session between two nodes and a BAM one to everybody, so each counts only on
    // a connection with the matching kind of destination.
    const bool announcement = (control == kRts && destination_ != kGlobalAddress) ||
                              (control == kBam && destination_ == kGlobalAddress);
    if (announcement) {
        // A second announcement in the middle of a transfer ends that transfer with a sequence
        // error; the new one is not taken up either.
        if (phase_ != 0) {
            result_ = wnx::kTransportSequence;
            abortLocked();
            return;
        }
        // The size comes low byte first: 0x14, 0x00 is 20 bytes. With 7 bytes a packet that takes
        // exactly 3 packets; 2 would hold just 14, and with 4 the last one would be empty.
        const uint16_t size = uint16_t(data[1] | data[2] << 8);
        const uint16_t packets = data[3];
        // An announcement whose packets do not fit its size is not taken; neither is one of
        // no packets at all.
        if (packets == 0 || packets * kTpPacketBytes < size ||
            packets * kTpPacketBytes - kTpPacketBytes >= size || size > kTpMaxMessage)
            return;
        // A refused RTS gets no answer at all. A BAM reserves nothing, as it does not tie up a
        // pair of nodes.
        if (control == kRts && !manager_->reservePair(kPairReceiving, destination_, remote_))
            return;
        totalSize_ = size;
        totalPackets_ = packets;
        senderLimit_ = data[4];
        received_ = 0;
        timeStamp_ = timeStamp;
        std::memcpy(announcement_, data, 8);
        // Answers travel the other way: from the connection's destination back to the node that
        // sent the announcement.
        tpHeader(header_, destination_, frameAddress[0], kPfTpCm);
        // The data receiver opens before the CTS is posted, so that the first packet the peer
        // sends in reply is not lost.
        dtClient_->start();
        sendCtsLocked(kTpResponseMs);
        return;
    }
    // The sender gave up: the clients get the failure, and no abort is sent back.
    if (control == kAbort && phase_ != 0) {
        result_ = wnx::kTransportAborted;
        deliverLocked();
        return;
    }
    if (wnxBuild() && (control == kCts || control == kEndOfMessage) && phase_ != 0) {
        result_ = wnx::kTransportSequence;
        deliverLocked();
    }
}

void J1939Connection::onDtFrame(void* userData, int32_t status, uint32_t,
                                const uint8_t*, const uint8_t* data, uint16_t length) {
    auto* self = static_cast<J1939Connection*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    self->onDtLocked(status, data, length);
}

// Packets are taken strictly in order. A number already received, or 0, falls through every case
// below and just restarts the response timer.
void J1939Connection::onDtLocked(int32_t status, const uint8_t* data, uint16_t length) {
    if (!takeFrameLocked(status, data, length)) return;
    if (phase_ == 0) {
        result_ = wnx::kTransportSequence;
        abortLocked();
        return;
    }
    if (phase_ == 3) return;
    phase_ = 2;
    armTimer(timer_, kTpResponseMs);
    const uint16_t n = data[0];
    if (n > totalPackets_) {
        result_ = wnx::kTransportSequence;
        abortLocked();
        return;
    }
    if (n == received_ + 1) {
        const size_t at = size_t(kTpPacketBytes) * (n - 1);
        // The copy is cut at the end of buffer_. Padding in the last packet is copied along, but
        // clients are given totalSize_ bytes and so do not see it as data.
        std::memcpy(buffer_ + at, data + 1, std::min<size_t>(kTpPacketBytes, sizeof buffer_ - at));
        ++received_;
        if (received_ == totalPackets_) {
            result_ = 0;
            acknowledgeLocked();
        } else if (n == windowEnd_) {
            sendCtsLocked(kTpResponseMs);
        }
    } else if (n > received_ + 1) {
        // A packet is missing. A passive connection cannot ask for it and gives up. Otherwise the
        // rest of the window is let go: if 3 of packets 1 to 5 is lost, 4 and 5 are dropped, and
        // on 5 a CTS asks again from 3.
        if (passive()) {
            result_ = wnx::kTransportAborted;
            deliverLocked();
        } else if (n == windowEnd_) {
            sendCtsLocked(kTpResponseMs);  // asks again from the first missing packet
        }
    }
}

// Tells the sender the size and packet count received, unless the connection is passive, and then
// hands over the message. Delivery puts the phase back to 0, so the later confirmation of this
// frame has no effect in onSent.
void J1939Connection::acknowledgeLocked() {
    if (!passive()) {
        const uint8_t control[8] = {kEndOfMessage,           uint8_t(totalSize_),
                                    uint8_t(totalSize_ >> 8), uint8_t(received_),
                                    0xFF,                    announcement_[5],
                                    announcement_[6],        announcement_[7]};
        std::memcpy(control_, control, 8);
        postControlLocked();
    }
    dtClient_->stop();
    deliverLocked();
}

// Opens the next window from the first packet not yet received and returns to phase 1. It serves
// the first request, the following windows and the repeat after a loss alike.
void J1939Connection::sendCtsLocked(uint32_t timeout) {
    phase_ = 1;
    // A passive connection sends nothing; it takes the whole message as one window and just
    // watches the time.
    if (passive()) {
        windowEnd_ = totalPackets_;
        armTimer(timer_, kTpResponseMs);
        return;
    }
    // The window is the smallest of the adapter's limit, the sender's limit (0 means none) and
    // what is left. With 10 packets, 4 received and a limit of 3, the CTS grants 3 from packet 5
    // and the window ends at 7.
    uint16_t grant = ctsLimit_;
    if (!wnxBuild() && senderLimit_ != 0 && senderLimit_ <= grant) grant = senderLimit_;
    const uint16_t remaining = uint16_t(totalPackets_ - received_);
    if (grant < remaining) {
        windowEnd_ = uint16_t(received_ + grant);
    } else {
        grant = remaining;
        windowEnd_ = totalPackets_;
    }
    const uint8_t control[8] = {kCts, uint8_t(grant), uint8_t(received_ + 1), 0xFF, 0xFF,
                                announcement_[5], announcement_[6], announcement_[7]};
    std::memcpy(control_, control, 8);
    postControlLocked();
    armTimer(timer_, timeout);
}

// Rebuilds the frame address the message would have had as one frame, from the group number in the
// announcement. From kPduFormatGlobal upward, byte 5 belongs to the group number; below it, the
// place holds the destination address.
void J1939Connection::deliverLocked() {
    uint8_t frame[kFrameAddressSize] = {};
    frame[0] = remote_;
    frame[2] = announcement_[6];
    frame[1] = frame[2] >= kPduFormatGlobal ? announcement_[5] : destination_;
    frame[3] = uint8_t(priorityByte(6) | (announcement_[7] & 0x03));
    const uint32_t stamp = wnxBuild() ? base::tickCount() : timeStamp_;
    const bool ok = result_ == 0;
    // Every started client gets the outcome, with no data and length 0 on failure. The data lies
    // in the connection's own buffer, which the next message overwrites.
    for (const Client& c : clients_)
        if (c.started)
            c.handler(c.client, result_, stamp, frame, ok ? buffer_ : nullptr,
                      ok ? totalSize_ : 0);
    // The session ends but the control receiver stays open, ready for the next announcement.
    endLocked(true);
}

// The caller sets result_ first; the clients receive it through deliverLocked. The phase check
// keeps a second abort frame from being posted for the same transfer.
void J1939Connection::abortLocked() {
    stopTimer(timer_);
    if (phase_ != 3) {
        phase_ = 3;
        if (!passive()) {
            const uint8_t control[8] = {kAbort, 0xFF, 0xFF, 0xFF, 0xFF,
                                        announcement_[5], announcement_[6], announcement_[7]};
            std::memcpy(control_, control, 8);
            postControlLocked();
        }
        if (destination_ != kGlobalAddress)
            manager_->abortPair(kPairReceiving, destination_, remote_);
    }
    deliverLocked();
}

// Ends the reception without an abort frame when our own send to the same node was aborted. The
// pair byte goes from 0x41 to 0x44, both halves at rest, so the next reservation can clear it.
void J1939Connection::abortBySendLocked() {
    dtClient_->stop();
    queue_->cancel(job_);
    stopTimer(timer_);
    manager_->abortPair(kPairReceiving, destination_, remote_);
    phase_ = 0;
    result_ = wnx::kTransportReceiveError;
    deliverLocked();
}

void J1939Connection::endLocked(bool keepListening) {
    stopTimer(timer_);
    // Must come before resetLocked, which clears the phase that tells whether a pair is held.
    // After an abort the half is no longer active and keeps its 4.
    if (phase_ != 0 && destination_ != kGlobalAddress)
        manager_->finishPair(kPairReceiving, destination_, remote_);
    resetLocked();
    dtClient_->stop();
    if (!keepListening) cmClient_->stop();
}

// A running transfer is aborted and reported to the clients before the control receiver closes
// too.
void J1939Connection::closeLocked() {
    stopTimer(timer_);
    if (phase_ != 0) abortLocked();
    endLocked(false);
}

// Silence is forgiven once: in phase 2 a new CTS asks for the missing packets and puts the phase
// back to 1. If nothing comes after that either, the next timeout aborts.
void J1939Connection::onTimer(void* userData) {
    auto* self = static_cast<J1939Connection*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    if (self->phase_ == 2) {
        self->sendCtsLocked(kTpResponseMs);  // data stopped coming inside a window
    } else if (self->phase_ == 1) {
        self->result_ = wnx::kTransportNoResponse;
        self->abortLocked();
    }
}

// Once a control message has left, the response time is counted afresh from that moment, so time
// spent in the queue is not charged to the peer.
void J1939Connection::onSent(void* userData, int32_t status) {
    auto* self = static_cast<J1939Connection*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    if (status != 0 && self->phase_ != 0) {
        self->result_ = wnx::kTransportUndelivered;
        self->abortLocked();
    } else if (status == 0 && (self->phase_ == 1 || self->phase_ == 2)) {
        armTimer(self->timer_, kTpResponseMs);
    }
}

// A change matters when the connection's destination is our own address: losing it or gaining it
// ends the session. Any other new address is just noted.
void J1939Connection::onAddress(int32_t code, uint8_t address, void* userData) {
    auto* self = static_cast<J1939Connection*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    if (code == wnx::kAddressChanging) {
        if (self->local_ != self->destination_) return;
        self->result_ = wnx::kAddressChanging;
        self->closeLocked();
        self->local_ = kNullAddress;
    } else if (code == 0 && address != self->destination_) {
        self->local_ = address;
    } else if (code == 0) {
        self->result_ = wnx::kAddressChanging;
        self->closeLocked();
        self->local_ = address;
        // closeLocked also shut the control receiver, so it is opened again for clients that are
        // still started.
        if (self->startedClients_) {
            self->resetLocked();
            self->cmClient_->start();
        }
    } else {
        self->result_ = code;
        self->closeLocked();
        self->local_ = kNullAddress;
    }
}

// ---- Sender ----

J1939TransportSender::J1939TransportSender(J1939Port* port) : port_(port) {
    // As in the connection, the first step that fails leaves its code in status_ and ends the
    // construction.
    J1939Stack* stack = port->stack;
    queue_ = stack->shortQueue;
    manager_ = stack->transportManager;
    job_ = queue_->attach(this, onSent, 1);
    if (!job_) {
        status_ = wnx::kNoMemory;
        return;
    }
    if ((status_ = makeLock(&lock_)) != 0) return;
    tpHeader(cmHeader_, kNullAddress, kGlobalAddress, kPfTpCm);
    tpHeader(dtHeader_, kNullAddress, kGlobalAddress, kPfTpDt);
    status_ = J1939ReceiveClient::open(stack, port, this, onCmFrame, kFilterConnectionManagement,
                                       nullptr, nullptr, 0, 8, nullptr, &cmClient_);
    if (status_ != 0) return;
    // The sender follows address claims just for ports that stamp their own source address;
    // otherwise onAddress is not registered.
    if (port->options.j1939Flags & kJ1939StampSource) {
        status_ = port->claimer->addListener(this, onAddress);
        listening_ = status_ == 0;
        if (status_ != 0) return;
    }
    timer_ = makeTimer(onTimer, this);
    if (!timer_) {
        status_ = wnx::kNoMemory;
        return;
    }
    if (wnxBuild()) {
        // The hold message has its own job and timer, so repeating it does not disturb the frame
        // under way on job_.
        holdJob_ = queue_->attach(this, onHoldSent, 1);
        holdTimer_ = makeTimer(onHoldTimer, this);
        if (!holdJob_ || !holdTimer_) status_ = wnx::kNoMemory;
    }
}

J1939TransportSender::~J1939TransportSender() {
    dropTimer(timer_);
    dropTimer(holdTimer_);
    if (listening_) port_->claimer->removeListener(this);
    if (cmClient_) cmClient_->close();
    if (job_) queue_->detach(job_);
    if (holdJob_) queue_->detach(holdJob_);
    dropLock(lock_);
}

// Both headers, the stored pair and the filter must change together: the filter decides whose CTS
// and acknowledgements reach us, and the pair is what gets reserved and released.
void J1939TransportSender::setPairLocked(uint8_t source, uint8_t destination) {
    cmHeader_[0] = dtHeader_[0] = source;
    cmHeader_[1] = dtHeader_[1] = destination;
    source_ = source;
    destination_ = destination;
    // The TP.CM messages that the destination sends back.
    LinkFilterRecord filter = pairFilter(destination, source);
    cmClient_->setFilter(&filter, nullptr, 0);
}

// Takes a copy of the address and data, so the caller's buffers are free on return. One message at
// a time: kBusy while another is under way. The source must be the address the port has claimed.
wnxStatus J1939TransportSender::send(const uint8_t* frameAddress, const uint8_t* data,
                                     uint16_t length, void* userData,
                                     LinkTransmitCallback callback) {
    if (length > kTpMaxSend) return wnx::kInvalidLength;
    // Asked without our lock: a claim it starts reports to us.
    uint8_t claimed = 0;
    if (wnxStatus r = port_->claimer->getAddress(&claimed, nullptr)) return r;
    if (claimed != frameAddress[0]) return wnx::kInvalidAddressPair;
    ChannelLock held(kChannelObject, lock_);
    // One exception to kBusy: the sender is merely waiting out an address change and holds no
    // message. The new message is then stored and goes out later.
    const bool waiting = callback_ != nullptr || length_ != 0;
    if (state_ != 0 && !(state_ == 3 && result_ == wnx::kAddressChanging && !waiting))
        return wnx::kBusy;
    callback_ = callback;
    userData_ = userData;
    std::memcpy(frame_, frameAddress, kFrameAddressSize);
    frameAddress_ = frame_;
    std::memcpy(data_, data, length);
    length_ = length;
    if (state_ != 0) return 0;  // sent once the address claim has ended
    attempts_ = 0;
    state_ = 1;
    // A parameter group with a group extension goes to everybody.
    const uint8_t to = frame_[2] >= kPduFormatGlobal ? kGlobalAddress : frame_[1];
    setPairLocked(frame_[0], to);
    return startLocked(kTpResponseMs);
}

// Below kPduFormatGlobal the second address byte is a destination, not part of the group number,
// so its place is 0.
void J1939TransportSender::pgnBytes(uint8_t* out) const {
    out[0] = frame_[2] >= kPduFormatGlobal ? frame_[1] : 0;
    out[1] = frame_[2];
    out[2] = uint8_t(frame_[3] & 0x01);
}

// Starts one attempt, the first or a repeat. States: 0 free, 1 waiting for a CTS, 2 sending
// packets, 3 aborting, 4 CTS came before the last frame was confirmed, 5 last frame of a step not
// yet confirmed, 6 waiting to start again.
wnxStatus J1939TransportSender::startLocked(uint32_t timeout) {
    if (length_ == 0) {
        state_ = 0;  // the message ended meanwhile: the sender is free for the next one
        return 0;
    }
    // Waiting for the pair does not count as an attempt, so a busy pair does not use up the tries.
    if (!manager_->reservePair(kPairSending, source_, destination_)) {
        state_ = 6;  // another transfer between the two nodes
        armTimer(timer_, kTpRetryMs);
        return 0;
    }
    ++attempts_;
    uint8_t control;
    uint32_t timerMs;
    // A message to everybody needs no permission: the whole message is one window, and the BAM's
    // confirmation sends packet 1. To a single node, the window stays empty until a CTS opens it.
    if (destination_ == kGlobalAddress) {
        state_ = 2;
        windowLeft_ = packets();
        nextPacket_ = 1;
        control = kBam;
        timerMs = kTpPacketMs;
    } else {
        state_ = 5;
        cmClient_->start();
        nextPacket_ = 0;
        windowLeft_ = 0;
        control = kRts;
        timerMs = timeout;
    }
    result_ = 0;
    control_[0] = control;
    control_[1] = uint8_t(length_);
    control_[2] = uint8_t(length_ >> 8);
    control_[3] = uint8_t(packets());
    // In an RTS this byte limits the packets per CTS; 0xFF sets no limit.
    control_[4] = 0xFF;
    pgnBytes(control_ + 5);
    const wnxStatus r = queue_->post(job_, cmHeader_, control_, 8, kOwnTransportTimeoutMs, 0);
    if (r == wnx::kBusy) {
        // The pair is given back before the wait, since the next startLocked reserves it again and
        // would otherwise find it taken by ourselves.
        manager_->finishPair(kPairSending, source_, destination_);
        if (attempts_ <= 3) {
            state_ = 6;
            armTimer(timer_, kTpRetryMs);
            return 0;
        }
    }
    result_ = r;
    armTimer(timer_, timerMs);
    return r;
}

void J1939TransportSender::onCmFrame(void* userData, int32_t status, uint32_t,
                                     const uint8_t*, const uint8_t* data, uint16_t length) {
    auto* self = static_cast<J1939TransportSender*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    self->onCmLocked(status, data, length, held);
}

void J1939TransportSender::onCmLocked(int32_t status, const uint8_t* data, uint16_t length,
                                      ChannelLock& held) {
    if (status != 0) {
        result_ = wnx::kTransportReceiveError;
        abortLocked();
        return;
    }
    if (length < 8 || !data) return;  // not a TP.CM message
    // Our reception from the same node was aborted while we send to it, so the send gives up as
    // well.
    if (manager_->getPairState(source_, destination_) == kSendingActiveReceivingAborted) {
        abortByPeerLocked(held);
        return;
    }
    const uint8_t control = data[0];
    if (control == kCts) {
        stopTimer(timer_);
        ctsSeen_ = 1;
        // A repeated CTS inside an open window, or one that no step waits for, does not restart
        // the window.
        if (windowLeft_ != 0 || (state_ != 1 && state_ != 5)) return;
        const uint16_t n = data[1];
        const uint16_t next = data[2];
        if (n == 0) {
            armTimer(timer_, kTpHoldCtsMs);  // the receiver holds the transfer
            return;
        }
        // A window that starts outside the message is not ours to send.
        if (next == 0 || next > packets()) {
            armTimer(timer_, kTpResponseMs);
            return;
        }
        windowLeft_ = n;
        nextPacket_ = next;
        // A grant beyond the end of the message is cut. With 20 bytes and a CTS for 5 packets from
        // packet 2, 6 * 7 = 42 exceeds 20, so the window becomes 19 / 7 - 2 + 2 = 2: packets 2 and
        // 3.
        if (length_ < (next + n - 1) * kTpPacketBytes)
            windowLeft_ = uint16_t((length_ - 1) / kTpPacketBytes - next + 2);
        if (state_ == 5) {
            state_ = 4;  // the data follows the RTS's own confirmation
        } else {
            state_ = 2;
            sendNextPacketLocked(held);
        }
        return;
    }
    if (control == kEndOfMessage || control == kAbort) {
        stopTimer(timer_);
        // In state 6 the pair may be taken by another transfer or free; endPairLocked decides by
        // the half's state. In states 0 and 3 it has been given back already.
        if (state_ != 0 && state_ != 3) {
            cmClient_->stop();
            manager_->finishPair(kPairSending, source_, destination_);
        }
        // An acknowledgement before any CTS, or with packets of the window still to send, cannot
        // cover the whole message. It counts as a failure outside the wnx build.
        const bool incomplete = windowLeft_ != 0 || !ctsSeen_;
        windowLeft_ = 0;
        ctsSeen_ = 0;
        if (control == kEndOfMessage) {
            const bool held0 = holdSent_;
            state_ = 0;
            stopHoldLocked();
            if (wnxBuild() && held0) {
                abortLocked();  // the peer we held learns that the pair is free again
                stopTimer(timer_);
                state_ = 0;
            }
            completeLocked((incomplete && !wnxBuild()) ? wnx::kTransportAborted : 0, held);
        } else if (attempts_ > 2) {
            // attempts_ counts the starts, so after the third one the message fails; before that
            // it is sent again from the beginning.
            state_ = 0;
            stopHoldLocked();
            completeLocked(wnx::kTransportAborted, held);
        } else {
            state_ = 6;
            stopHoldLocked();
            armTimer(timer_, kTpRetryMs);  // the whole message again
        }
        return;
    }
    if (wnxBuild() && control == kRts && state_ != 0 && holdJob_) {
        // The peer wants to send to us while we send to it: hold it with a CTS of 0 packets.
        const uint8_t hold[8] = {kCts, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(holdControl_, hold, 8);
        holding_ = true;
        if (queue_->post(holdJob_, cmHeader_, holdControl_, 8, kOwnTransportTimeoutMs, 0) != 0)
            holding_ = false;
    }
}

void J1939TransportSender::stopHoldLocked() {
    holding_ = false;
    holdSent_ = false;
    stopTimer(holdTimer_);
}

// Sending and repeating form a loop: this confirmation arms the timer, the timer posts the hold
// again. It ends when holding_ is cleared, by stopHoldLocked or by a failed post, and a late
// confirmation then does nothing.
void J1939TransportSender::onHoldSent(void* userData, int32_t status) {
    auto* self = static_cast<J1939TransportSender*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    if (!self->holding_) return;
    if (status != 0) {
        self->holding_ = false;
        return;
    }
    self->holdSent_ = true;
    armExactTimer(self->holdTimer_, kTpHoldRepeatMs);
}

void J1939TransportSender::onHoldTimer(void* userData) {
    auto* self = static_cast<J1939TransportSender*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    if (!self->holding_ || self->state_ == 0) return;
    if (self->queue_->post(self->holdJob_, self->cmHeader_, self->holdControl_, 8,
                           kOwnTransportTimeoutMs, 0) != 0)
        self->holding_ = false;
}

void J1939TransportSender::onSent(void* userData, int32_t status) {
    auto* self = static_cast<J1939TransportSender*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    self->onSentLocked(status, held);
}

// A confirmation drives the transfer on: each data packet is posted when the frame before it has
// left, so one frame of the message is queued at a time.
void J1939TransportSender::onSentLocked(int32_t status, ChannelLock& held) {
    if (status != 0) {
        // Even the abort could not be sent; there is nothing more to try, and the message ends
        // with the reason for the abort.
        if (state_ == 3) {
            state_ = 0;
            completeLocked(result_, held);
        } else if (state_ != 0) {
            result_ = wnx::kTransportUndelivered;
            abortLocked();
        }
        return;
    }
    // The frame of the step has left: state 5 now waits for a CTS, while state 4 has one already
    // and goes straight on to the packets.
    if (state_ == 5) state_ = 1;
    else if (state_ == 4) state_ = 2;
    switch (state_) {
    case 2:
        sendNextPacketLocked(held);
        break;
    case 1:
        armTimer(timer_, kTpResponseMs);  // waiting for a CTS
        break;
    case 3:
        // The abort has left.
        if (result_ == wnx::kAddressChanging) {
            // The message survives an address change. If the new address is known by now, the
            // attempt is repeated after a pause; if not, onAddress starts it.
            abortPosted_ = 0;
            if (!waitingForAddress_) {
                state_ = 6;
                result_ = 0;
                armTimer(timer_, kTpRetryMs);
            }
        } else if (result_ == wnx::kTransportAborted) {
            // cancel has already dropped the message and its callback, so the sender just becomes
            // free.
            state_ = 0;
        } else if (attempts_ > 2) {
            state_ = 0;
            completeLocked(result_, held);
        } else {
            state_ = 6;
            armTimer(timer_, kTpRetryMs);
        }
        break;
    case 6:
        armTimer(timer_, kTpRetryMs);
        break;
    default:
        break;
    }
}

// Posts the next packet of the window. The caller guarantees an open window; each call is followed
// by the packet's confirmation or, if that fails to come, by the timer.
void J1939TransportSender::sendNextPacketLocked(ChannelLock& held) {
    if (manager_->getPairState(source_, destination_) == kSendingActiveReceivingAborted) {
        abortByPeerLocked(held);
        return;
    }
    if (nextPacket_ >= 1 && nextPacket_ <= packets()) {
        control_[0] = uint8_t(nextPacket_);
        // Packets count from 1, so packet 3 starts at byte 14. In a 20-byte message it carries
        // bytes 14 to 19 and one byte of padding.
        const size_t from = size_t(kTpPacketBytes) * (nextPacket_ - 1);
        for (size_t i = 0; i < kTpPacketBytes; ++i)
            control_[1 + i] = from + i < length_ ? data_[from + i] : kPadding;
        const wnxStatus r = queue_->post(job_, dtHeader_, control_, 8, kOwnTransportTimeoutMs, 0);
        if (r != 0) {
            // The sender stays where it is; when the timer runs out, onTimer aborts with this code
            // instead of a missing response.
            result_ = r;
        } else {
            if (windowLeft_ > 0) --windowLeft_;
            ++nextPacket_;
            // The window is used up. Once this packet is confirmed, the sender waits for the next
            // CTS or the acknowledgement.
            if (windowLeft_ == 0) state_ = 5;
        }
    }
    armTimer(timer_, kTpPacketMs);
    // Nobody acknowledges a message to everybody, so it is complete as soon as its last packet has
    // been queued.
    if (destination_ == kGlobalAddress && nextPacket_ > packets()) {
        cmClient_->stop();
        state_ = 0;
        manager_->finishPair(kPairSending, source_, destination_);
        completeLocked(0, held);
    }
}

// The caller sets result_ first, because what follows is decided when the abort has left: repeat,
// fail or wait for an address. The message itself is kept.
void J1939TransportSender::abortLocked() {
    stopTimer(timer_);
    stopHoldLocked();
    state_ = 3;
    cmClient_->stop();
    control_[0] = kAbort;
    control_[1] = control_[2] = control_[3] = control_[4] = 0xFF;
    pgnBytes(control_ + 5);
    // The abort goes out on the same job, in place of the frame that was still queued there.
    queue_->cancel(job_);
    abortPosted_ = 1;
    const wnxStatus r = queue_->post(job_, cmHeader_, control_, 8, kOwnTransportTimeoutMs, 0);
    manager_->abortPair(kPairSending, source_, destination_);
    if (r != 0) result_ = r;
    // If the confirmation of the abort does not come in time, onTimer frees the sender, so it
    // cannot stay stuck in state 3.
    armTimer(timer_, kTpAbortLeaveMs);
}

// Stops without an abort frame when the receiving direction of the pair was aborted. The pair byte
// goes from 0x14 to 0x44, which frees it for the repeat.
void J1939TransportSender::abortByPeerLocked(ChannelLock& held) {
    queue_->cancel(job_);
    stopTimer(timer_);
    stopHoldLocked();
    cmClient_->stop();
    manager_->abortPair(kPairSending, source_, destination_);
    if (attempts_ > 2) {
        state_ = 0;
        completeLocked(wnx::kTransportAborted, held);
    } else {
        state_ = 6;
        armTimer(timer_, kTpRetryMs);
    }
}

// What a timeout means depends on the state: in 6 the pause is over and the attempt starts, in 3
// the abort did not leave in time and the message fails, and in the rest the peer or the queue was
// silent.
void J1939TransportSender::onTimer(void* userData) {
    auto* self = static_cast<J1939TransportSender*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    switch (self->state_) {
    case 6:
        self->startLocked(kTpResponseMs);
        break;
    case 3:
        self->state_ = 0;
        self->abortPosted_ = 0;
        self->completeLocked(wnx::kTransportNoResponse, held);
        break;
    case 1:
    case 2:
    case 4:
    case 5:
        // An error noted earlier, such as a packet that could not be posted, is kept as the
        // reason.
        if (self->result_ == 0) self->result_ = wnx::kTransportNoResponse;
        self->abortLocked();
        break;
    default:
        break;
    }
}

// Ends the message and reports it once: callback and length are cleared before the call. Callers
// set state_ first, since the lock is released meanwhile and the callback may hand over the next
// message.
void J1939TransportSender::completeLocked(int32_t code, ChannelLock& held) {
    LinkTransmitCallback callback = callback_;
    void* userData = userData_;
    callback_ = nullptr;
    userData_ = nullptr;
    length_ = 0;
    stopTimer(timer_);
    stopHoldLocked();
    if (!callback) return;
    held.release();
    callback(userData, code);
    held.retake();
}

// The client is not told: its callback is dropped before the abort. Setting attempts_ to 3 rules
// out another try, and a start that is still due finds length 0 and frees the sender.
void J1939TransportSender::cancel() {
    ChannelLock held(kChannelObject, lock_);
    stopTimer(timer_);
    callback_ = nullptr;
    userData_ = nullptr;
    length_ = 0;
    attempts_ = 3;
    if (state_ != 0 && state_ != 3) {
        result_ = wnx::kTransportAborted;
        abortLocked();
    }
}

void J1939TransportSender::onAddress(int32_t code, uint8_t address, void* userData) {
    auto* self = static_cast<J1939TransportSender*>(userData);
    ChannelLock held(kChannelObject, self->lock_);
    if (code == wnx::kAddressChanging) {
        stopTimer(self->timer_);
        self->waitingForAddress_ = 1;
        // This code marks the message as waiting for an address, so neither the abort's
        // confirmation nor the end of the claim treats it as failed.
        self->result_ = wnx::kAddressChanging;
        if (self->state_ != 0 && self->state_ != 3) self->abortLocked();
    } else if (code != 0) {
        if (self->state_ != 0) {
            self->waitingForAddress_ = 0;
            self->result_ = code;
            // The message ends here. The sender is free at once unless an abort it posted has
            // still to leave; it is free when that has left or its time is up. A transfer under
            // way stops without an abort: there is no address to send one from.
            const bool abortOnItsWay = self->abortPosted_ && self->state_ == 3;
            if (self->state_ != 3 && self->state_ != 6) {
                self->queue_->cancel(self->job_);
                self->cmClient_->stop();
                self->manager_->abortPair(kPairSending, self->source_, self->destination_);
            }
            self->state_ = abortOnItsWay ? 3 : 0;
            self->completeLocked(code, held);
            if (abortOnItsWay) armTimer(self->timer_, kTpAbortLeaveMs);
        }
    } else if (self->result_ == wnx::kAddressChanging) {
        stopTimer(self->timer_);
        self->waitingForAddress_ = 0;
        // The repeat has to carry the new source address, and the filter must now match answers
        // sent to it.
        self->setPairLocked(address, self->destination_);
        // While the abort is still queued its job is in use; onSentLocked then schedules the
        // repeat. With no message stored, startLocked just frees the sender.
        if (!self->abortPosted_) {
            self->state_ = 0;
            self->result_ = 0;
            self->startLocked(kTpResponseMs);
        }
    }
}

}  // namespace datalink
