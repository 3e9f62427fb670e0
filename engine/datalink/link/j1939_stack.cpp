/*
 * Implements the J1939 operations of the link layer: a stack on an adapter client, ports that
 * follow an address claim, and receive and transmit clients on those ports. Received frames and
 * reassembled messages meet in J1939ReceiveClient::onFrame, which filters them and calls the user.
 * Outgoing messages take the short queue, the long queue or the library's transport sender, chosen
 * by length and adapter capability. Claim reports stop and restart receivers that follow the
 * address, while ports pass them to their callback through an event. A stack must outlive its
 * ports, and a port its clients, because they keep plain pointers to each other.
 */
#include "link/j1939_stack.h"

#include <cstring>
#include <new>
#include <utility>

#include "api/link_table.h"
#include "kernel/event.h"
#include "link/j1939_address.h"
#include "link/j1939_transport.h"
#include "link/link_support.h"

namespace datalink {
namespace {

// The bytes a J1939 filter kind uses; the rest are cleared, so that the extended data page
// and bytes 4-6 never take part in matching.
void keepUsedBytes(int32_t kind, LinkFilterRecord& record) {
    // 0x1D keeps bits 0, 2, 3 and 4, so 0xFF becomes 0x1D and 0x02 becomes 0. Bytes 7 and up stay,
    // since acceptsLocked matches them against the first data bytes.
    if (kind == kFilterMask) {
        record.bytes[3] &= 0x1D;  // data page and priority
        std::memset(record.bytes + 4, 0, 3);
    } else {
        std::memset(record.bytes + 3, 0, kFilterRecordSize - 3);
    }
}

// Bits outside the mask are ignored: with mask 0xF0, value 0x12 matches frame byte 0x1F because
// both give 0x10. A zero mask matches everything.
bool maskedEqual(uint8_t mask, uint8_t value, uint8_t frame) {
    return (mask & value) == (mask & frame);
}

}  // namespace

// ---- Receive clients ----

wnxStatus J1939ReceiveClient::open(J1939Stack* stack, J1939Port* port, void* userData,
                                   LinkReceiveCallback callback, int32_t kind,
                                   const LinkFilterRecord* first, const LinkFilterRecord* second,
                                   uint16_t minLength, uint16_t maxLength,
                                   LinkReceiveOptions* options, J1939ReceiveClient** out) {
    *out = nullptr;
    auto* c = new (std::nothrow) J1939ReceiveClient;
    if (!c) return wnx::kNoMemory;
    c->stack_ = stack;
    c->port_ = port;
    c->userData_ = userData;
    c->callback_ = callback;
    c->kind_ = kind;
    c->minLength_ = minLength;
    c->maxLength_ = maxLength;
    c->options_ = options;
    c->transportManager_ = stack->transportManager;
    if (first) c->first_ = *first;
    if (second) c->second_ = *second;
    keepUsedBytes(kind, c->first_);
    keepUsedBytes(kind, c->second_);
    wnxStatus r = c->registerTransportLocked();
    if (r == 0) r = makeLock(&c->lock_);
    // The adapter and the transport manager are given the same onFrame, so single frames and
    // reassembled messages pass the same filter and reach the same callback.
    if (r == 0)
        r = halCreateReceiver(stack->client, c, onFrame, kind, c->first_.bytes, c->second_.bytes,
                              reinterpret_cast<HalCreationRecord*>(options), &c->receiver_);
    // Without this flag the filter keeps the addresses it was opened with. listening_ tells
    // close() that there is a listener to remove.
    if (r == 0 && port && (port->options.j1939Flags & kJ1939FollowAddress)) {
        r = port->claimer->addListener(c, onAddressChange);
        c->listening_ = r == 0;
    }
    if (r != 0) {
        c->status_ = r;
        c->close();
        return r;
    }
    *out = c;
    return 0;
}

// Attaches the client to a reassembling connection if it can use one. Returning 0 with connection_
// null means none is needed: the client takes at most 8 bytes, has no port, the stack does not
// reassemble, or the filter does not name one exact address pair.
wnxStatus J1939ReceiveClient::registerTransportLocked() {
    connection_ = nullptr;
    if (maxLength_ < 9 || !port_ || !stack_->reassembles()) return 0;
    const bool pairFilter = kind_ == kFilterProprietary || kind_ == kFilterConnectionManagement ||
                            kind_ == kFilterDataTransport;
    // A mask filter qualifies when both address bytes are compared in full. The pair is then read
    // from the second record, because the first holds the mask.
    const bool maskedPair =
        kind_ == kFilterMask && first_.bytes[0] == 0xFF && first_.bytes[1] == 0xFF;
    if (!pairFilter && !maskedPair) return 0;
    const LinkFilterRecord& pair = maskedPair ? second_ : first_;
    return transportManager_->attach(this, port_, onFrame, pair.bytes[0], pair.bytes[1],
                                     &connection_);
}

// Deletes the client, so the caller's pointer is invalid on return. Receiving stops first, before
// the connection, the claim listener and the adapter's receiver are taken away.
void J1939ReceiveClient::close() {
    J1939Connection* connection = nullptr;
    if (lock_) {
        stop();
        osSleep(10);  // a frame under way finishes
        ChannelLock held(kChannelObject, lock_);
        connection = connection_;
        connection_ = nullptr;
    }
    // The connection lock is taken without ours: the connection delivers with its lock held.
    if (connection) transportManager_->detach(this, connection);
    HalReceiver* receiver = nullptr;
    {
        ChannelLock held(kChannelObject, lock_);
        if (listening_) port_->claimer->removeListener(this);
        listening_ = false;
        receiver = std::exchange(receiver_, nullptr);
    }
    // Without our lock: the adapter's destroy waits for its calls under way, which take it.
    if (receiver) halDestroyReceiver(receiver);
    dropLock(lock_);
    delete this;
}

// Direction 1 copies the filter out; other values set it, and a null record leaves that half as it
// is. New records can name another address pair, so the client leaves its old connection and
// registers again.
wnxStatus J1939ReceiveClient::setFilter(LinkFilterRecord* first, LinkFilterRecord* second,
                                        int16_t direction) {
    J1939Connection* old;
    {
        ChannelLock held(kChannelObject, lock_);
        if (direction == 1) {
            if (first) *first = first_;
            if (second) *second = second_;
            return 0;
        }
        if (first) first_ = *first;
        if (second) second_ = *second;
        keepUsedBytes(kind_, first_);
        keepUsedBytes(kind_, second_);
        // Cleared together with the filter change, so a start() or stop() from another thread does
        // not pick up the connection being left.
        old = connection_;
        connection_ = nullptr;
    }
    if (old) transportManager_->detach(this, old);
    J1939Connection* now = nullptr;
    bool started;
    wnxStatus r;
    {
        ChannelLock held(kChannelObject, lock_);
        r = registerTransportLocked();
        if (r == 0 && !halSetReceiveFilter(receiver_, first_.bytes, second_.bytes))
            r = wnx::kTransmitFailed;
        now = connection_;
        started = started_ != 0;
    }
    // A client that is already running has to be started on the new connection too, as start() did
    // on the old one.
    if (r == 0 && now && started) now->startClient(this);
    return r;
}

void J1939ReceiveClient::start() {
    J1939Connection* connection;
    {
        ChannelLock held(kChannelObject, lock_);
        started_ = 1;
        halEnableReceiver(receiver_);
        connection = connection_;
    }
    // Called after our lock is released: a connection delivers with its own lock held and onFrame
    // then takes ours, so the opposite order could deadlock.
    if (connection) connection->startClient(this);
}

void J1939ReceiveClient::stop() {
    J1939Connection* connection;
    {
        ChannelLock held(kChannelObject, lock_);
        started_ = 0;
        halDisableReceiver(receiver_);
        connection = connection_;
    }
    if (connection) connection->stopClient(this);
}

// Reads first_ and second_, so the caller holds the lock. In a frame address byte 0 is the source,
// byte 1 the destination or group extension, byte 2 the PDU format, and byte 3 carries priority
// and data page. The pair kinds want one format and both address bytes exact; the mask kind
// compares bit by bit.
bool J1939ReceiveClient::acceptsLocked(const uint8_t* fa, const uint8_t* data,
                                       uint16_t length) const {
    const uint8_t* f = first_.bytes;
    switch (kind_) {
    case kFilterOpen:
        return true;
    case kFilterProprietary:
        return fa[2] == kPfProprietaryA && fa[0] == f[0] && fa[1] == f[1];
    case kFilterConnectionManagement:
        return fa[2] == kPfTpCm && fa[0] == f[0] && fa[1] == f[1];
    case kFilterDataTransport:
        return fa[2] == kPfTpDt && fa[0] == f[0] && fa[1] == f[1];
    case kFilterMask: {
        const uint8_t* m = first_.bytes;
        const uint8_t* v = second_.bytes;
        if (!maskedEqual(m[2], v[2], fa[2]) || !maskedEqual(m[0], v[0], fa[0]) ||
            !maskedEqual(m[3] & 0x1D, v[3], fa[3]))
            return false;
        // Filter bytes 7 to 9 go with data bytes 0 to 2. For a 2-byte frame, the step i = 2 passes
        // only if mask byte 9 is zero.
        for (int i = 0; i < 3; ++i) {
            // A data byte the frame does not have matches only where the mask ignores it.
            if (i >= length || !data) {
                if (m[7 + i] != 0) return false;
            } else if (!maskedEqual(m[7 + i], v[7 + i], data[i])) {
                return false;
            }
        }
        // For a global format byte 1 is left out of the comparison when both the client's limit
        // and the message exceed 8 bytes; other messages still have to match it.
        const bool longGroup = fa[2] >= kPduFormatGlobal && maxLength_ > 8 && length > 8;
        return longGroup || maskedEqual(m[1], v[1], fa[1]);
    }
    default:
        return false;
    }
}

void J1939ReceiveClient::onFrame(void* userData, int32_t status, uint32_t timeStamp,
                                 const uint8_t* frameAddress, const uint8_t* data,
                                 uint16_t length) {
    auto* c = static_cast<J1939ReceiveClient*>(userData);
    // Errors skip the filter and reach the user without data.
    if (status != 0) {
        c->callback_(c->userData_, status, timeStamp, frameAddress, nullptr, 0);
        return;
    }
    if (!frameAddress) return;
    bool accepted;
    {
        ChannelLock held(kChannelObject, c->lock_);
        accepted = c->acceptsLocked(frameAddress, data, length);
    }
    // The user's callback runs with the lock released. The decision is already made, so a filter
    // change from now on affects later frames.
    if (accepted) c->callback_(c->userData_, 0, timeStamp, frameAddress, data, length);
}

// Keeps the receiver in step with the claimed address. A change or failure stops it and remembers
// that it was running; success corrects the filter and restarts it. A started proprietary filter
// for address 32 that hears "changing" and then "claimed 33" is stopped, gets 33 in byte 1 and is
// started again.
void J1939ReceiveClient::onAddressChange(int32_t code, uint8_t address, void* userData) {
    auto* c = static_cast<J1939ReceiveClient*>(userData);
    if (code == wnx::kAddressChanging || (code != 0)) {
        {
            ChannelLock held(kChannelObject, c->lock_);
            // Only ever set here: the failure or second change reported while the client is
            // stopped must not make it forget that the caller had started it.
            if (c->started_) c->resume_ = 1;
        }
        c->stop();
        return;
    }
    LinkFilterRecord first, second;
    int32_t kind;
    {
        ChannelLock held(kChannelObject, c->lock_);
        first = c->first_;
        second = c->second_;
        kind = c->kind_;
    }
    // No rewrite is needed for a filter that takes everything, already names this address, or
    // listens to the broadcast address 0xFF, which does not depend on the claim.
    const bool unchanged =
        kind == kFilterOpen || address == first.bytes[1] ||
        ((kind == kFilterConnectionManagement || kind == kFilterDataTransport) &&
         first.bytes[1] == 0xFF) ||
        (kind == kFilterMask && first.bytes[1] == 0xFF && second.bytes[1] == 0xFF);
    // Our own address is byte 1 of the record that holds values: the second for a mask filter, the
    // first otherwise.
    if (!unchanged) {
        (kind == kFilterMask ? second : first).bytes[1] = address;
        // A listener callback has no caller to return a status to, so a failure goes out through
        // the port's callback.
        if (wnxStatus r = c->setFilter(&first, &second, 0)) j1939PortReport(c->port_, r, 0);
    }
    bool resume;
    {
        ChannelLock held(kChannelObject, c->lock_);
        // Cleared on reading, so a later claimed report without a new interruption leaves a client
        // alone that its caller has stopped since.
        resume = c->resume_ != 0;
        c->resume_ = 0;
    }
    if (resume) c->start();
}

// ---- Transmit clients ----

wnxStatus J1939TransmitClient::open(J1939Port* port, void* userData,
                                    LinkTransmitCallback callback, int32_t queueIndex,
                                    J1939TransmitClient** out) {
    *out = nullptr;
    auto* c = new (std::nothrow) J1939TransmitClient;
    if (!c) return wnx::kNoMemory;
    c->userData_ = userData;
    c->callback_ = callback;
    c->port_ = port;
    c->queueIndex_ = queueIndex;
    J1939Stack* stack = port->stack;
    c->shortQueue_ = stack->shortQueue;
    c->longQueue_ = stack->longQueue;
    c->stampSource_ = (port->options.j1939Flags & kJ1939StampSource) ? 1 : 0;
    c->sender_ = new (std::nothrow) J1939TransportSender(port);
    wnxStatus r = c->sender_ ? c->sender_->status() : wnx::kNoMemory;
    if (r == 0) {
        // The client gets a job in each queue because its messages may be short or long; both jobs
        // report to the same callback.
        c->shortJob_ = c->shortQueue_->attach(userData, callback, queueIndex);
        c->longJob_ = c->longQueue_->attach(userData, callback, queueIndex);
        if (!c->shortJob_ || !c->longJob_) r = wnx::kNoMemory;
    }
    if (r == 0) r = makeLock(&c->lock_);
    if (r != 0) {
        // On a half-built client the destructor skips missing jobs, and deleting a null sender
        // does nothing.
        delete c;
        return r;
    }
    *out = c;
    return 0;
}

J1939TransmitClient::~J1939TransmitClient() {
    if (shortJob_) shortQueue_->detach(shortJob_);
    if (longJob_) longQueue_->detach(longJob_);
    delete sender_;
    dropLock(lock_);
}

void J1939TransmitClient::close() {
    abort();
    {
        ChannelLock held(kChannelObject, lock_);
        shortQueue_->detach(shortJob_);
        longQueue_->detach(longJob_);
        // Cleared so that the destructor does not detach the jobs a second time.
        shortJob_ = longJob_ = nullptr;
    }
    delete this;
}

// Cancels on all three routes, because the client does not record which one its messages took.
void J1939TransmitClient::abort() {
    ChannelLock held(kChannelObject, lock_);
    shortQueue_->cancel(shortJob_);
    longQueue_->cancel(longJob_);
    sender_->cancel();
}

wnxStatus J1939TransmitClient::transmit(const uint8_t* frameAddress, const uint8_t* data,
                                        uint16_t length, uint32_t timeout, uint16_t retries) {
    // Stamping writes byte 0 and the caller's array is const, so the work is done on a copy.
    uint8_t frame[kFrameAddressSize];
    std::memcpy(frame, frameAddress, kFrameAddressSize);
    ChannelLock held(kChannelObject, lock_);
    if (stampSource_) {
        uint8_t source = 0;
        // While a claim is under way or has failed, getAddress returns nonzero and the message is
        // refused before anything is queued.
        if (wnxStatus r = port_->claimer->getAddress(&source, nullptr)) return r;
        frame[0] = source;
    }
    // Below kPduFormatGlobal byte 1 is a destination, so source 33 with destination 33 would
    // address ourselves and is refused. From that format on byte 1 is a group extension and may
    // equal the source by chance.
    if (frame[0] == frame[1] && frame[2] < kPduFormatGlobal) return wnx::kInvalidAddressPair;
    // Up to 8 bytes fit one CAN frame; 9 or more need a transport protocol.
    if (length < 9) return shortQueue_->post(shortJob_, frame, data, length, timeout, retries);
    const J1939Stack* stack = port_->stack;
    // The library segments the message when the adapter cannot or the flag asks for it. This route
    // gets neither the timeout nor the retries.
    if (stack->capabilities.adapterTxTransport == 0 || (stack->flags() & kJ1939SegmentInLibrary))
        return sender_->send(frame, data, length, userData_, callback_);
    return longQueue_->post(longJob_, frame, data, length, timeout, retries);
}

// ---- Ports ----

void j1939PortReport(J1939Port* port, int32_t code, uint8_t address) {
    // Without a callback nobody would take the report, so nothing is recorded.
    if (!port || !port->callback) return;
    {
        // pending has one bit per kind of report: 1 changing, 2 claimed, 4 failed. Repeats of one
        // kind before delivery merge, and the newest address or error is kept.
        ChannelLock held(kChannelObject, port->lock);
        if (code == 0) {
            port->address = address;
            port->pending |= 2;
        } else if (code == wnx::kAddressChanging) {
            port->pending |= 1;
        } else {
            port->error = code;
            port->pending |= 4;
        }
    }
    // The callback is left to onPortEvent, so the reporting thread, which may be in the middle of
    // a claim, does not run the caller's code.
    if (port->event) evtSignal(port->event);
}

namespace {

void onPortClaim(int32_t code, uint8_t address, void* port) {
    j1939PortReport(static_cast<J1939Port*>(port), code, address);
}

// Delivers the port's pending claim events to the caller's callback, on the service pass.
void onPortEvent(void* userData, uint16_t) {
    auto* port = static_cast<J1939Port*>(userData);
    // The lock stays held across the callbacks, which lets destroyPort wait for a delivery by
    // taking it. With pending = 3 the caller hears of the change first and then of the claimed
    // address.
    ChannelLock held(kChannelObject, port->lock);
    if (port->pending & 1) {
        port->pending &= uint16_t(~1);
        port->callback(wnx::kAddressChanging, port->address, port->userData);
    }
    if (port->pending & 4) {
        port->pending &= uint16_t(~6);
        port->callback(port->error, port->address, port->userData);
    }
    if (port->pending & 2) {
        port->pending &= uint16_t(~2);
        port->callback(0, port->address, port->userData);
    }
}

void destroyPort(J1939Port* port) {
    {
        ChannelLock held(kChannelObject, port->lock);
        // If the port was the last listener this may destroy the claimer, so port->claimer must
        // not be used afterwards.
        if (port->listening) port->claimer->removeListener(port);
        port->listening = false;
        if (port->event) evtDelete(port->event);
        port->event = 0;
        port->pending = 0;
    }
    if (port->lock) {
        osSleep(10);  // a delivery under way finishes
        // Taken and released at once: this blocks while onPortEvent still holds the lock, which
        // must be over before the lock and the port are freed.
        ChannelLock once(kChannelObject, port->lock);
    }
    dropLock(port->lock);
    delete port;
}

// ---- The row ----

void onAdapterEvent(int32_t code, uint8_t address, void* userData) {
    auto* stack = static_cast<J1939Stack*>(userData);
    // The adapter gets this callback in halOpenClient, before the address table exists, so an
    // early event can find no table.
    if (stack->closing.load() || !stack->addressTable) return;
    stack->addressTable->onAdapterEvent(code, address);
}

// Also cleans up after a failed open, when members of later steps have not been made.
void closeJ1939Stack(void* stack) {
    auto* s = static_cast<J1939Stack*>(stack);
    s->closing = 1;
    // The table goes before the transport manager because its request receiver is a
    // J1939ReceiveClient, which keeps a pointer to that manager.
    delete s->addressTable;
    delete s->transportManager;
    // The adapter may still owe the queues' jobs a completion call until its client has
    // closed: the queues stop sending, the client closes, then the jobs go.
    for (LinkTxQueue* queue : {s->longQueue, s->shortQueue})
        if (queue) queue->stopPasses();
    if (s->client) halCloseClient(s->client);
    delete s->longQueue;
    delete s->shortQueue;
    delete s;
}

wnxStatus openJ1939Stack(HalAdapter* adapter, uint16_t dlaChannel, int32_t dlaBaud,
                         int32_t linkProtocol, wnxDeviceOptions* options, void** out) {
    auto* s = new (std::nothrow) J1939Stack;
    if (!s) return wnx::kNoMemory;
    if (options) s->options = *options;
    wnxStatus& r = s->status;
    r = halOpenClient(adapter, s, onAdapterEvent, dlaChannel, dlaBaud, linkProtocol, &s->client);
    if (r == 0) {
        halGetCapabilities(s->client, &s->capabilities);
        // The capabilities must be read before this, as they decide the pacing of both queues and
        // the link option of the address table.
        s->shortQueue = new (std::nothrow) LinkTxQueue(s->client, s->capabilities.pacedQueue1);
        r = s->shortQueue ? s->shortQueue->status() : wnx::kNoMemory;
    }
    if (r == 0) {
        s->longQueue = new (std::nothrow) LinkTxQueue(s->client, s->capabilities.pacedQueue2);
        r = s->longQueue ? s->longQueue->status() : wnx::kNoMemory;
    }
    if (r == 0) {
        s->transportManager = new (std::nothrow) J1939TransportManager;
        r = s->transportManager ? s->transportManager->status() : wnx::kNoMemory;
    }
    if (r == 0) {
        // Made last, since receive clients take the adapter client and the transport manager from
        // the stack when they open.
        s->addressTable = new (std::nothrow) J1939AddressTable(s, s->capabilities.linkOption);
        r = s->addressTable ? s->addressTable->status() : wnx::kNoMemory;
    }
    if (r != 0) {
        // Copied out because r refers to a field of the stack, which closeJ1939Stack deletes.
        const wnxStatus failed = r;
        closeJ1939Stack(s);
        return failed;
    }
    s->closing = 0;
    *out = s;
    return 0;
}

wnxStatus openPort(void* stack, wnxDeviceOptions* options, void* sharePort, void** out) {
    auto* s = static_cast<J1939Stack*>(stack);
    auto* port = new (std::nothrow) J1939Port;
    if (!port) return wnx::kNoMemory;
    if (options) port->options = *options;
    port->stack = s;
    port->userData = port->options.claimUserData;
    port->callback = port->options.claimCallback;
    port->remoteAddress = port->options.remoteAddress;
    // Reserving without a claimer marks the peer's address as used by another node, so the table
    // does not treat it as free.
    s->addressTable->reserve(port->remoteAddress, nullptr);
    wnxStatus r = 0;
    // A port opened on another one takes over its claimer, and with it the address, whatever its
    // own localAddress option says.
    if (auto* shared = static_cast<J1939Port*>(sharePort))
        port->claimer = shared->claimer;
    else
        r = s->addressTable->getClaimer(port->options.localAddress, &port->claimer, false);
    if (r == 0) {
        r = port->claimer->addListener(port, onPortClaim);
        port->listening = r == 0;
    }
    if (r == 0) r = makeLock(&port->lock);
    uint8_t address = kNullAddress;
    // The port needs a settled address: a claim still under way (code 100) fails the open here,
    // just like a lost one.
    if (r == 0) r = port->claimer->getAddress(&address, nullptr);
    // The caller gets the address really held, which can differ from the one requested.
    if (r == 0 && options) options->localAddress = address;
    if (r == 0 && !(port->event = evtCreate(onPortEvent, port, kLevelMailbox))) r = wnx::kNoMemory;
    port->status = r;
    if (r != 0) {
        destroyPort(port);
        return r;
    }
    *out = port;
    return 0;
}

void closePort(void* port) {
    destroyPort(static_cast<J1939Port*>(port));
}

// The remote address is filled in even when the claim has failed; the claimer number is given only
// once the address is held.
wnxStatus getPortAddress(void* p, uint8_t* local, uint8_t* remote, uint16_t* owned,
                         uint32_t* claimer) {
    auto* port = static_cast<J1939Port*>(p);
    {
        ChannelLock held(kChannelObject, port->lock);
        if (remote) *remote = port->remoteAddress;
    }
    // The claimer is asked without the port lock: a claim it starts reports to the port.
    wnxStatus r = port->claimer->getStatus();
    if (r == 0) r = port->claimer->getAddress(local, owned);
    if (r == 0 && claimer) *claimer = port->claimer->id();
    return r;
}

wnxStatus openJ1939Receiver(void* port, void* userData, LinkReceiveCallback callback, int32_t kind,
                            LinkFilterRecord* first, LinkFilterRecord* second, uint16_t minLength,
                            uint16_t maxLength, LinkReceiveOptions* options, void** out) {
    auto* p = static_cast<J1939Port*>(port);
    J1939ReceiveClient* made = nullptr;
    wnxStatus r = J1939ReceiveClient::open(p->stack, p, userData, callback, kind, first, second,
                                           minLength, maxLength, options, &made);
    // On failure the caller's out pointer is left as it was.
    if (r == 0) *out = made;
    return r;
}

void closeJ1939Receiver(void* receiver) {
    static_cast<J1939ReceiveClient*>(receiver)->close();
}

wnxStatus setJ1939ReceiveFilter(void* receiver, LinkFilterRecord* first, LinkFilterRecord* second,
                                int16_t direction) {
    return static_cast<J1939ReceiveClient*>(receiver)->setFilter(first, second, direction);
}

void startJ1939Receive(void* receiver) {
    static_cast<J1939ReceiveClient*>(receiver)->start();
}

void stopJ1939Receive(void* receiver) {
    static_cast<J1939ReceiveClient*>(receiver)->stop();
}

wnxStatus openJ1939Transmitter(void* port, void* userData, LinkTransmitCallback callback,
                               int32_t queueIndex, void** out) {
    J1939TransmitClient* made = nullptr;
    wnxStatus r = J1939TransmitClient::open(static_cast<J1939Port*>(port), userData, callback,
                                            queueIndex, &made);
    if (r == 0) *out = made;
    return r;
}

void closeJ1939Transmitter(void* transmitter) {
    static_cast<J1939TransmitClient*>(transmitter)->close();
}

void abortJ1939Transmit(void* transmitter) {
    static_cast<J1939TransmitClient*>(transmitter)->abort();
}

wnxStatus transmitJ1939(void* transmitter, const uint8_t* frameAddress, const uint8_t* data,
                        uint16_t length, uint32_t timeout, uint16_t retries) {
    return static_cast<J1939TransmitClient*>(transmitter)
        ->transmit(frameAddress, data, length, timeout, retries);
}

// The length alone decides: a message of up to kTpMaxSend bytes gets 1, whatever its address or
// data.
int16_t checkMessage(void*, const uint8_t*, const uint8_t*, uint16_t length) {
    return length <= kTpMaxSend ? 1 : 0;
}

}  // namespace

// Does nothing for a handle that does not resolve or for a link of another protocol. The protocol
// test has to come before the cast, which is right only for a J1939 stack.
void j1939AbortTransfer(LAT_HANDLE link, uint8_t sender, uint8_t destination) {
    const Attachment* attachment = latResolve(link);
    if (!attachment || !attachment->entry || attachment->entry->linkProtocol != WNX_J1939_11)
        return;
    auto* stack = static_cast<J1939Stack*>(attachment->entry->stack);
    if (stack && stack->transportManager)
        stack->transportManager->abortTransfer(sender, destination);
}

// Filled by position, so the order must follow the members of LinkStackOps. Operations with equal
// signatures, such as start and stop, could be swapped without a compile error.
const LinkStackOps kJ1939StackRow{openJ1939Stack,     closeJ1939Stack,       openPort,
                                  closePort,          getPortAddress,        openJ1939Receiver,
                                  closeJ1939Receiver, setJ1939ReceiveFilter, startJ1939Receive,
                                  stopJ1939Receive,   openJ1939Transmitter,  closeJ1939Transmitter,
                                  abortJ1939Transmit, transmitJ1939,         checkMessage};

}  // namespace datalink
