// Rows 4, 11 and 5: J1708 through the maker's serial port libraries, "WNXJ1708.dll" (row 4,
// the port by COM index) and "WNXMODEM.DLL" (row 11, the port by name from the device
// options). Row 5 connects but refuses every client. The library moves whole messages (a MID,
// then data): the driver tells it which MIDs to listen to, polls it from a worker of its own
// and writes messages with the MID in front.
//
// Every call into the libraries is made under lock channel 33. The worker reads under the
// client lock and channel 33 and calls each receiver with both released: a receiver's link
// takes its own and its mailbox's locks, which the link and mailbox calls hold while they ask
// for the client lock (order: mailbox, link client, then this client lock, then channel 33).
// Each call is counted: destroying a receiver unlists it and waits, with neither lock held,
// until its calls are over. The worker suspends itself when a message arrives with no receiver
// enabled; the next enable resumes it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "adapters/driver_parts.h"
#include "adapters/hal.h"
#include "adapters/outside_entry.h"
#include "base/clock.h"
#include "datalink/wnx_status.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "link/link_stack.h"
#include "win/library.h"

namespace datalink {
namespace {

// Room for one message as the library delivers it: the MID byte and at most 19 data bytes.
constexpr int16_t kRxBuffer = 20;
// The longest time teskGetInfo keeps asking the library whether it is clear to send.
constexpr uint64_t kReadyWaitMs = 500;

using TeskVersionFn = int32_t (*)();
using SetPortByIndexFn = uint8_t (*)(int32_t);
using SetPortByNameFn = uint8_t (*)(const char*);
using MonitorFn = void (*)(int32_t, const uint8_t*);
using ReceiveFn = int32_t (*)(uint8_t*, int32_t);
using TransmitFn = int32_t (*)(const uint8_t*, int32_t);
using VoidFn = void (*)();
using ReadyFn = int32_t (*)();

// Made by a connect operation, which opens no port yet; the port is opened with the client. It
// must outlive its client, which writes to it on closing.
struct TeskAdapter {
    int32_t comIndex = 0;
    // Borrowed from the device options, not copied, so the name must stay valid until
    // teskOpenClient has used it.
    const char* portName = nullptr;
    char driverId[10] = {};
    // Points into the library the client loaded, so it is set only while a client is open; null
    // tells teskGetInfo that there is none.
    ReadyFn clearToSend = nullptr;  // channel 33
    int32_t portByName = 0;
};

struct TeskClient;

// Owned by the client's list: teskDestroyReceiver frees one receiver, and teskCloseClient frees
// those still listed.
struct TeskReceiver {
    uint16_t enabled = 0;
    TeskClient* client = nullptr;
    HalReceiveCallback callback = nullptr;
    void* userData = nullptr;
    int32_t kind = 0;
    // A MID passes when it agrees with value in every bit set in mask; a mask of 0 passes all.
    uint8_t mask = 0;
    uint8_t value = 0;
    // Under the client lock: unlisted, its calls under way ending.
    bool destroyed = false;
    std::atomic<uint32_t> delivering{0};
};

// One open port with the library that serves it. The function pointers stay valid only as long as
// module is loaded.
struct TeskClient {
    TeskAdapter* adapter = nullptr;
    // Holds at most the 254 MIDs 1 to 254 and the closing zero.
    uint8_t mids[255] = {};  // zero-terminated; empty: every MID
    LockObject* lock = nullptr;
    std::list<TeskReceiver*> receivers;
    DeliveryEnds deliveryEnds;
    // Filled by the worker only; the MID is in byte 0 and the data follows.
    uint8_t buffer[kRxBuffer] = {};
    win::ModuleHandle module = nullptr;
    MonitorFn monitor = nullptr;
    TransmitFn transmit = nullptr;
    ReceiveFn receive = nullptr;
    VoidFn removePort = nullptr;
    WorkerThread* worker = nullptr;
};

// The driver text depends on the adapter's state: the library's version number after teskConnect,
// "TeskDLA" once a client has opened the port.
void fillInfo(const TeskAdapter* a, wnxDlaInfo* info) {
    std::snprintf(info->versionText1, sizeof info->versionText1, "TeskDLA");
    std::snprintf(info->versionText2, sizeof info->versionText2, "Unknown");
    std::snprintf(info->versionText3, sizeof info->versionText3, "N/A");
    std::snprintf(info->driverId, sizeof info->driverId, "%s", a->driverId);
    std::snprintf(info->firmwareId, sizeof info->firmwareId, "N/A");
    std::snprintf(info->hardwareId, sizeof info->hardwareId, "Unknown");
}

// Only sets the receiver's own bytes; a caller whose receiver is listed must rebuild the MID list
// afterwards, under the client lock.
void setFilterBytes(TeskReceiver* r, const uint8_t* first, const uint8_t* second) {
    switch (r->kind) {
        case 0:
            r->mask = 0;
            r->value = 0;
            break;
        case 1:
            // The mask ignores the lowest bit, so exactly MIDs 6 and 7 pass: 7 & 0xFE is 6, while
            // 8 & 0xFE is 8.
            r->mask = 0xFE;
            r->value = 6;
            break;
        case 4:
            // The MID is byte 1 of a frame address, here as in the worker and teskSend. A missing
            // mask counts as 0 and so lets every MID through.
            r->mask = first ? first[1] : 0;
            r->value = second ? second[1] : 0;
            break;
        // Other kinds keep the bytes they had, which are zero in a new receiver.
        default:
            break;
    }
}

// Under the client lock: every MID some receiver takes, or none listed when one takes all.
void rebuildMidListLocked(TeskClient* c) {
    // Clearing the whole array first puts the closing zero in place wherever the filling stops,
    // and leaves the list empty when a kind 0 receiver ends the method early.
    std::memset(c->mids, 0, sizeof c->mids);
    for (const TeskReceiver* r : c->receivers)
        if (r->kind == 0) return;
    size_t n = 0;
    // MID 0 cannot be listed because zero ends the list, and stopping at 254 keeps the last of the
    // 255 bytes zero.
    for (int m = 1; m <= 254; ++m) {
        for (const TeskReceiver* r : c->receivers) {
            // Value bits outside the mask do not count. With mask 0xF0 and value 0x85, the test is
            // (m & 0xF0) == 0x80, which lists MIDs 128 to 143.
            if ((r->mask & m) == (r->mask & r->value)) {
                c->mids[n++] = uint8_t(m);
                // One match is enough; going on would list the same MID again for the next
                // receiver.
                break;
            }
        }
    }
}

// Makes one poll and hands on at most one message per call. Every path returns 1, including the
// one on which the worker is being stopped.
uint16_t teskWorkerBody(void* argument) {
    auto* c = static_cast<TeskClient*>(argument);
    // The client lock comes before channel 33, as in teskSend and the enable; the opposite order
    // could deadlock with them.
    ChannelLock clientLock(kChannelObject, c->lock);
    ChannelLock portLock(kChannelTesk);
    // Without channel 33 the library must not be called, so this pass ends without reading.
    if (!portLock.taken()) return 1;
    // The count includes the MID, so a message with three data bytes gives 4.
    const int32_t n = c->receive(c->buffer, kRxBuffer);
    if (n < 2) return 1;  // nothing, or a bare MID
    // A whole frame address, as every receiver copies or compares all of it.
    uint8_t frameAddress[kFrameAddressSize] = {};
    frameAddress[1] = c->buffer[0];
    // Only this worker fills the buffer, so it stays whole while the locks are released.
    const uint8_t* data = c->buffer + 1;
    // The count is held to the buffer size before the MID is taken off: 5 gives 4 data bytes, and
    // 20 or more gives 19.
    const uint16_t length = uint16_t(std::min<int32_t>(n, kRxBuffer) - 1);
    bool delivered = false;
    // Hands both locks to the delivery walk, which gives them up around each callback.
    HeldPair held(clientLock, portLock);
    // Not had again only when the worker is being stopped: the close frees every receiver.
    if (!deliverUnheld(held, c->receivers, c->deliveryEnds, [&](TeskReceiver* r) {
            // Set inside the call itself, so it tells whether at least one receiver was really
            // called, not merely listed.
            delivered = true;
            r->callback(r->userData, 0, 0, frameAddress, data, length);
        }))
        return 1;
    // Reached only after a real message that nobody took; an empty poll returns earlier and leaves
    // the worker running.
    if (!delivered) osSuspendThread(c->worker);
    return 1;
}

// ---- Operations ----

wnxStatus teskConnect(int32_t port, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions*,
                      void** out, wnxDlaInfo* info) {
    // Ports are numbered from 1 here but from 0 in the library, so port 3 becomes index 2.
    if (port < 1 || port > 8) return wnx::kInvalidComPort;
    auto* a = new (std::nothrow) TeskAdapter;
    if (!a) return wnx::kNoMemory;
    a->comIndex = port - 1;
    std::snprintf(a->driverId, sizeof a->driverId, "Unknown");
    // The library is loaded only to prove it is there and to read its version; teskOpenClient
    // loads it again for the client.
    win::ModuleHandle module = win::loadLibrary("WNXJ1708.dll");
    auto version =
        module ? reinterpret_cast<TeskVersionFn>(win::getProcAddress(module, "J1708_VERSION"))
               : nullptr;
    // The text holds nine characters and the closing zero; a longer number is cut.
    if (version) std::snprintf(a->driverId, sizeof a->driverId, "%d", version());
    if (module) win::freeLibrary(module);
    // The library is already unloaded here, so version may be tested for null but no longer
    // called. A missing library and a missing entry give the same status.
    if (!version) {
        delete a;
        return wnx::kLibraryNotLoaded;
    }
    if (info) fillInfo(a, info);
    *out = a;
    return 0;
}

// Touches no library, so a missing library or a wrong port name shows only when the client is
// opened. The port number is ignored.
wnxStatus teskIIConnect(int32_t, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions* options,
                        void** out, wnxDlaInfo* info) {
    auto* a = new (std::nothrow) TeskAdapter;
    if (!a) return wnx::kNoMemory;
    // Without options the name stays null, and teskOpenClient passes an empty string instead.
    a->portName = options ? options->name : nullptr;
    a->portByName = 1;
    // Only this one text is filled in; the rest of info stays as the caller left it.
    if (info) std::snprintf(info->versionText1, sizeof info->versionText1, "TeskDLA");
    *out = a;
    return 0;
}

// The client must be closed first, because teskCloseClient still writes to the adapter.
void teskDisconnect(void* adapter) {
    delete static_cast<TeskAdapter*>(adapter);
}

// Fills info, which must not be null, and then waits until the port is clear to send. The texts
// are therefore filled in even when the status is a failure.
wnxStatus teskGetInfo(void* adapter, wnxDlaInfo* info) {
    auto* a = static_cast<TeskAdapter*>(adapter);
    fillInfo(a, info);
    const uint64_t until = base::clock().monotonicMs() + kReadyWaitMs;
    for (;;) {
        {
            // Taken anew for each try and released before the sleep, so that the worker and
            // senders can reach the library in between. It also keeps a closing client from
            // clearing the pointer between the test and the call.
            ChannelLock lock(kChannelTesk);
            // With no client open there is nothing to wait for, so this fails at once.
            if (!a->clearToSend) return wnx::kTransmitFailed;
            if (a->clearToSend() != 0) return 0;
        }
        if (base::clock().monotonicMs() >= until) return wnx::kTransmitFailed;
        osSleep(1);
    }
}

// Builds the client in steps: library, entries, port, lock, worker. A step that fails undoes the
// earlier ones, and out is written only on success.
wnxStatus teskOpenClient(void* adapter, void*, wnxAddressClaimCallback, uint16_t, int32_t,
                         int32_t linkProtocol, void** out) {
    auto* a = static_cast<TeskAdapter*>(adapter);
    if (linkProtocol != WNX_J1708) return wnx::kProtocolsIncompatible;
    // Kept loaded for the client's whole life, as its function pointers lead into it.
    win::ModuleHandle module = win::loadLibrary(a->portByName ? "WNXMODEM.DLL" : "WNXJ1708.dll");
    if (!module) return wnx::kLibraryNotLoaded;
    auto* c = new (std::nothrow) TeskClient;
    if (!c) {
        win::freeLibrary(module);
        return wnx::kNoMemory;
    }
    c->adapter = a;
    c->module = module;
    // Left untyped because the same entry takes a port name in one library and a port index in the
    // other; the cast is chosen below by portByName.
    void* setPort = win::getProcAddress(module, "SET_PORT_1708");
    ReadyFn ready = nullptr;
    if (!setPort || !bindEntry(module, c->monitor, "MON1708") ||
        !bindEntry(module, c->receive, "RX1708") || !bindEntry(module, c->transmit, "TX1708") ||
        !bindEntry(module, c->removePort, "REMOVE_PORT_1708") ||
        !bindEntry(module, ready, "CTS1708")) {
        win::freeLibrary(module);
        delete c;
        return wnx::kProtocolsIncompatible;
    }
    uint8_t opened;
    {
        ChannelLock lock(kChannelTesk);
        opened = a->portByName
                     ? reinterpret_cast<SetPortByNameFn>(setPort)(a->portName ? a->portName : "")
                     : reinterpret_cast<SetPortByIndexFn>(setPort)(a->comIndex);
    }
    if (!opened) {
        win::freeLibrary(module);
        delete c;
        return wnx::kTransmitFailed;
    }
    std::snprintf(a->driverId, sizeof a->driverId, "TeskDLA");
    wnxStatus r = 0;
    if (osCreateLock(&c->lock) != kLockTaken) {
        // Null tells the cleanup below that there is no lock to destroy.
        c->lock = nullptr;
        r = wnx::kThreadDied;
    } else if (int16_t t = osCreateThread(0, teskWorkerBody, c, &c->worker, 1); t != 0) {
        r = t;
    }
    // The port is already open by now, so it must be removed before the library is unloaded.
    if (r != 0) {
        {
            ChannelLock lock(kChannelTesk);
            c->removePort();
        }
        if (c->lock) osDestroyLock(c->lock);
        win::freeLibrary(module);
        delete c;
        return r;
    }
    {
        ChannelLock lock(kChannelTesk);
        // Published last, when nothing can fail any more; a failed open thus never leaves the
        // adapter pointing into an unloaded library.
        a->clearToSend = ready;
    }
    *out = c;
    return 0;
}

// Never writes out, so no client comes from this operation for the rest of its row to work on.
wnxStatus modemOpenClient(void*, void*, wnxAddressClaimCallback, uint16_t, int32_t, int32_t,
                          void**) {
    return wnx::kTransmitFailed;
}

void teskCloseClient(void* client) {
    auto* c = static_cast<TeskClient*>(client);
    // The stop is requested before the resume, so a parked worker finds the request when it wakes.
    // The worker must have ended before the port, receivers, lock and library it uses are taken
    // away.
    osRequestThreadStop(c->worker);
    osResumeThread(c->worker);  // a parked or never started worker ends too
    osStopThread(c->worker);
    {
        ChannelLock lock(kChannelTesk);
        c->removePort();
        // Cleared under the channel teskGetInfo uses, before the library holding the function is
        // unloaded.
        if (c->adapter) c->adapter->clearToSend = nullptr;
    }
    {
        ChannelLock lock(kChannelObject, c->lock);
        // Frees receivers that were never destroyed; their handles must not be used after the
        // client is closed.
        for (TeskReceiver* r : c->receivers) delete r;
        c->receivers.clear();
    }
    osDestroyLock(c->lock);
    // Comes after the last call into the library, which was removePort.
    win::freeLibrary(c->module);
    delete c;
}

void teskGetCapabilities(void*, halCapabilities* capabilities) {
    capabilities->linkOption = 1;
    capabilities->adapterTxTransport = 1;
    capabilities->adapterRxTransport = 1;
}

// The new receiver is listed but disabled. Its MIDs join the client's list at once, yet the
// library hears of them only at the next enable or send.
wnxStatus teskCreateReceiver(void* client, void* userData, HalReceiveCallback callback,
                             int32_t kind, const uint8_t* first, const uint8_t* second,
                             HalCreationRecord* creation, void** out) {
    auto* c = static_cast<TeskClient*>(client);
    auto* r = new (std::nothrow) TeskReceiver;
    if (!r) return wnx::kNoMemory;
    r->client = c;
    r->callback = callback;
    r->userData = userData;
    r->kind = kind;
    setFilterBytes(r, first, second);
    {
        ChannelLock lock(kChannelObject, c->lock);
        c->receivers.push_back(r);
        rebuildMidListLocked(c);
    }
    if (creation) {
        // Overwrites the mode the caller asked for with the one this driver provides.
        creation->mode = 2;
        creation->acknowledged = 1;
    }
    *out = r;
    return 0;
}

void teskDestroyReceiver(void* receiver) {
    auto* r = static_cast<TeskReceiver*>(receiver);
    TeskClient* c = r->client;
    {
        ChannelLock lock(kChannelObject, c->lock);
        auto it = std::find(c->receivers.begin(), c->receivers.end(), r);
        // A receiver that is not listed is left alone, with no wait and no delete.
        if (it == c->receivers.end()) return;
        ChannelLock port(kChannelTesk);
        r->enabled = 0;
        r->destroyed = true;
        // Once unlisted under the lock, the receiver cannot be picked for a new call; only calls
        // already begun remain.
        c->receivers.erase(it);
        rebuildMidListLocked(c);
    }
    // Must run with both locks released: a call under way may need the client lock, and the worker
    // takes both back after it. Waiting while holding them would deadlock.
    c->deliveryEnds.await(r);
    delete r;
}

// Reports success for every kind. The rebuilt list reaches the library only with the next enable
// or send.
int16_t teskSetReceiveFilter(void* receiver, const uint8_t* first, const uint8_t* second) {
    auto* r = static_cast<TeskReceiver*>(receiver);
    ChannelLock lock(kChannelObject, r->client->lock);
    setFilterBytes(r, first, second);
    rebuildMidListLocked(r->client);
    return 1;
}

void teskEnableReceiver(void* receiver) {
    auto* r = static_cast<TeskReceiver*>(receiver);
    TeskClient* c = r->client;
    {
        ChannelLock clientLock(kChannelObject, c->lock);
        ChannelLock port(kChannelTesk);
        // The library gets the current list before the receiver is marked enabled, which also
        // passes on filter changes made since the last call.
        c->monitor(1, c->mids);
        r->enabled = 1;
    }
    // Done after both locks are released, as the worker needs them for its first poll.
    osResumeThread(c->worker);
}

// Does not wait for a call under way and leaves the receiver's MIDs in the list; only destroying
// it does both.
void teskDisableReceiver(void* receiver) {
    auto* r = static_cast<TeskReceiver*>(receiver);
    ChannelLock lock(kChannelObject, r->client->lock);
    r->enabled = 0;
}

// Completes within the call: the callback is never called, and the token and sent count are not
// written. The status is the whole result.
wnxStatus teskSend(void* client, void*, HalSendComplete, const uint8_t* frameAddress,
                   const uint8_t* data, uint16_t length, uint32_t, uint16_t, HalToken*, uint16_t*) {
    auto* c = static_cast<TeskClient*>(client);
    // The MID goes in front of the data, so three data bytes are sent as a message of four.
    std::basic_string<uint8_t> message(1, frameAddress[1]);
    message.append(data, length);
    ChannelLock clientLock(kChannelObject, c->lock);
    ChannelLock port(kChannelTesk);
    // Passes on the current MID list before transmitting, in case a receiver or filter changed
    // since the last enable.
    c->monitor(1, c->mids);
    return c->transmit(message.data(), int32_t(message.size())) == 0 ? 0 : wnx::kTransmitFailed;
}

}  // namespace

// The null slots are the client's address and cancelling a send; sends finish within teskSend, so
// none is left to cancel.
const HalOps kTeskAdapterRow{teskConnect,
                             teskDisconnect,
                             teskGetInfo,
                             teskOpenClient,
                             teskCloseClient,
                             nullptr,
                             teskGetCapabilities,
                             teskCreateReceiver,
                             teskDestroyReceiver,
                             teskSetReceiveFilter,
                             teskEnableReceiver,
                             teskDisableReceiver,
                             teskSend,
                             nullptr};
// Differs from the row above only in how it connects; portByName then makes the shared operations
// choose the other library.
const HalOps kTeskIIAdapterRow{teskIIConnect,
                               teskDisconnect,
                               teskGetInfo,
                               teskOpenClient,
                               teskCloseClient,
                               nullptr,
                               teskGetCapabilities,
                               teskCreateReceiver,
                               teskDestroyReceiver,
                               teskSetReceiveFilter,
                               teskEnableReceiver,
                               teskDisableReceiver,
                               teskSend,
                               nullptr};
// Has no connect, disconnect or info operation of its own, so callers must expect null in those
// slots.
const HalOps kModemAdapterRow{nullptr,
                              nullptr,
                              nullptr,
                              modemOpenClient,
                              teskCloseClient,
                              nullptr,
                              teskGetCapabilities,
                              teskCreateReceiver,
                              teskDestroyReceiver,
                              teskSetReceiveFilter,
                              teskEnableReceiver,
                              teskDisableReceiver,
                              teskSend,
                              nullptr};

}  // namespace datalink
