/*
 * Supplies two rows of link functions, one for J1708 and one for USB, which share their stack,
 * receiver and transmitter code and differ in port handling and the length check. Received frames
 * enter at onFrame, are filtered under the client's lock and go on to the callback with it
 * released. Outgoing messages are posted to the stack's queue, which reports completion straight
 * to the transmitter's callback. Transmitters and USB ports must go before their stack, because
 * they detach from its queue. A failed open cleans up through the matching close or destroy
 * function, so those accept partly built objects.
 */
#include "link/j1708_usb_stack.h"

#include <cstring>
#include <new>

#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "link/link_support.h"

namespace datalink {
namespace {

// Kind 4 keeps the priority (or header) and MID (or message type) and the first three data
// bytes; the other kinds keep the MID, and on USB the header byte too.
void keepUsedBytes(bool usb, int32_t kind, LinkFilterRecord& record) {
    // Starts from zeros, so whatever the caller left in the other bytes is dropped. For a mask, a
    // zero byte matches any value in accepts.
    LinkFilterRecord kept{};
    if (kind == kFilterMask) {
        kept.bytes[0] = record.bytes[0];
        kept.bytes[1] = record.bytes[1];
        std::memcpy(kept.bytes + 7, record.bytes + 7, 3);
    } else {
        if (usb) kept.bytes[0] = record.bytes[0];
        kept.bytes[1] = record.bytes[1];
    }
    record = kept;
}

// Both refused kinds belong to a transport protocol, which these links do not have.
bool kindExists(int32_t kind) {
    return kind != kFilterConnectionManagement && kind != kFilterDataTransport;
}

bool accepts(const J1708ReceiveClient& c, const uint8_t* fa, const uint8_t* data,
             uint16_t length) {
    switch (c.kind) {
    case kFilterOpen:
        return true;
    case kFilterProprietary:
        // USB takes every frame here; on J1708 byte 1 of the frame address must be 6 or 7.
        return c.usb || fa[1] == 6 || fa[1] == 7;
    case kFilterMask: {
        const uint8_t* m = c.first.bytes;
        const uint8_t* v = c.second.bytes;
        for (int i = 0; i < kFrameAddressSize; ++i)
            if ((m[i] & v[i]) != (m[i] & fa[i])) return false;
        // The data part of the filter starts at byte 7 of the record. With mask byte 7 at 0xFF and
        // value byte 7 at 0x10, a message starting with 0x10 passes, one starting with 0x11 fails,
        // and an empty one fails too because its masked byte is absent.
        for (int i = 0; i < 3; ++i) {
            const uint8_t mask = m[7 + i];
            if (i >= length || !data) {
                if (mask != 0) return false;  // a byte the message does not have
            } else if ((mask & v[7 + i]) != (mask & data[i])) {
                return false;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

void onFrame(void* userData, int32_t status, uint32_t timeStamp, const uint8_t* frameAddress,
             const uint8_t* data, uint16_t length) {
    auto* c = static_cast<J1708ReceiveClient*>(userData);
    // A good frame must have an address to be filtered by; an error status may come without one.
    if (status == 0 && !frameAddress) return;
    {
        ChannelLock held(kChannelObject, c->lock);
        // Once closeReceiver has set closing, frames and errors are dropped here. Errors that get
        // past this point skip the filter, so a client hears of them whatever its kind.
        if (!held.taken() || c->closing) return;
        if (status == 0 && !accepts(*c, frameAddress, data, length)) return;
    }
    // The callback runs with the lock released: it takes its mailbox's lock, under which the
    // mailbox calls reach this client. The close waits for this call in the adapter's destroy.
    if (status != 0)
        c->callback(c->userData, status, timeStamp, frameAddress, nullptr, 0);
    else
        c->callback(c->userData, 0, timeStamp, frameAddress, data, length);
}

// ---- Stacks ----

void closeStack(void* stack) {
    // Also run by openStack on a half-built stack, so the queue or the client may still be null.
    auto* s = static_cast<J1708Stack*>(stack);
    // The adapter may still owe the queue's jobs a completion call until its client has closed.
    if (s->queue) s->queue->stopPasses();
    if (s->client) halCloseClient(s->client);
    delete s->queue;
    // J1708Stack has no virtual destructor, so the object must be deleted as the type openStack
    // allocated. Both places decide by the same link protocol.
    if (s->usb())
        delete static_cast<UsbStack*>(s);
    else
        delete s;
}

wnxStatus openStack(HalAdapter* adapter, uint16_t dlaChannel, int32_t dlaBaud,
                    int32_t linkProtocol, wnxDeviceOptions* options, void** out) {
    J1708Stack* s = linkProtocol == WNX_USB_11 ? new (std::nothrow) UsbStack
                                               : new (std::nothrow) J1708Stack;
    if (!s) return wnx::kNoMemory;
    s->linkProtocol = linkProtocol;
    if (options) s->options = *options;
    // A reference, so each step below records its result in the stack itself.
    wnxStatus& r = s->status;
    r = halOpenClient(adapter, nullptr, nullptr, dlaChannel, dlaBaud, linkProtocol, &s->client);
    if (r == 0) {
        // Read before the queue is made, since its pacing choice comes from linkOption.
        halGetCapabilities(s->client, &s->capabilities);
        s->queue = new (std::nothrow) LinkTxQueue(s->client, s->capabilities.linkOption);
        r = s->queue ? s->queue->status() : wnx::kNoMemory;
    }
    if (r != 0) {
        // Copied out first: r refers to a field of the stack that closeStack is about to free.
        const wnxStatus failed = r;
        closeStack(s);
        return failed;
    }
    *out = s;
    return 0;
}

// ---- Ports ----

wnxStatus openJ1708Port(void* stack, wnxDeviceOptions* options, void*, void** out) {
    // Nothing is sent for a J1708 port. Without options it keeps the zeroed defaults.
    auto* port = new (std::nothrow) J1708StackPort;
    if (!port) return wnx::kNoMemory;
    if (options) port->options = *options;
    port->stack = static_cast<J1708Stack*>(stack);
    *out = port;
    return 0;
}

void closeJ1708Port(void* port) {
    delete static_cast<J1708StackPort*>(port);
}

// The queue's completion for the control message. Setting replyState to a non-zero value ends the
// wait in usbControl.
void onUsbControlSent(void* port, int32_t status) {
    static_cast<UsbStackClient*>(port)->replyState = status == 0 ? 1 : 2;
}

// A message still unsent when the timer runs out counts as failed, just like a bad completion
// status.
void onUsbControlTimer(void* port) {
    static_cast<UsbStackClient*>(port)->replyState = 2;
}

// Posts a control message and runs service passes until it has left, failed or timed out.
int32_t usbControl(UsbStackClient* port, uint8_t type, uint8_t address) {
    std::memset(port->control, 0, sizeof port->control);
    port->control[1] = type;
    port->controlData = address;
    // Cleared before the post, so a result left by the connect cannot end the wait for the
    // disconnect early.
    port->replyState = 0;
    if (wnxStatus r = port->stack->queue->post(port->job, port->control, &port->controlData, 1,
                                               kOwnShortTimeoutMs, 0))
        return -r;
    armTimer(port->timer, kUsbControlMs);
    runServiceUntil([port] { return port->replyState.load() != 0; });
    // The completion may have ended the wait with the timer still armed.
    stopTimer(port->timer);
    return port->replyState.load();
}

void destroyUsbPort(UsbStackClient* port) {
    // The job and the timer both carry the port as their user data, so they are let go before the
    // port is freed.
    if (port->job) port->stack->queue->detach(port->job);
    dropTimer(port->timer);
    delete port;
}

wnxStatus openUsbPort(void* stack, wnxDeviceOptions* options, void*, void** out) {
    auto* port = new (std::nothrow) UsbStackClient;
    if (!port) return wnx::kNoMemory;
    if (options) port->options = *options;
    port->stack = static_cast<J1708Stack*>(stack);
    port->timer = makeTimer(onUsbControlTimer, port);
    // The port itself is the job's user data, which is what onUsbControlSent casts back.
    port->job = port->stack->queue->attach(port, onUsbControlSent, 0);
    if (!port->timer || !port->job) {
        destroyUsbPort(port);
        return wnx::kNoMemory;
    }
    const uint8_t address = port->options.usbLocalAddress;
    const int32_t reply = usbControl(port, kUsbConnect, address);
    // The post was refused: a status of r came back as -r, and negating it again gives the caller
    // r.
    if (reply < 0) {
        destroyUsbPort(port);
        return -reply;
    }
    // A reply of 2, failed or timed out, is reported as an invalid protocol address.
    if (reply != 1) {
        destroyUsbPort(port);
        return wnx::kInvalidProtocolAddress;
    }
    port->address = address;
    *out = port;
    return 0;
}

void closeUsbPort(void* p) {
    auto* port = static_cast<UsbStackClient*>(p);
    if (port->job && port->status != wnx::kInvalidProtocolAddress)
        usbControl(port, kUsbDisconnect, port->address);
    // The result of the disconnect is ignored; the port goes whether or not the message left.
    destroyUsbPort(port);
}

// J1708 claims no address, so both MIDs come from the port's options and the ownership outputs are
// zero. Any output pointer may be null.
wnxStatus getJ1708PortAddress(void* port, uint8_t* local, uint8_t* remote, uint16_t* owned,
                              uint32_t* claimer) {
    auto* p = static_cast<J1708StackPort*>(port);
    if (local) *local = p->options.j1708.localMid;
    if (remote) *remote = p->options.j1708.remoteMid;
    if (owned) *owned = 0;
    if (claimer) *claimer = 0;
    return 0;
}

// Reports the address the connect message carried; there is no remote address to give.
wnxStatus getUsbPortAddress(void* port, uint8_t* local, uint8_t* remote, uint16_t* owned,
                            uint32_t* claimer) {
    auto* p = static_cast<UsbStackClient*>(port);
    if (local) *local = p->address;
    if (remote) *remote = 0;
    if (owned) *owned = 0;
    if (claimer) *claimer = 0;
    return 0;
}

// ---- Clients ----

// The caller holds no lock a delivery takes (the mailbox's included): the close waits, in the
// adapter's destroy, for the deliveries under way, after which neither the client nor the
// callback's data is reached.
void closeReceiver(void* receiver) {
    auto* c = static_cast<J1708ReceiveClient*>(receiver);
    HalReceiver* adapterReceiver = nullptr;
    {
        ChannelLock held(kChannelObject, c->lock);
        // Set under the lock, so an onFrame call that takes the lock later sees it and stops
        // before the callback.
        c->closing = true;
        // Taken out here but destroyed after the lock is released: the destroy waits for onFrame,
        // which needs this lock, and would deadlock if it were still held.
        adapterReceiver = c->receiver;
        c->receiver = nullptr;
    }
    // The adapter's destroy returns once no call of its into this client is under way, the
    // one it started before the destroy included, and starts none after.
    if (adapterReceiver) halDestroyReceiver(adapterReceiver);
    dropLock(c->lock);
    delete c;
}

wnxStatus openReceiver(void* port, void* userData, LinkReceiveCallback callback, int32_t kind,
                       LinkFilterRecord* first, LinkFilterRecord* second, uint16_t,
                       uint16_t maxLength, LinkReceiveOptions* options, void** out) {
    // Cast straight from the void pointer, so SerialPort must stay the first base of both port
    // types.
    J1708Stack* stack = static_cast<SerialPort*>(port)->stack;
    if (!kindExists(kind)) return wnx::kInvalidReceiveFilter;
    if (stack->usb() && maxLength > kUsbMaxMessage) return wnx::kInvalidLength;
    auto* c = new (std::nothrow) J1708ReceiveClient;
    if (!c) return wnx::kNoMemory;
    c->usb = stack->usb();
    c->kind = kind;
    c->userData = userData;
    c->callback = callback;
    c->maxLength = maxLength;
    c->options = options;
    if (first) c->first = *first;
    if (second) c->second = *second;
    // Trimmed before the adapter sees them, so the adapter and accepts work from the same records.
    keepUsedBytes(c->usb, kind, c->first);
    keepUsedBytes(c->usb, kind, c->second);
    // The lock must exist before the receiver does, because onFrame takes it.
    wnxStatus r = makeLock(&c->lock);
    if (r == 0)
        r = halCreateReceiver(stack->client, c, onFrame, kind, c->first.bytes, c->second.bytes,
                              reinterpret_cast<HalCreationRecord*>(options), &c->receiver);
    if (r != 0) {
        closeReceiver(c);
        return r;
    }
    *out = c;
    return 0;
}

wnxStatus setReceiveFilter(void* receiver, LinkFilterRecord* first, LinkFilterRecord* second,
                           int16_t direction) {
    auto* c = static_cast<J1708ReceiveClient*>(receiver);
    ChannelLock held(kChannelObject, c->lock);
    // Direction 1 reads the filter back, as trimmed and not as the caller first gave it. Any other
    // value sets it, and a null record leaves the stored one in place.
    if (direction == 1) {
        if (first) *first = c->first;
        if (second) *second = c->second;
        return 0;
    }
    if (!kindExists(c->kind)) return wnx::kInvalidReceiveFilter;
    if (first) c->first = *first;
    if (second) c->second = *second;
    keepUsedBytes(c->usb, c->kind, c->first);
    keepUsedBytes(c->usb, c->kind, c->second);
    // The adapter call answers non-zero for success, the opposite of wnxStatus.
    return halSetReceiveFilter(c->receiver, c->first.bytes, c->second.bytes)
               ? 0
               : wnx::kTransmitFailed;
}

void startReceive(void* receiver) {
    halEnableReceiver(static_cast<J1708ReceiveClient*>(receiver)->receiver);
}

void stopReceive(void* receiver) {
    halDisableReceiver(static_cast<J1708ReceiveClient*>(receiver)->receiver);
}

void abortTransmit(void* transmitter) {
    auto* t = static_cast<J1708TransmitClient*>(transmitter);
    // The lock transmit posts under, so a cancel cannot run in the middle of a post.
    ChannelLock held(kChannelObject, t->lock);
    t->queue->cancel(t->job);
}

void closeTransmitter(void* transmitter) {
    auto* t = static_cast<J1708TransmitClient*>(transmitter);
    // Aborting needs the lock, which is missing when openTransmitter failed early. The job is
    // cancelled before it is detached, and the lock outlives both steps.
    if (t->lock) abortTransmit(t);
    if (t->job) t->queue->detach(t->job);
    dropLock(t->lock);
    delete t;
}

wnxStatus openTransmitter(void* port, void* userData, LinkTransmitCallback callback,
                          int32_t queueIndex, void** out) {
    auto* t = new (std::nothrow) J1708TransmitClient;
    if (!t) return wnx::kNoMemory;
    t->userData = userData;
    t->callback = callback;
    t->port = static_cast<SerialPort*>(port);
    t->queueIndex = queueIndex;
    t->queue = t->port->stack->queue;
    // The job gets the caller's callback and user data directly, so completions do not pass
    // through this client or its lock.
    t->job = t->queue->attach(userData, callback, queueIndex);
    wnxStatus r = t->job ? 0 : wnx::kNoMemory;
    if (r == 0) r = makeLock(&t->lock);
    if (r != 0) {
        closeTransmitter(t);
        return r;
    }
    *out = t;
    return 0;
}

wnxStatus transmit(void* transmitter, const uint8_t* frameAddress, const uint8_t* data,
                   uint16_t length, uint32_t timeout, uint16_t retries) {
    auto* t = static_cast<J1708TransmitClient*>(transmitter);
    ChannelLock held(kChannelObject, t->lock);
    // The length is not checked here; the check functions below do that. A zero result means the
    // message was accepted, and its outcome comes through the callback.
    return t->queue->post(t->job, frameAddress, data, length, timeout, retries);
}

int16_t checkJ1708Message(void* stack, const uint8_t*, const uint8_t*, uint16_t length) {
    const auto* s = static_cast<J1708Stack*>(stack);
    const uint16_t limit = s->capabilities.adapterTxTransport == 1 ? kJ1708LongLimit
                                                                   : kJ1708ShortLimit;
    // The limit itself is too long: without adapter segmentation 19 bytes pass and 20 do not; with
    // it 1022 pass and 1023 do not.
    return length < limit ? 1 : 0;
}

int16_t checkUsbMessage(void*, const uint8_t*, const uint8_t*, uint16_t length) {
    // Unlike the J1708 limits this one is inclusive: 1024 bytes pass.
    return length <= kUsbMaxMessage ? 1 : 0;
}

}  // namespace

// The entries are matched by position, so their order must follow the members of LinkStackOps.
const LinkStackOps kJ1708StackRow{openStack,        closeStack,          openJ1708Port,
                                  closeJ1708Port,   getJ1708PortAddress, openReceiver,
                                  closeReceiver,    setReceiveFilter,    startReceive,
                                  stopReceive,      openTransmitter,     closeTransmitter,
                                  abortTransmit,    transmit,            checkJ1708Message};

// Differs from the J1708 row in the three port functions and the message check.
const LinkStackOps kUsbStackRow{openStack,       closeStack,        openUsbPort,
                                closeUsbPort,    getUsbPortAddress, openReceiver,
                                closeReceiver,   setReceiveFilter,  startReceive,
                                stopReceive,     openTransmitter,   closeTransmitter,
                                abortTransmit,   transmit,          checkUsbMessage};

}  // namespace datalink
