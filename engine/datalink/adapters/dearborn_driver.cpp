// Rows 0 and 1: Dearborn DPA adapters on a serial port through the DPA library ("dpam07.dll",
// or "datalink.dll" where that is the one installed; the first that loads is used by every
// later connect of the process). The DPA works with mailboxes: receive mailboxes carry the
// identifier filters, transmit mailboxes carry frames (short J1939 ones are cached per header
// and re-sent), long messages pass through the adapter's buffer memory, and the adapter can run
// the J1939 transport itself (row 1, unless the device options ask the library to reassemble).
// The rows differ only in the capabilities they report.
//
// One transmission may be in flight per adapter; its completion comes on the DPA library's
// thread and is handed to the library's event thread, and a send timer fails it with 22 when
// the adapter stays silent. Messages arrive on the DPA thread; long ones, and those the adapter
// keeps in its buffer memory, are delivered from the library's event thread.
//
// Lock order: the mailbox's lock, then the link client's (the mailbox calls hold them while they
// enable, disable or destroy a receiver), then the client list's lock, then a client lock (the
// DPA thread finds a message's client under the list's lock). A receiver's callback takes the
// first two, so receivers are called with the client lock released and each call counted;
// destroying a receiver waits, without the lock, until its calls are over.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "adapters/driver_parts.h"
#include "adapters/hal.h"
#include "adapters/outside_entry.h"
#include "datalink/wnx_status.h"
#include "dpa/dpa.h"
#include "kernel/event.h"
#include "kernel/os_thread.h"
#include "kernel/timer.h"
#include "link/link_stack.h"
#include "win/library.h"

