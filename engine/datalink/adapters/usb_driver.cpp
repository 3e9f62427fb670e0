// Row 12: the maker's USB interface through its library ("WNXUSB.DLL"), USB link protocol only.
// The library owns the device connection, moves frames and receives: the driver asks it for one
// mailbox per client (made with the filter of the first receiver that asks) and fans every
// message the library hands over out to the client's enabled receivers.
//
// One USB frame may be in flight at a time across every USB client of the process; its
// completion runs on the library's event thread. The receive walk runs on the outside library's
// thread.
//
// Lock order: the mailbox's lock, then the link client's, then the client's receiver lock (the
// mailbox calls hold the first two while they enable, disable or destroy a receiver). A
// receiver's callback takes the first two, so the walk calls it with the receiver lock released
// and counts the call; destroying a receiver waits, without the lock, until its calls are over.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "adapters/driver_parts.h"
#include "adapters/hal.h"
#include "adapters/outside_entry.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "win/library.h"
#include "wnxusb/wnxusb.h"

namespace datalink {
namespace {

// The size given to the library for a mailbox and the limit on a delivered length. The client's
// buffer is two bytes larger and must never be smaller.
constexpr uint16_t kMailboxBuffer = 1024;

using GetVersionFn = decltype(&usbGetVersion);
using ConnectFn = decltype(&usbConnect);
using DisconnectFn = decltype(&usbDisconnect);
using SendFn = decltype(&usbSend);
using CreateMailboxFn = decltype(&usbCreateMailbox);
using DestroyMailboxFn = decltype(&usbDestroyMailbox);

// One device connection and the library behind it. The function pointers are valid until
// releaseAdapter unloads the module, so clients must be closed before that.
struct UsbAdapter {
    UsbVersion version{};
    char deviceName[140] = {};
    win::ModuleHandle module = nullptr;
    uint32_t connection = 0;
    // Kept apart from connection so that releasing a half-built adapter does not depend on the
    // handle's value.
    bool connected = false;
    GetVersionFn getVersion = nullptr;
    ConnectFn connect = nullptr;
    DisconnectFn disconnect = nullptr;
    SendFn send = nullptr;
    CreateMailboxFn createMailbox = nullptr;
    DestroyMailboxFn destroyMailbox = nullptr;
};

struct UsbClient;

// Belongs to whoever created it: closing the client does not free it, only usbDestroyReceiver
// does.
struct UsbReceiver {
    uint16_t enabled = 0;    // under the client's receiver lock
    bool destroyed = false;  // under the client's receiver lock
    std::atomic<uint32_t> delivering{0};
    // Set to null when the client is closed first; the receiver can then only be destroyed.
    UsbClient* client = nullptr;
    HalReceiveCallback callback = nullptr;
    void* userData = nullptr;
    int32_t kind = 0;
    // Copies of the caller's frame addresses. Only the first two bytes of each go into the filter
    // words.
    uint8_t first[10] = {};
    uint8_t second[10] = {};
    int32_t mode = 0;
    int32_t value = 0;
};

// sendMutex guards the frame in flight and receiverMutex the list of receivers; no method here
// holds both at once.
struct UsbClient {
    UsbAdapter* adapter = nullptr;
    uint16_t completeEvent = 0;
    std::mutex sendMutex;
    HalSendComplete completeCallback = nullptr;  // under sendMutex
    void* completeUserData = nullptr;
    // True when the frame counted in framesInFlight is this client's, so that no other client
    // gives up that claim.
    bool inFlight = false;
    std::mutex receiverMutex;
    std::list<UsbReceiver*> receivers;  // under receiverMutex
    DeliveryEnds deliveryEnds;
    std::vector<uint32_t> mailboxes;    // the link stack's lock
    // The library's mailbox buffer, which receivers are also handed directly, so it must live
    // until the mailbox is destroyed.
    uint8_t buffer[1026] = {};
};

// USB frames in flight in the process (0 or 1).
std::atomic<int32_t> framesInFlight{0};

void fillInfo(const UsbAdapter* a, wnxDlaInfo* info) {
    copyText(info->driverId, a->version.driver, sizeof a->version.driver);
    copyText(info->firmwareId, a->version.firmware, sizeof a->version.firmware);
    copyText(info->hardwareId, a->version.hardware, sizeof a->version.hardware);
    copyText(info->deviceName, a->deviceName, sizeof a->deviceName - 1);
}

void setVersionTexts(wnxDlaInfo* info) {
    std::strcpy(info->versionText1, "1");
    std::strcpy(info->versionText2, "0");
    std::strcpy(info->versionText3, "0");
}

// Also clears up after a connect that failed halfway. The disconnect function lies in the library,
// so it has to run before the unload.
void releaseAdapter(UsbAdapter* a) {
    if (a->connected) a->disconnect(a->connection);
    win::freeLibrary(a->module);
    delete a;
}

// Takes the frame in flight off the client; true when it had one.
bool endInFlight(UsbClient* c, HalSendComplete* callback, void** userData) {
    // Completion, cancel and close may all come here for the same frame. The exchange under the
    // mutex gives the callback to the first one only.
    std::lock_guard lock(c->sendMutex);
    *callback = std::exchange(c->completeCallback, nullptr);
    *userData = c->completeUserData;
    // Without a frame of its own the client must not touch the process-wide count, which may stand
    // for another client's frame.
    if (!std::exchange(c->inFlight, false)) return false;
    framesInFlight.store(0);
    return true;
}

// The callback runs after sendMutex is released and the frame is no longer counted, so it can
// start the next send. After a cancel it is null and nothing is called.
void onUsbSendComplete(void* userData, uint16_t) {
    HalSendComplete callback = nullptr;
    void* callbackData = nullptr;
    endInFlight(static_cast<UsbClient*>(userData), &callback, &callbackData);
    if (callback) callback(callbackData, 0);
}

// The library's receive callback. The owner set in applyFilter leads back to the client.
void onMessage(const UsbMessage* m) {
    auto* c = static_cast<UsbClient*>(m->owner);
    // A message marked as having no time stamp is passed on with time 0.
    const uint32_t time = m->noTimeStamp == 1 ? 0 : m->timeStamp;
    // Keeps the length within the buffer: a reported 1030 becomes 1024.
    const uint16_t length = std::min<uint16_t>(m->length, kMailboxBuffer);
    std::unique_lock lock(c->receiverMutex);
    HeldMutex held(lock);
    deliverUnheld(held, c->receivers, c->deliveryEnds, [&](UsbReceiver* r) {
        // All receivers get the same buffer rather than a copy each.
        r->callback(r->userData, 0, time, m->address, c->buffer, length);
    });
}

// The filter words of the client's mailbox request; false for kinds the adapter cannot filter.
bool filterWords(const UsbReceiver* r, uint16_t* word1, uint16_t* word2) {
    // Copying bytes avoids reading a word from an unaligned address. The first byte is the low one
    // on Windows, so bytes 12 34 (hex) become 0x3412.
    uint16_t first = 0, second = 0;
    std::memcpy(&first, r->first, 2);
    std::memcpy(&second, r->second, 2);
    switch (r->kind) {
        case 0:
        case 1:
            *word1 = first;
            *word2 = 0xFFFF;
            return true;
        // The order is crossed over for this kind: the second address gives word 1 and the first
        // gives word 2.
        case 4:
            *word1 = second;
            *word2 = first;
            return true;
        default:
            return false;
    }
}

// Returns 1 when nothing needs doing or the mailbox was made, and 0 only when making or recording
// it failed.
int16_t applyFilter(UsbReceiver* r) {
    UsbClient* c = r->client;
    UsbMailboxRequest request{};
    // A kind the adapter cannot filter makes no mailbox and still counts as success.
    if (!filterWords(r, &request.filter1, &request.filter2)) return 1;
    // The client has one mailbox for all its receivers, so once it exists a later filter is stored
    // but not sent to the library.
    if (!c->mailboxes.empty()) return 1;
    UsbAdapter* a = c->adapter;
    // Only the low byte is passed on: 0x105 becomes 5.
    request.value = uint8_t(r->value);
    request.everyMessage = r->mode == 0 ? 1 : 0;
    request.receive = onMessage;
    request.owner = c;
    request.bufferSize = kMailboxBuffer;
    request.buffer = c->buffer;
    if (a->createMailbox(a->connection, &request) != 0) return 0;
    try {
        c->mailboxes.push_back(request.mailbox);
    } catch (...) {
        // A mailbox that could not be recorded would never be found by usbCloseClient, so it is
        // given back here.
        a->destroyMailbox(a->connection, request.mailbox);
        return 0;
    }
    return 1;
}

// A null address keeps the bytes stored before, zero at first; any other must have all ten bytes
// readable.
void storeFilters(UsbReceiver* r, const uint8_t* first, const uint8_t* second) {
    if (first) std::memcpy(r->first, first, sizeof r->first);
    if (second) std::memcpy(r->second, second, sizeof r->second);
}

// ---- Operations ----

wnxStatus usbConnect(int32_t, uint16_t pcPortAddr, uint32_t, int32_t, uint16_t,
                     wnxDeviceOptions* options, void** out, wnxDlaInfo* info) {
    // Done before anything can fail, so info must not be null and holds these texts even after a
    // failed connect.
    setVersionTexts(info);
    win::ModuleHandle module = win::loadLibrary("WNXUSB.DLL");
    if (!module) return wnx::kLibraryNotLoaded;
    auto* a = new (std::nothrow) UsbAdapter;
    if (!a) {
        win::freeLibrary(module);
        return wnx::kNoMemory;
    }
    // Set before the entries are bound, so that releaseAdapter can unload the library if one is
    // missing.
    a->module = module;
    if (!bindEntry(module, a->getVersion, "usbGetVersion") ||
        !bindEntry(module, a->connect, "usbConnect") ||
        !bindEntry(module, a->disconnect, "usbDisconnect") ||
        !bindEntry(module, a->send, "usbSend") ||
        !bindEntry(module, a->createMailbox, "usbCreateMailbox") ||
        !bindEntry(module, a->destroyMailbox, "usbDestroyMailbox")) {
        releaseAdapter(a);
        return wnx::kLibraryNotLoaded;
    }
    // Without a name the device name stays an empty string and is passed on like that.
    if (options && options->name) copyText(a->deviceName, options->name, sizeof a->deviceName - 1);
    copyText(info->deviceName, a->deviceName, sizeof a->deviceName - 1);
    // Only the low eight bits of the port address are used: 258 becomes 2.
    if (a->connect(uint8_t(pcPortAddr), a->deviceName, &a->connection) != 0) {
        releaseAdapter(a);
        return wnx::kInvalidComPort;
    }
    // From here on releaseAdapter also closes the connection.
    a->connected = true;
    if (a->getVersion(&a->version) != 0) {
        releaseAdapter(a);
        return wnx::kTransmitFailed;
    }
    // Ends the text within its array whatever the library wrote there.
    a->version.library[sizeof a->version.library - 1] = 0;
    fillInfo(a, info);
    *out = a;
    return 0;
}

void usbDisconnect(void* adapter) {
    releaseAdapter(static_cast<UsbAdapter*>(adapter));
}

// Answers from what was read while connecting and does not ask the device again.
wnxStatus usbGetInfo(void* adapter, wnxDlaInfo* info) {
    fillInfo(static_cast<UsbAdapter*>(adapter), info);
    setVersionTexts(info);
    return 0;
}

// No mailbox is made yet; that waits for the first filter or enable, when a receiver's filter is
// known.
wnxStatus usbOpenClient(void* adapter, void*, wnxAddressClaimCallback, uint16_t, int32_t,
                        int32_t linkProtocol, void** out) {
    if (linkProtocol != WNX_USB_11) return wnx::kInvalidLinkProtocol;
    auto* c = new (std::nothrow) UsbClient;
    if (!c) return wnx::kNoMemory;
    c->adapter = static_cast<UsbAdapter*>(adapter);
    // The event carries the client pointer, so it must be deleted before the client. An event
    // number of 0 means none could be made.
    c->completeEvent = evtCreate(onUsbSendComplete, c, kLevelAdapterReceive);
    if (!c->completeEvent) {
        delete c;
        return wnx::kNoMemory;
    }
    *out = c;
    return 0;
}

void usbCloseClient(void* client) {
    auto* c = static_cast<UsbClient*>(client);
    UsbAdapter* a = c->adapter;
    // The mailboxes go first, because the library fills this client's buffer and calls onMessage
    // with it.
    for (uint32_t mailbox : c->mailboxes) a->destroyMailbox(a->connection, mailbox);
    HalSendComplete callback = nullptr;
    void* userData = nullptr;
    // Frees the process-wide claim so other clients can send; the callback is dropped without
    // being called.
    endInFlight(c, &callback, &userData);  // a frame still in flight is forgotten
    evtDelete(c->completeEvent);
    {
        std::lock_guard lock(c->receiverMutex);
        // The receivers outlive the client. A null pointer keeps usbDestroyReceiver from using the
        // lock and list deleted here.
        for (UsbReceiver* r : c->receivers) r->client = nullptr;
    }
    delete c;
}

// The receiver starts disabled, and its filter reaches the library only through applyFilter.
wnxStatus usbCreateReceiver(void* client, void* userData, HalReceiveCallback callback,
                            int32_t filterKind, const uint8_t* first, const uint8_t* second,
                            HalCreationRecord* creation, void** out) {
    auto* c = static_cast<UsbClient*>(client);
    auto* r = new (std::nothrow) UsbReceiver;
    if (!r) return wnx::kNoMemory;
    r->client = c;
    r->callback = callback;
    r->userData = userData;
    r->kind = filterKind;
    storeFilters(r, first, second);
    if (creation) {
        // Any mode other than 1 is treated as 0 and written back, so the caller sees the mode in
        // use.
        r->mode = creation->mode == 1 ? 1 : 0;
        r->value = creation->value;
        creation->mode = r->mode;
        creation->acknowledged = 1;
    }
    // Both the list and the mutex can throw; the receiver is then freed and the failure returned
    // as a status.
    try {
        std::lock_guard lock(c->receiverMutex);
        c->receivers.push_back(r);
    } catch (...) {
        delete r;
        return wnx::kNoMemory;
    }
    *out = r;
    return 0;
}

void usbDestroyReceiver(void* receiver) {
    auto* r = static_cast<UsbReceiver*>(receiver);
    // Null once the client is closed; there is then no list to leave and no call to wait for.
    if (UsbClient* c = r->client) {
        {
            std::lock_guard lock(c->receiverMutex);
            r->enabled = 0;
            r->destroyed = true;
            c->receivers.remove(r);
        }
        // Waits with the lock released, since the walk needs it again after each callback.
        c->deliveryEnds.await(r);
    }
    delete r;
}

// The new bytes are stored in any case, but change the library's filter only if the client has no
// mailbox yet.
int16_t usbSetReceiveFilter(void* receiver, const uint8_t* first, const uint8_t* second) {
    auto* r = static_cast<UsbReceiver*>(receiver);
    storeFilters(r, first, second);
    return applyFilter(r);
}

void usbEnableReceiver(void* receiver) {
    auto* r = static_cast<UsbReceiver*>(receiver);
    // Makes the client's mailbox if there is none, before the lock is taken, so no library call is
    // made under it.
    applyFilter(r);
    std::lock_guard lock(r->client->receiverMutex);
    r->enabled = 1;
}

// Does not wait for a call under way, and the mailbox stays.
void usbDisableReceiver(void* receiver) {
    auto* r = static_cast<UsbReceiver*>(receiver);
    std::lock_guard lock(r->client->receiverMutex);
    r->enabled = 0;
}

wnxStatus usbSend(void* client, void* userData, HalSendComplete callback,
                  const uint8_t* frameAddress, const uint8_t* data, uint16_t length, uint32_t,
                  uint16_t, HalToken* pending, uint16_t* sent) {
    auto* c = static_cast<UsbClient*>(client);
    int32_t idle = 0;
    // Claims the one place in the process in a single step, so two clients cannot both pass. A
    // frame of any client gives kBusy, with sent and pending left untouched.
    if (!framesInFlight.compare_exchange_strong(idle, 1)) return wnx::kBusy;
    *sent = 0;
    *pending = reinterpret_cast<HalToken>(c);
    // The two bytes of the frame address go into separate fields, byte 1 first.
    const UsbSendRecord record{c->adapter->connection, frameAddress[1], frameAddress[0], 0, data,
                               length};
    if (const int32_t r = c->adapter->send(&record); r != 0) {
        // The claim is given back, or every later send in the process would be refused. The
        // callback is not called for a failed send.
        framesInFlight.store(0);
        return r == 1 ? wnx::kDeviceDisconnected : wnx::kTransmitFailed;
    }
    {
        // The callback must be stored before the event is signalled, because onUsbSendComplete
        // picks it up on another thread.
        std::lock_guard lock(c->sendMutex);
        c->completeCallback = callback;
        c->completeUserData = userData;
        c->inFlight = true;
    }
    evtSignal(c->completeEvent);
    return 0;
}

// The token is not needed, as a client has at most one frame in flight. The callback is dropped,
// and a completion that runs later finds none.
void usbCancelSend(void* client, HalToken) {
    HalSendComplete callback = nullptr;
    void* userData = nullptr;
    endInFlight(static_cast<UsbClient*>(client), &callback, &userData);
}

}  // namespace

// The names are the operations above; the library's entries of the same names are reached only
// through the adapter's pointers. The null slots are the address and the capabilities.
const HalOps kUsbAdapterRow{usbConnect,
                            usbDisconnect,
                            usbGetInfo,
                            usbOpenClient,
                            usbCloseClient,
                            nullptr,
                            nullptr,
                            usbCreateReceiver,
                            usbDestroyReceiver,
                            usbSetReceiveFilter,
                            usbEnableReceiver,
                            usbDisableReceiver,
                            usbSend,
                            usbCancelSend};

}  // namespace datalink