namespace datalink {
namespace {

// 255 packets of 7 bytes, the largest message the J1939 transport protocol can carry.
constexpr uint16_t kClientBuffer = 1785;
// Start of the area in the adapter's buffer memory for long J1939 messages, both sent and
// received. A full one of 1785 bytes ends at 0xDF1, below the J1708 areas at 0xDF4 and 0xEF6;
// raising kClientBuffer would make them overlap.
constexpr uint16_t kTransportAddress = 0x6F9;
constexpr uint16_t kJ1708SendAddress = 0xEF6;
constexpr uint16_t kJ1708ReceiveAddress = 0xDF4;
constexpr uint16_t kBufferChunk = 255;
constexpr uint16_t kReadChunk = 64;
constexpr uint32_t kSendTimeoutMs = 10000;
constexpr uint32_t kReusedTimeoutMs = 200;
constexpr uint8_t kDpaJ1939 = 3;
constexpr uint8_t kDpaJ1708 = 1;
constexpr uint8_t kDpaJ1850 = 2;

using InitCommLinkFn = decltype(&InitCommLink);
using HandleFn = decltype(&RestoreCommLink);
using CheckDataLinkFn = decltype(&CheckDataLink);
using ResetFn = decltype(&ResetDPA);
using InitDataLinkFn = decltype(&InitDataLink);
using LoadBufferFn = decltype(&LoadDPABuffer);
using ReadBufferFn = decltype(&ReadDPABuffer);
using MailBoxFn = decltype(&LoadMailBox);
using UpdateFn = decltype(&UpdateTransmitMailBox);
using TransportFn = decltype(&ConfigureTransportProtocol);
using BaudFn = decltype(&SetBaudRate);

struct DpaEntries {
    InitCommLinkFn initCommLink = nullptr;
    HandleFn restoreCommLink = nullptr;
    CheckDataLinkFn checkDataLink = nullptr;
    ResetFn resetDpa = nullptr;
    InitDataLinkFn initDataLink = nullptr;
    LoadBufferFn loadBuffer = nullptr;
    ReadBufferFn readBuffer = nullptr;
    MailBoxFn loadMailBox = nullptr;
    MailBoxFn unloadMailBox = nullptr;
    MailBoxFn transmitAsync = nullptr;
    MailBoxFn transmit = nullptr;
    UpdateFn updateTransmit = nullptr;
    TransportFn configureTransport = nullptr;
    BaudFn setBaudRate = nullptr;
};

struct DpaAdapter {
    char name[21] = {};
    char driverId[10] = {};
    char hardwareId[10] = {};
    char firmwareId[10] = {};
    int32_t firmwareTenths = 0;  // the firmware text times 10
    DpaEntries api;
    uint16_t port = 0;
    // Either 0 or 1. dpaSend claims it by exchanging 0 for 1, and it is given back by the
    // completion, by a send that fails at once, or by closing a client whose completion is still
    // due.
    std::atomic<int32_t> inFlight{0};
    bool baudChanged = false;
    win::ModuleHandle module = nullptr;
    uint32_t flags = 0;  // bit 0: the adapter runs the J1939 transport
};

struct DpaClient;

struct DpaReceiver {
    uint16_t enabled = 0;    // under the client lock
    bool destroyed = false;  // under the client lock
    std::atomic<uint32_t> delivering{0};
    DpaClient* client = nullptr;
    int32_t kind = 0;
    // Filter bytes whose meaning depends on kind. For J1939 kinds 1 to 3 the first two bytes of
    // first are the low half of the identifier; for kind 4 first is the mask and second the
    // identifier.
    uint8_t first[10] = {};
    uint8_t second[10] = {};
    HalReceiveCallback callback = nullptr;
    void* userData = nullptr;
    bool withTime = false;
};

// A cached transmit mailbox: one per J1939 header (source, destination, format, priority).
struct TransmitBox {
    uint32_t header = 0;
    // The mailbox points at these bytes, so the record must not move while the box is loaded. That
    // is why the client's list holds it through a pointer.
    uint8_t data[8] = {};
    DpaMailBox box{};
};

struct Message {
    uint32_t identifier;
    uint8_t destination;
    uint32_t timeStamp;
    uint16_t bufferAddress;
    std::vector<uint8_t> data;  // long messages
    uint16_t count;             // kept in the adapter's buffer memory
};

struct DpaClient {
    void* openUserData = nullptr;
    wnxAddressClaimCallback openCallback = nullptr;
    uint16_t channel = 0;
    uint8_t protocol = 0;
    DpaAdapter* adapter = nullptr;
    // Recursive because runCompletion calls back with the lock held, and a callback that sends the
    // next message enters dpaSend, which locks again on the same thread.
    std::recursive_mutex lock;
    // Under the lock:
    HalSendComplete completeCallback = nullptr;
    void* completeUserData = nullptr;
    bool awaiting = false;  // a completion of this client's transmission is due
    // True while a completion callback runs. sendLocked then sends a cached mailbox through
    // transmitAsync instead of updateTransmit.
    bool completing = false;
    std::list<DpaReceiver*> receivers;
    DeliveryEnds deliveryEnds;
    std::list<std::unique_ptr<DpaMailBox>> receiveBoxes;
    std::unique_ptr<DpaMailBox> j1708Box;
    std::list<std::unique_ptr<TransmitBox>> transmitBoxes;
    std::unique_ptr<DpaMailBox> sending;  // the last long or J1708 transmission
    std::deque<Message> longMessages;
    std::deque<Message> bufferedMessages;
    uint16_t completeEvent = 0;
    uint16_t longEvent = 0;
    uint16_t bufferedEvent = 0;
    Timer* timer = nullptr;
    uint8_t buffer1[kClientBuffer] = {};
    uint8_t buffer2[kClientBuffer] = {};
    uint8_t j1708Send[256] = {};  // the bytes of a J1708 transmission in flight
};

// What the process shares: the library name, every client, the next completion's status.
struct DpaShared {
    std::mutex mutex;
    std::string libraryName;
    std::list<DpaClient*> clients;
    std::atomic<int32_t> completionStatus{0};
    std::atomic<uint32_t> timedOut{0};
    std::atomic<uint32_t> unexpected{0};
};

DpaShared& shared() {
    static DpaShared s;
    return s;
}

// The whole-number part and first decimal of a version text ("9.2" -> 92).
int32_t tenths(const char* text) {
    char* end = nullptr;
    const long whole = std::strtol(text, &end, 10);
    // Only the first digit after the point counts: "9.15" gives 91, and "9" without a point gives
    // 90.
    const int32_t decimal = end && *end == '.' && end[1] >= '0' && end[1] <= '9' ? end[1] - '0' : 0;
    return int32_t(whole) * 10 + decimal;
}

// The digits before the first "."; -1 when the text does not start with digits up to there.
int32_t wholePart(const char* text) {
    int32_t value = 0;
    const char* p = text;
    for (; *p && *p != '.'; ++p) {
        // The size test comes before the multiplication, so value stays at or below 1000009 and
        // cannot overflow however many digits follow. A leading blank also gives -1.
        if (*p < '0' || *p > '9' || value > 100000) return -1;
        value = value * 10 + (*p - '0');
    }
    return p == text ? -1 : value;
}

// Only the whole-number parts are compared, so driver "7.6", hardware "3.1" and firmware "9.2"
// become 7, 3 and 9 and match the second row. An empty text gives -1 and matches none.
bool compatible(const DpaAdapter* a) {
    struct Row {
        const char* name;
        int32_t driver, hardware, firmware;
    } static constexpr kRows[] = {{"Dearborn", 6, 3, 9}, {"Dearborn", 7, 3, 9}, {"EOL", 0, 0, 0}};
    const int32_t driver = wholePart(a->driverId), hardware = wholePart(a->hardwareId),
                  firmware = wholePart(a->firmwareId);
    for (const Row& r : kRows) {
        if (std::strcmp(r.name, "EOL") == 0) break;
        if (driver == r.driver && hardware == r.hardware && firmware == r.firmware) return true;
    }
    return false;
}

bool bindRest(DpaAdapter* a) {
    DpaEntries& e = a->api;
    win::ModuleHandle m = a->module;
    return bindEntry(m, e.initDataLink, "InitDataLink") &&
           bindEntry(m, e.loadBuffer, "LoadDPABuffer") &&
           bindEntry(m, e.readBuffer, "ReadDPABuffer") &&
           bindEntry(m, e.loadMailBox, "LoadMailBox") &&
           bindEntry(m, e.unloadMailBox, "UnloadMailBox") &&
           bindEntry(m, e.transmitAsync, "TransmitMailBoxAsync") &&
           bindEntry(m, e.transmit, "TransmitMailBox") &&
           bindEntry(m, e.updateTransmit, "UpdateTransmitMailBox") &&
           bindEntry(m, e.configureTransport, "ConfigureTransportProtocol") &&
           bindEntry(m, e.setBaudRate, "SetBaudRate");
}

win::ModuleHandle loadDpaLibrary() {
    DpaShared& s = shared();
    // Held while loading, so that two first connects cannot settle on different libraries. If the
    // load fails, the name is cleared below, and the next connect tries both names again, even
    // when an earlier one had worked.
    std::lock_guard lock(s.mutex);
    win::ModuleHandle m = nullptr;
    if (!s.libraryName.empty()) {
        m = win::loadLibrary(s.libraryName);
    } else {
        s.libraryName = "dpam07.dll";
        m = win::loadLibrary(s.libraryName);
        if (!m) {
            s.libraryName = "datalink.dll";
            m = win::loadLibrary(s.libraryName);
        }
    }
    if (!m) s.libraryName.clear();
    return m;
}

// Copies `field` (counted from 1) of the comma-separated answer, at most `size - 1` characters.
void versionField(const char* answer, int field, char* to, size_t size) {
    const char* p = answer;
    for (int f = 1; f < field && p; ++f) {
        p = std::strchr(p, ',');
        if (p) ++p;
    }
    // An answer with too few commas gives an empty text. From "Dearborn,7.6,3.1,9.2" field 3 is
    // "3.1" and field 5 is empty.
    if (!p) {
        *to = 0;
        return;
    }
    const size_t n = std::min(std::strcspn(p, ","), size - 1);
    std::memcpy(to, p, n);
    to[n] = 0;
}

void fillTexts(const DpaAdapter* a, wnxDlaInfo* info) {
    copyText(info->driverId, a->driverId);
    copyText(info->hardwareId, a->hardwareId);
    copyText(info->firmwareId, a->firmwareId);
}

// ---- Completions ----

void completeLocked(DpaClient* c, HalSendComplete* callback, void** userData) {
    *callback = nullptr;
    // The confirmation and the send timer can both lead here for one transmission. The first to
    // clear awaiting completes it; the second finds it false and returns without touching the
    // timer or the in-flight count.
    if (!std::exchange(c->awaiting, false)) return;
    tmrStart(c->timer, 0, kTimerStopped);
    // Given back before the callback is run, so that the callback can start the next transmission
    // instead of being told kBusy.
    if (c->adapter->inFlight.load() > 0) c->adapter->inFlight.fetch_sub(1);
    *callback = std::exchange(c->completeCallback, nullptr);
    *userData = c->completeUserData;
}

void runCompletion(DpaClient* c) {
    HalSendComplete callback = nullptr;
    void* userData = nullptr;
    std::lock_guard lock(c->lock);
    completeLocked(c, &callback, &userData);
    // There is no callback when the frame was complete at once or the send was cancelled. The
    // adapter has been freed for the next transmission all the same.
    if (!callback) return;
    c->completing = true;
    callback(userData, shared().completionStatus.load());
    c->completing = false;
}

void onCompleteEvent(void* userData, uint16_t) {
    runCompletion(static_cast<DpaClient*>(userData));
}

void onSendTimer(void* userData) {
    shared().completionStatus = wnx::kTransmitFailed;
    ++shared().timedOut;
    runCompletion(static_cast<DpaClient*>(userData));
}

// The client a mailbox belongs to, locked; none when it is gone.
std::unique_lock<std::recursive_mutex> lockOwner(const DpaMailBox* m, DpaClient** client) {
    DpaShared& s = shared();
    // The owner pointer may be stale, so it is only compared until the list shows that the client
    // still exists. The client's lock is taken before the list's is released; dpaCloseClient
    // unlists first and locks the client next, so it cannot delete the client in between.
    std::lock_guard lock(s.mutex);
    auto* c = static_cast<DpaClient*>(m->owner);
    if (std::find(s.clients.begin(), s.clients.end(), c) == s.clients.end()) {
        *client = nullptr;
        return {};
    }
    *client = c;
    return std::unique_lock(c->lock);
}

void onTransmitted(DpaMailBox* m) {
    DpaClient* c = nullptr;
    auto lock = lockOwner(m, &c);
    // A confirmation may come after the send timer has already failed the transmission. It is
    // counted and dropped; an expected one merely signals the event, so the callback does not run
    // on the DPA thread.
    if (!c || !c->awaiting || c->adapter->inFlight.load() == 0) {
        ++shared().unexpected;
        return;
    }
    evtSignal(c->completeEvent);
}

// ---- Receiving ----

// Called with the client lock held once by `lock`; false when the lock could not be had again.
bool deliver(std::unique_lock<std::recursive_mutex>& lock, DpaClient* c, int32_t status,
             uint32_t identifier, uint8_t destination, uint32_t timeStamp, const uint8_t* data,
             uint16_t length) {
    // A whole frame address: the receivers copy all of it.
    uint8_t address[kFrameAddressSize] = {};
    if (c->protocol == kDpaJ1708) {
        address[0] = 0;
        address[1] = uint8_t(identifier);
    } else {
        uint32_t word = identifier & 0x1FFFFFFF;
        // Below format 0xF0 a J1939 identifier carries the destination in its second byte, and the
        // mailbox reports that separately. 0x18EF0003 with destination 0x21 becomes 0x18EF2103,
        // whereas 0x18FEF103 keeps its byte because 0xFE is a broadcast format.
        if (((word >> 16) & 0xFF) < 0xF0) word = (word & ~0xFF00u) | (uint32_t(destination) << 8);
        std::memcpy(address, &word, 4);
    }
    HeldMutex held(lock);
    return deliverUnheld(held, c->receivers, c->deliveryEnds, [&](DpaReceiver* r) {
        r->callback(r->userData, status, r->withTime ? timeStamp : 0, address, data, length);
    });
}

void onReceived(DpaMailBox* m) {
    DpaClient* c = nullptr;
    auto lock = lockOwner(m, &c);
    if (!c) return;
    if (m->protocol == kDpaJ1708) {
        uint8_t data[256];
        // One byte is kept free because the first byte of a J1708 message comes separately and is
        // put back in front: a count of 3 is delivered as 4 bytes.
        const uint16_t n = std::min<uint16_t>(m->count, sizeof data - 1);
        data[0] = m->firstByte;
        std::memcpy(data + 1, m->data, n);
        deliver(lock, c, 0, m->mid, 0, m->timeStamp, data, uint16_t(n + 1));
        return;
    }
    // The data of a mode 2 message is still in the adapter. Only its address and count are queued,
    // and onBufferedEvent reads the bytes on the event thread.
    if (m->mode == 2) {
        c->bufferedMessages.push_back(
            {m->identifier, m->destination, m->timeStamp, m->bufferAddress, {}, m->count});
        evtSignal(c->bufferedEvent);
        return;
    }
    const uint16_t n = std::min<uint16_t>(m->count, m->length);
    // Copied here because the mailbox's buffer belongs to the client and may be filled again
    // before the event thread gets to the message. Up to 8 bytes are delivered directly on this
    // thread.
    if (n > 8) {
        c->longMessages.push_back({m->identifier, m->destination, m->timeStamp, 0,
                                   std::vector<uint8_t>(m->data, m->data + n), n});
        evtSignal(c->longEvent);
        return;
    }
    deliver(lock, c, 0, m->identifier, m->destination, m->timeStamp, m->data, n);
}

void onLongEvent(void* userData, uint16_t) {
    auto* c = static_cast<DpaClient*>(userData);
    std::unique_lock lock(c->lock);
    // The queue is tested anew after each delivery, since the DPA thread can add messages while
    // the lock is released for the receivers.
    while (!c->longMessages.empty()) {
        const Message msg = std::move(c->longMessages.front());
        c->longMessages.pop_front();
        // Delivered from the message's own copy: the receivers run with the lock released,
        // while the DPA thread may fill the client's buffers.
        const auto n = uint16_t(std::min<size_t>(msg.data.size(), kClientBuffer));
        deliver(lock, c, 0, msg.identifier, msg.destination, msg.timeStamp, msg.data.data(), n);
    }
}

void onBufferedEvent(void* userData, uint16_t) {
    auto* c = static_cast<DpaClient*>(userData);
    std::unique_lock lock(c->lock);
    DpaAdapter* a = c->adapter;
    while (!c->bufferedMessages.empty()) {
        const Message msg = c->bufferedMessages.front();
        c->bufferedMessages.pop_front();
        const uint16_t n = std::min(msg.count, kClientBuffer);
        int32_t status = 0;
        // Reads in steps of at most 64 bytes, so 150 bytes take 64, 64 and 22. Each step has three
        // tries of its own; when they fail, the status ends the outer loop, and the message is
        // still delivered with that status so that the receivers learn of the loss.
        for (uint16_t at = 0; at < n && status == 0; at += kReadChunk) {
            const uint16_t chunk = std::min<uint16_t>(kReadChunk, uint16_t(n - at));
            int failures = 0;
            while (a->api.readBuffer(a->port, uint16_t(msg.bufferAddress + at), c->buffer2 + at,
                                     chunk) != 0)
                if (++failures == 3) {
                    status = wnx::kTransmitFailed;
                    break;
                }
        }
        deliver(lock, c, status, msg.identifier, msg.destination, msg.timeStamp, c->buffer2, n);
    }
}

// ---- Receive mailboxes ----

// A frame mailbox that takes every identifier.
bool catchAll(const DpaMailBox& box) {
    return box.mode == 0 && box.mask == 0;
}

// Under the client lock: a loaded mailbox that serves the filter, loading one when none does.
bool receiveBoxLocked(DpaClient* c, uint32_t identifier, uint32_t mask, uint8_t mode,
                      uint8_t* data, uint16_t length) {
    for (const auto& b : c->receiveBoxes) {
        // The mode must agree before a box is reused. A catch-all is a mode 0 box, so it can stand
        // in for another frame filter but not for the transport boxes of modes 2, 4 and 6.
        if (b->mode != mode) continue;
        if ((b->identifier == identifier && b->mask == mask) || catchAll(*b)) return true;
    }
    auto box = std::make_unique<DpaMailBox>();
    box->protocol = kDpaJ1939;
    box->mode = mode;
    box->extended = 1;
    box->identifier = identifier;
    box->mask = mask;
    box->data = data;
    box->length = length;
    box->bufferAddress = mode == 0 ? 0 : kTransportAddress;
    box->callback = onReceived;
    box->owner = c;
    DpaAdapter* a = c->adapter;
    // The library hands the same mailbox pointer back to onReceived, so the box lives on the heap
    // and keeps its address when it moves into the list. A refused box is freed on return and
    // leaves no trace.
    if (a->api.loadMailBox(a->port, box.get()) != 0) return false;
    c->receiveBoxes.push_back(std::move(box));
    return true;
}

// Makes room on the adapter: unloads the catch-all receive mailboxes of its other clients that
// have no receiver enabled (they deliver to nobody; enabling one loads its filter again). Runs
// without the client's own lock, since the library's thread takes the client list's lock before
// a client's; a client busy on another thread is left as it is.
void unloadUnusedCatchAlls(DpaClient* c) {
    DpaAdapter* a = c->adapter;
    std::lock_guard listLock(shared().mutex);
    for (DpaClient* other : shared().clients) {
        if (other == c || other->adapter != a) continue;
        std::unique_lock lock(other->lock, std::try_to_lock);
        if (!lock) continue;
        // One enabled receiver is enough to keep the client's boxes, since its frames may be
        // coming in through the catch-all.
        if (std::any_of(other->receivers.begin(), other->receivers.end(),
                        [](const DpaReceiver* r) { return r->enabled != 0; }))
            continue;
        other->receiveBoxes.remove_if([&](const std::unique_ptr<DpaMailBox>& b) {
            if (!catchAll(*b)) return false;
            a->api.unloadMailBox(a->port, b.get());
            return true;
        });
    }
}

// Under the client lock. False when a mailbox cannot be loaded; `noRoom` then tells that the
// frames' own filter was refused, so that a catch-all may stand in for it.
bool j1939FilterLocked(DpaReceiver* r, bool* noRoom) {
    DpaClient* c = r->client;
    uint32_t identifier = 0, mask = 0;
    uint32_t first = 0, second = 0;
    std::memcpy(&first, r->first, 4);
    std::memcpy(&second, r->second, 4);
    // The low half of an identifier: source address in the first byte, destination in the second.
    // For bytes 0x03 and 0x21 this is 0x2103, and kind 1 then looks for 0xEF2103. The mask
    // 0xFFFFFF leaves the priority out of the comparison.
    const uint32_t bytes = uint32_t(r->first[0]) | uint32_t(r->first[1]) << 8;
    switch (r->kind) {
        case 0:
            break;
        case 1:
            identifier = 0xEF0000 | bytes;
            mask = 0xFFFFFF;
            break;
        case 2:
            // Kinds 2 and 3 select the two J1939 transport formats, connection management (0xEC)
            // and data transfer (0xEB), between the same pair of nodes.
            identifier = 0xEC0000 | bytes;
            mask = 0xFFFFFF;
            break;
        case 3:
            identifier = 0xEB0000 | bytes;
            mask = 0xFFFFFF;
            break;
        case 4:
            identifier = second & 0x1FFFFFFF;
            mask = first & 0x1FFFFFFF;
            break;
        default:
            return false;
    }
    DpaAdapter* a = c->adapter;
    // Applies when the adapter runs the transport and the filter fixes both source and
    // destination, as kinds 1 to 3 do. A filter that leaves one of them open gets the frame
    // mailbox alone.
    if ((a->flags & 1) && (mask & 0xFFFF) == 0xFFFF) {
        // The adapter reassembles transport messages between these two nodes.
        const uint32_t nodes = identifier & 0xFFFF;
        // Firmware below 9.2 gets one box of mode 6. From 9.2 on there are two, mode 4 and mode 2,
        // and what arrives through mode 2 is read from the buffer memory by onBufferedEvent.
        const uint8_t mode = a->firmwareTenths < 92 ? 6 : 4;
        if (!receiveBoxLocked(c, nodes, 0xFFFF, mode, c->buffer2, kClientBuffer)) return false;
        if (a->firmwareTenths >= 92 &&
            !receiveBoxLocked(c, nodes, 0xFFFF, 2, c->buffer2, kClientBuffer))
            return false;
    }
    // A refusal here may be answered with a catch-all, but only if the filter was not a catch-all
    // itself. A refused transport box returned earlier with noRoom unset, since a catch-all for
    // frames cannot replace it.
    if (receiveBoxLocked(c, identifier, mask, 0, c->buffer1, 8)) return true;
    *noRoom = mask != 0;
    return false;
}

bool j1708FilterLocked(DpaReceiver* r) {
    DpaClient* c = r->client;
    if (c->j1708Box) return true;
    auto box = std::make_unique<DpaMailBox>();
    box->protocol = kDpaJ1708;
    box->bufferAddress = kJ1708ReceiveAddress;
    box->length = 255;
    box->data = c->buffer1;
    box->callback = onReceived;
    box->owner = c;
    switch (r->kind) {
        case 1:
            box->identifier = 6;
            box->mask = 0xFE;
            break;
        case 4:
            box->identifier = r->second[1];
            box->mask = r->first[1];
            break;
        default:
            break;
    }
    if (c->adapter->api.loadMailBox(c->adapter->port, box.get()) != 0) return false;
    c->j1708Box = std::move(box);
    return true;
}

int16_t applyFilter(DpaReceiver* r) {
    DpaClient* c = r->client;
    std::unique_lock lock(c->lock);
    switch (c->protocol) {
        case kDpaJ1939: {
            bool noRoom = false;
            if (j1939FilterLocked(r, &noRoom)) return 1;
            if (!noRoom) return 0;
            // The adapter has no room for this filter: everything comes through one catch-all,
            // for which the catch-alls that serve nobody make room first.
            lock.unlock();
            unloadUnusedCatchAlls(c);
            // Other threads could change the client's mailboxes while the lock was released, so
            // receiveBoxLocked searches the list again and uses a catch-all that has appeared
            // meanwhile.
            lock.lock();
            return receiveBoxLocked(c, 0, 0, 0, c->buffer1, 8) ? 1 : 0;
        }
        case kDpaJ1708:
            return j1708FilterLocked(r) ? 1 : 0;
        default:
            return 1;
    }
}

// ---- Operations ----

wnxStatus dpaConnect(int32_t pcPort, uint16_t, uint32_t, int32_t pcBaud, uint16_t,
                     wnxDeviceOptions* options, void** out, wnxDlaInfo* info) {
    win::ModuleHandle module = loadDpaLibrary();
    if (!module) return wnx::kLibraryNotLoaded;
    DpaEntries e;
    if (!bindEntry(module, e.initCommLink, "InitCommLink") ||
        !bindEntry(module, e.restoreCommLink, "RestoreCommLink") ||
        !bindEntry(module, e.checkDataLink, "CheckDataLink")) {
        win::freeLibrary(module);
        return wnx::kLibraryNotLoaded;
    }
    bindEntry(module, e.resetDpa, "ResetDPA");
    // The name field of these options holds the option bits: bit 1 asks for the fast PC baud.
    const uintptr_t optionBits = options ? reinterpret_cast<uintptr_t>(options->name) : 0;
    const bool fastBaud = (optionBits & 2) != 0;
    // Ports 2 to 8 become 1 to 7, and other numbers become 0: pcPort 3 is passed as 2, pcPort 9 as
    // 0. The second value is the starting rate, which depends on the fast option.
    const DpaPortRecord portRecord{uint8_t(pcPort >= 2 && pcPort <= 8 ? pcPort - 1 : 0),
                                   uint8_t(fastBaud ? 2 : 5), 0};
    uint16_t port = 0;
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        if (attempt) osSleep(2);
        open = e.initCommLink(&port, &portRecord) == 0;
    }
    if (!open) {
        win::freeLibrary(module);
        return wnx::kInvalidComPort;
    }
    // The common way out once the link is open: it closes the link before the library is freed.
    // The adapter may be null, as deleting a null pointer does nothing.
    auto fail = [&](wnxStatus status, DpaAdapter* made) {
        e.restoreCommLink(port);
        win::freeLibrary(module);
        delete made;
        return status;
    };
    if (e.resetDpa) e.resetDpa(port, 0);
    osSleep(10);
    char answer[81] = {};
    int32_t r = e.checkDataLink(port, answer);
    if (r != 0 && fastBaud) r = e.checkDataLink(port, answer);
    if (r != 0) return fail(wnx::kTransmitFailed, nullptr);
    answer[sizeof answer - 1] = 0;
    auto* a = new (std::nothrow) DpaAdapter;
    if (!a) return fail(wnx::kNoMemory, nullptr);
    a->api = e;
    a->module = module;
    a->port = port;
    if (!bindRest(a)) return fail(wnx::kLibraryNotLoaded, a);
    // Bit 0 needs three things at once: adapter type 1, the J1939 protocol, and bit 0 of
    // j1939Flags clear. It later decides the link set-up in dpaOpenClient and the transport
    // mailboxes in j1939FilterLocked.
    if (options && options->dlaType == 1 && options->linkProtocol == WNX_J1939_11 &&
        !(options->j1939Flags & 1))
        a->flags |= 1;
    versionField(answer, 1, a->name, sizeof a->name);
    versionField(answer, 2, a->driverId, sizeof a->driverId);
    versionField(answer, 3, a->hardwareId, sizeof a->hardwareId);
    versionField(answer, 4, a->firmwareId, sizeof a->firmwareId);
    fillTexts(a, info);
    std::strcpy(info->versionText1, "7,6");
    std::strcpy(info->versionText2, "3");
    std::strcpy(info->versionText3, "9");
    a->firmwareTenths = tenths(a->firmwareId);
    const bool baudChangePossible = a->firmwareTenths >= 92;
    // Checked after the texts are filled in, so a caller whose adapter is refused can still read
    // which versions it has.
    if (options && (options->optionFlags & 1) && !compatible(a))
        return fail(wnx::kHardwareIncompatible, a);
    // The link has been opened at the fast rate, and pcBaud 2 leaves it there. For 0, 4 and 5 the
    // adapter is switched over, which needs firmware 9.2 or later; another number, or older
    // firmware, ends the connect with kInvalidBaud.
    if (fastBaud && pcBaud != 2) {
        DpaBaudRecord baud{};
        switch (pcBaud) {
            case 0:
                baud = {{0, 3}};
                break;
            case 4:
                baud = {{4, 6}};
                break;
            case 5:
                baud = {{5, 7}};
                break;
            default:
                return fail(wnx::kInvalidBaud, a);
        }
        if (!baudChangePossible || a->api.setBaudRate(port, &baud) != 0)
            return fail(wnx::kInvalidBaud, a);
        a->baudChanged = true;
    }
    *out = a;
    return 0;
}

void dpaDisconnect(void* adapter) {
    auto* a = static_cast<DpaAdapter*>(adapter);
    // Undone while the link is still open, since the call goes through it. The flag is set only
    // after setBaudRate has succeeded in dpaConnect.
    if (a->baudChanged) {
        const DpaBaudRecord back{{2, 5}};
        a->api.setBaudRate(a->port, &back);
    }
    a->api.restoreCommLink(a->port);
    win::freeLibrary(a->module);
    delete a;
}

wnxStatus dpaGetInfo(void* adapter, wnxDlaInfo* info) {
    fillTexts(static_cast<DpaAdapter*>(adapter), info);
    std::strcpy(info->versionText1, "4");
    std::strcpy(info->versionText2, "3");
    std::strcpy(info->versionText3, "9");
    return 0;
}

void releaseClient(DpaClient* c) {
    // Timer and events carry the client pointer as their user data, so they go before the client
    // does. The tests allow for a client whose creation stopped half way, with some of them still
    // zero.
    if (c->timer) tmrDestroy(c->timer);
    for (uint16_t event : {c->completeEvent, c->longEvent, c->bufferedEvent})
        if (event) evtDelete(event);
    delete c;
}

wnxStatus dpaOpenClient(void* adapter, void* userData, wnxAddressClaimCallback callback,
                        uint16_t dlaChannel, int32_t dlaBaud, int32_t linkProtocol, void** out) {
    auto* a = static_cast<DpaAdapter*>(adapter);
    DpaDataLinkRecord link{};
    if (linkProtocol == 0 || linkProtocol == 1) {
        const bool fast = dlaBaud == 6;
        // With the adapter's own transport switched on the third value is 3, otherwise 0. The
        // choice was made at connect time and holds for every client of the adapter.
        link = {kDpaJ1939,
                {uint8_t(fast ? 0x01 : 0x41), uint8_t(fast ? 0x14 : 0x58),
                 uint8_t(a->flags & 1 ? 3 : 0), 1}};
    } else if (linkProtocol == WNX_J1708) {
        link = {kDpaJ1708, {0, uint8_t(dlaBaud == 1 ? 1 : 0), 0, 0}};
    } else if (linkProtocol >= 3 && linkProtocol <= 5) {
        link = {kDpaJ1850, {}};
    } else {
        return wnx::kInvalidLinkProtocol;
    }
    if (a->api.initDataLink(a->port, &link) != 0) return wnx::kTransmitFailed;
    const DpaTransportRecord transport{
        {3, 1000, 0, 0, 3, 1000, 1250, 0, 500, 500, uint16_t(dlaBaud == 6 ? 0 : 0x20), 0xFF}};
    if (a->api.configureTransport(a->port, &transport) != 0) return wnx::kTransmitFailed;
    auto* c = new (std::nothrow) DpaClient;
    if (!c) return wnx::kNoMemory;
    c->openUserData = userData;
    c->openCallback = callback;
    c->channel = dlaChannel;
    c->protocol = link.protocol;
    c->adapter = a;
    c->completeEvent = evtCreate(onCompleteEvent, c, kLevelAdapterReceive);
    c->longEvent = evtCreate(onLongEvent, c, kLevelAdapterReceive);
    c->bufferedEvent = evtCreate(onBufferedEvent, c, kLevelAdapterReceive);
    c->timer = tmrCreate(onSendTimer, c, 0, kTimerStopped);
    if (!c->completeEvent || !c->longEvent || !c->bufferedEvent || !c->timer) {
        releaseClient(c);
        return wnx::kNoMemory;
    }
    // The client is listed after its events and timer exist, because from then on lockOwner can
    // find it and the DPA thread may signal them.
    std::lock_guard lock(shared().mutex);
    shared().clients.push_back(c);
    *out = c;
    return 0;
}

void dpaCloseClient(void* client) {
    auto* c = static_cast<DpaClient*>(client);
    DpaAdapter* a = c->adapter;
    {
        // Unlisted first, so that a mailbox callback arriving from here on finds no owner and
        // drops its message.
        std::lock_guard lock(shared().mutex);
        shared().clients.remove(c);
    }
    {
        std::lock_guard lock(c->lock);
        // The mailboxes are unloaded before their records are freed with the client, because the
        // library works with pointers to them.
        for (const auto& b : c->receiveBoxes) a->api.unloadMailBox(a->port, b.get());
        if (c->j1708Box) a->api.unloadMailBox(a->port, c->j1708Box.get());
        for (const auto& t : c->transmitBoxes) a->api.unloadMailBox(a->port, &t->box);
        if (c->sending) a->api.unloadMailBox(a->port, c->sending.get());
        if (c->awaiting && a->inFlight.load() > 0) a->inFlight.fetch_sub(1);
        for (DpaReceiver* r : c->receivers) delete r;
    }
    releaseClient(c);
}

void dpaCapabilities(DpaClient* c, bool adapterTransport, halCapabilities* capabilities) {
    if (c->protocol == kDpaJ1939) {
        capabilities->pacedQueue1 = 1;
        capabilities->pacedQueue2 = 1;
        capabilities->ctsPacketLimit = 2;
        capabilities->adapterTxTransport = adapterTransport ? 1 : 0;
        capabilities->adapterRxTransport = adapterTransport ? 1 : 0;
    } else {
        // On links other than J1939 the adapter's transport is reported in both rows, whatever
        // adapterTransport says.
        capabilities->linkOption = 1;
        capabilities->adapterTxTransport = 1;
        capabilities->adapterRxTransport = 1;
    }
}

void dpaCapabilitiesCcan(void* client, halCapabilities* capabilities) {
    dpaCapabilities(static_cast<DpaClient*>(client), false, capabilities);
}

void dpaCapabilitiesBts(void* client, halCapabilities* capabilities) {
    dpaCapabilities(static_cast<DpaClient*>(client), true, capabilities);
}

wnxStatus dpaCreateReceiver(void* client, void* userData, HalReceiveCallback callback,
                            int32_t filterKind, const uint8_t* first, const uint8_t* second,
                            HalCreationRecord* creation, void** out) {
    auto* c = static_cast<DpaClient*>(client);
    auto* r = new (std::nothrow) DpaReceiver;
    if (!r) return wnx::kNoMemory;
    r->client = c;
    r->kind = filterKind;
    r->callback = callback;
    r->userData = userData;
    // Ten bytes are copied, so a caller must supply that many even for a shorter filter; a null
    // pointer leaves zeros. No mailbox is loaded until the receiver is enabled or given a filter.
    if (first) std::memcpy(r->first, first, sizeof r->first);
    if (second) std::memcpy(r->second, second, sizeof r->second);
    if (creation) {
        r->withTime = creation->mode == 1;
        creation->mode = 2;
        creation->acknowledged = 1;
    }
    std::lock_guard lock(c->lock);
    c->receivers.push_back(r);
    *out = r;
    return 0;
}

void dpaDestroyReceiver(void* receiver) {
    auto* r = static_cast<DpaReceiver*>(receiver);
    {
        std::lock_guard lock(r->client->lock);
        r->enabled = 0;
        r->destroyed = true;
        r->client->receivers.remove(r);
    }
    // Off the list, the receiver gets no new calls, so waiting for the running ones comes to an
    // end. The client lock must be free here because those calls need it again when they return.
    r->client->deliveryEnds.await(r);
    delete r;
}

int16_t dpaSetReceiveFilter(void* receiver, const uint8_t* first, const uint8_t* second) {
    auto* r = static_cast<DpaReceiver*>(receiver);
    {
        std::lock_guard lock(r->client->lock);
        if (first) std::memcpy(r->first, first, sizeof r->first);
        if (second) std::memcpy(r->second, second, sizeof r->second);
    }
    // Called without the lock on purpose. applyFilter may have to let go of it before taking the
    // client list's lock, and on a recursive mutex an outer hold would survive that unlock and
    // reverse the lock order. The boxes of the earlier filter stay loaded.
    return applyFilter(r);
}

void dpaEnableReceiver(void* receiver) {
    auto* r = static_cast<DpaReceiver*>(receiver);
    {
        std::lock_guard lock(r->client->lock);
        // Set before the filter is applied, so that another client looking for room sees this one
        // as in use and does not unload its catch-all.
        r->enabled = 1;
    }
    applyFilter(r);
}

void dpaDisableReceiver(void* receiver) {
    auto* r = static_cast<DpaReceiver*>(receiver);
    std::lock_guard lock(r->client->lock);
    r->enabled = 0;
}

// Under the client lock: loads the transmission's mailbox, making room once by unloading the
// cached ones.
bool loadTransmitLocked(DpaClient* c, DpaMailBox* box) {
    DpaAdapter* a = c->adapter;
    if (a->api.loadMailBox(a->port, box) == 0) return true;
    // Cached boxes are a convenience and can be given up: the next frame with one of those headers
    // loads its box afresh. The boxes of the adapter's other clients are not touched, and a second
    // refusal is final.
    for (const auto& t : c->transmitBoxes) a->api.unloadMailBox(a->port, &t->box);
    c->transmitBoxes.clear();
    return a->api.loadMailBox(a->port, box) == 0;
}

wnxStatus sendLocked(DpaClient* c, const uint8_t* frameAddress, const uint8_t* data,
                     uint16_t length, HalToken* pending, uint16_t* sent, uint32_t* timeout) {
    DpaAdapter* a = c->adapter;
    uint32_t word = 0;
    std::memcpy(&word, frameAddress, 4);
    const uint32_t header = word & 0x1CFFFFFF;  // priority, format, specific, source
    if (c->protocol == kDpaJ1939 && length <= 8) {
        for (const auto& t : c->transmitBoxes) {
            if (t->header != header) continue;
            // The loaded box points at these bytes, so copying the new data here is enough. The
            // length is set again because a frame may be shorter or longer than the last one with
            // the same header.
            std::memcpy(t->data, data, length);
            t->box.length = length;
            const int32_t r = c->completing ? a->api.transmitAsync(a->port, &t->box)
                                            : a->api.updateTransmit(a->port, &t->box, 0x41);
            if (r == 1) return wnx::kBusy;
            if (r != 0) return wnx::kTransmitFailed;
            *sent = 1;
            *timeout = kReusedTimeoutMs;
            return 0;
        }
        // Allocated on its own so that the box and the bytes it points to keep their addresses
        // when the record moves into the list. It is added only after the load has succeeded,
        // since loading may empty the list.
        auto t = std::make_unique<TransmitBox>();
        t->header = header;
        std::memcpy(t->data, data, length);
        t->box = DpaMailBox{};
        t->box.protocol = kDpaJ1939;
        t->box.transmit = 1;
        t->box.extended = 1;
        t->box.identifier = word & 0x1FFFFFFF;
        t->box.data = t->data;
        t->box.length = length;
        t->box.callback = onTransmitted;
        t->box.owner = c;
        if (!loadTransmitLocked(c, &t->box)) return wnx::kTransmitFailed;
        *sent = 1;
        c->transmitBoxes.push_back(std::move(t));
        return 0;
    }
    // The previous long transmission's box stays loaded after its completion and is unloaded here,
    // where the next one replaces it.
    if (c->sending) a->api.unloadMailBox(a->port, c->sending.get());
    c->sending = std::make_unique<DpaMailBox>();
    DpaMailBox* box = c->sending.get();
    box->protocol = c->protocol;
    box->transmit = 1;
    box->callback = onTransmitted;
    box->owner = c;
    if (c->protocol == kDpaJ1939) {
        // The data must be in the buffer memory before the mailbox that refers to it is loaded. A
        // message of 600 bytes goes out as 255, 255 and 90 bytes to 0x6F9, 0x7F8 and 0x8F7.
        for (uint16_t at = 0; at < length; at += kBufferChunk) {
            const uint16_t chunk = std::min<uint16_t>(kBufferChunk, uint16_t(length - at));
            if (a->api.loadBuffer(a->port, uint16_t(kTransportAddress + at), data + at, chunk) !=
                0) {
                osSleep(2000);
                return wnx::kTransmitFailed;
            }
        }
        box->extended = 1;
        box->mode = 1;
        box->identifier = word & 0x1FFFFFFF;
        box->destination = frameAddress[1];
        box->bufferAddress = kTransportAddress;
        box->length = length;
    } else {
        box->priority = frameAddress[0];
        box->mid = frameAddress[1];
        box->identifier = frameAddress[1];
        if (length > sizeof c->j1708Send) return wnx::kInvalidLength;
        // The mailbox carries the first byte by itself, the reverse of what onReceived does: 5
        // bytes become firstByte plus a length of 4. An empty message gives zero for both.
        box->firstByte = length ? data[0] : 0;
        box->length = length ? uint16_t(length - 1) : 0;
        if (box->length) std::memcpy(c->j1708Send, data + 1, box->length);
        box->data = c->j1708Send;
        box->bufferAddress = kJ1708SendAddress;
    }
    if (!loadTransmitLocked(c, box)) return wnx::kTransmitFailed;
    *pending = reinterpret_cast<HalToken>(c);
    return 0;
}

wnxStatus dpaSend(void* client, void* userData, HalSendComplete callback,
                  const uint8_t* frameAddress, const uint8_t* data, uint16_t length, uint32_t,
                  uint16_t, HalToken* pending, uint16_t* sent) {
    auto* c = static_cast<DpaClient*>(client);
    DpaAdapter* a = c->adapter;
    if (length > kClientBuffer) return wnx::kInvalidLength;
    int32_t idle = 0;
    // Claims the adapter without waiting, for all its clients together. Each later way out must
    // either give the claim back or leave awaiting set, or the adapter would stay busy for good.
    if (!a->inFlight.compare_exchange_strong(idle, 1)) return wnx::kBusy;
    // Kept until awaiting is set. A confirmation that arrives on the DPA thread in the meantime
    // waits in lockOwner instead of being counted as unexpected.
    std::lock_guard lock(c->lock);
    shared().completionStatus = 0;
    *pending = 0;
    uint32_t timeout = kSendTimeoutMs;
    const wnxStatus r = sendLocked(c, frameAddress, data, length, pending, sent, &timeout);
    if (r != 0) {
        a->inFlight.fetch_sub(1);
        return r;
    }
    // A frame complete at once is completed by the link; only a pending one is called back.
    c->completeCallback = *pending ? callback : nullptr;
    c->completeUserData = userData;
    // Set for short frames too, although they were reported as sent and have no callback, because
    // the adapter remains claimed until the confirmation. If none comes, the timer releases it
    // after 200 ms for a reused box and after 10 seconds otherwise.
    c->awaiting = true;
    tmrStart(c->timer, timeout, kTimerOneShot);
    return 0;
}

void dpaCancelSend(void* client, HalToken) {
    auto* c = static_cast<DpaClient*>(client);
    std::lock_guard lock(c->lock);
    // Only the callback is dropped. The frame may still be on its way, so the adapter stays
    // claimed until its confirmation or the timer completes it silently.
    c->completeCallback = nullptr;
}

}  // namespace

// Entries are matched to HalOps by position. This row reports no adapter transport for J1939,
// while the next one does.
const HalOps kDearbornAdapterRow{dpaConnect,          dpaDisconnect,      dpaGetInfo,
                                 dpaOpenClient,       dpaCloseClient,     nullptr,
                                 dpaCapabilitiesCcan, dpaCreateReceiver,  dpaDestroyReceiver,
                                 dpaSetReceiveFilter, dpaEnableReceiver,  dpaDisableReceiver,
                                 dpaSend,             dpaCancelSend};
const HalOps kDearbornBtsAdapterRow{dpaConnect,          dpaDisconnect,      dpaGetInfo,
                                    dpaOpenClient,       dpaCloseClient,     nullptr,
                                    dpaCapabilitiesBts,  dpaCreateReceiver,  dpaDestroyReceiver,
                                    dpaSetReceiveFilter, dpaEnableReceiver,  dpaDisableReceiver,
                                    dpaSend,             dpaCancelSend};

// The first call to shared() constructs the record, so calling this early has it in place before
// the first connect.
void buildDearbornShared() {
    shared();
}

}  // namespace datalink
