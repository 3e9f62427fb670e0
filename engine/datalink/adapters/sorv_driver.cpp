// Row 10: a J1708 network through the asynchronous network library ("Sorv32.dll", its folder
// named by RP121032.ini [SorvSetup] MonitorDirectory). A client's first receiver arms a read
// with the client's buffer; the library's thread completes it and the driver delivers and
// re-arms until the adapter is disconnected. A send lends the one send buffer of the type and
// completes through the library's thread.
//
// Completions find their client by looking the buffer up in the driver's own table, so a
// completion for a client that is gone delivers nothing. One re-entrant lock, process-wide like
// the send buffer it guards, covers every operation and both completions (the receive callback
// may send). Library answers r fail as -2 - r, and as 22 when that is no status (1-237).
//
// Lock order: the mailbox's lock, then the link client's, then this driver's lock. Receivers are
// called with the driver's lock released and each call counted; destroying a receiver waits,
// without the lock, until its calls are over.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "adapters/driver_parts.h"
#include "adapters/hal.h"
#include "adapters/outside_entry.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/os_thread.h"
#include "link/link_stack.h"
#include "sorv32/sorv32.h"
#include "win/ini_file.h"
#include "win/library.h"

namespace datalink {
namespace {

constexpr int16_t kBufferSize = 256;
constexpr int16_t kStopCommand = 0x1006;
constexpr uint16_t kLongest = 254;

using Completion = SorvCompletion;
using SorvClientConnectFn = decltype(&SORV_ClientConnect);
using SorvClientFn = decltype(&SORV_ClientDisconnect);
using SorvSendCommandFn = decltype(&SORV_SendCommand);
using TransferFn = decltype(&SORV_SendMessage);

struct SorvAdapter {
    win::ModuleHandle module = nullptr;
    uint16_t irq = 0;
    int32_t pcBaud = 0;
    uint16_t pcPortAddr = 0;
    uint32_t pcMemAddr = 0;
    int16_t clientId = 0;
    SorvClientConnectFn clientConnect = nullptr;
    SorvClientFn clientDisconnect = nullptr;
    SorvClientFn requestNodes = nullptr;
    SorvSendCommandFn sendCommand = nullptr;
    TransferFn sendMessage = nullptr;
    TransferFn readMessage = nullptr;
};

struct SorvClient;

struct SorvReceiver {
    uint16_t enabled = 0;
    SorvClient* client = nullptr;
    HalReceiveCallback callback = nullptr;
    void* userData = nullptr;
    // Under the lock: unlisted, its calls under way ending.
    bool destroyed = false;
    std::atomic<uint32_t> delivering{0};
};

struct SorvClient {
    int16_t id = 0;  // the library's identifier of this client
    uint16_t channel = 0;
    int32_t dlaBaud = 0;
    int32_t linkProtocol = 0;
    uint16_t completeEvent = 0;
    std::list<SorvReceiver*> receivers;
    DeliveryEnds deliveryEnds;
    uint8_t buffer[kBufferSize] = {};
    HalSendComplete completeCallback = nullptr;
    void* completeUserData = nullptr;
    SorvAdapter* adapter = nullptr;
    uint32_t delivering = 0;  // read completions delivering to this client
    bool readArmed = false;   // a read into the buffer is with the library
};

// What every adapter of the type shares.
struct SorvShared {
    std::recursive_mutex lock;
    bool stopReading = true;
    uint8_t sendBuffer[kBufferSize] = {};
    SorvClient* sender = nullptr;  // the client whose send is pending, none when free
    std::map<const uint8_t*, SorvClient*> readers;  // receive buffer -> its client
};

SorvShared& sorvShared() {
    static SorvShared s;
    return s;
}

wnxStatus mapSorv(int32_t r) {
    const int32_t status = -2 - r;
    return status >= 1 && status <= 237 ? wnxStatus(status) : wnxStatus(22);
}

void onReadComplete(int32_t count, uint8_t* buffer);

// Under the lock. One read at a time: the buffer is the read's, so a second one would be filled
// while the first one's message is still being copied out.
int16_t armReadLocked(SorvClient* client) {
    if (client->readArmed) return 0;
    const int16_t r = client->adapter->readMessage(client->id, client->buffer, kBufferSize, 0, 0,
                                                   onReadComplete);
    client->readArmed = r >= 0;
    return r;
}

// Receivers are called with the lock released (their link takes its own lock, which it may hold
// while it reaches the driver); destroying one waits for its calls under way.
void deliver(std::unique_lock<std::recursive_mutex>& lock, SorvClient* client,
             const uint8_t* frameAddress, const uint8_t* data, uint16_t length) {
    HeldMutex held(lock);
    deliverUnheld(held, client->receivers, client->deliveryEnds, [&](SorvReceiver* r) {
        r->callback(r->userData, 0, 0, frameAddress, data, length);
    });
}

void onReadComplete(int32_t count, uint8_t* buffer) {
    SorvShared& s = sorvShared();
    std::unique_lock lock(s.lock);
    auto it = s.readers.find(buffer);
    if (it == s.readers.end()) return;
    SorvClient* client = it->second;
    client->readArmed = false;
    // MID, data, checksum: a message needs the first two (the checksum is not checked).
    if (count >= 2 && count <= kBufferSize) {
        uint8_t message[kBufferSize];
        std::memcpy(message, buffer, size_t(count));
        // A whole frame address, as every receiver copies or compares all of it.
        uint8_t frameAddress[kFrameAddressSize] = {};
        frameAddress[1] = message[0];
        ++client->delivering;
        deliver(lock, client, frameAddress, message + 1, uint16_t(count - 2));
        --client->delivering;
        if (!s.readers.contains(buffer)) return;  // being closed: no further read
    }
    if (!s.stopReading) armReadLocked(client);
}

void onSendComplete(int32_t, uint8_t* buffer) {
    SorvShared& s = sorvShared();
    std::lock_guard lock(s.lock);
    if (buffer != s.sendBuffer || !s.sender) return;
    SorvClient* client = std::exchange(s.sender, nullptr);
    evtSignal(client->completeEvent);
}

void onSorvCompleteEvent(void* userData, uint16_t) {
    auto* client = static_cast<SorvClient*>(userData);
    std::lock_guard lock(sorvShared().lock);
    if (client->completeCallback) client->completeCallback(client->completeUserData, 0);
}

void fillInfo(wnxDlaInfo* info) {
    std::strcpy(info->driverId, "VORKE");
    std::strcpy(info->firmwareId, "1.0");
    info->hardwareId[0] = 0;
    std::strcpy(info->versionText1, "VORKE");
    info->versionText2[0] = 0;
    std::strcpy(info->versionText3, "1");
}

// ---- Operations ----

wnxStatus sorvConnect(int32_t, uint16_t pcPortAddr, uint32_t pcMemAddr, int32_t pcBaud,
                      uint16_t irq, wnxDeviceOptions*, void** out, wnxDlaInfo* info) {
    SorvShared& s = sorvShared();
    std::lock_guard lock(s.lock);
    s.stopReading = true;
    char folder[101] = {};
    win::getPrivateProfileString("SorvSetup", "MonitorDirectory", "", folder, sizeof folder,
                                 "RP121032.ini");
    // The loader takes libraries from its own search path only; the folder part is dropped.
    win::ModuleHandle module = win::loadLibrary(std::string(folder) + "\\SORV32.dll");
    if (!module) module = win::loadLibrary("Sorv32.dll");
    if (!module) return wnx::kLibraryNotLoaded;
    auto* a = new (std::nothrow) SorvAdapter;
    if (!a) {
        win::freeLibrary(module);
        osSleep(5000);
        return wnx::kNoMemory;
    }
    a->module = module;
    if (!(bindEntry(module, a->clientConnect, "SORV_ClientConnect") &&
          bindEntry(module, a->clientDisconnect, "SORV_ClientDisconnect") &&
          bindEntry(module, a->requestNodes, "SORV_RequestNodes") &&
          bindEntry(module, a->sendCommand, "SORV_SendCommand") &&
          bindEntry(module, a->sendMessage, "SORV_SendMessage") &&
          bindEntry(module, a->readMessage, "SORV_ReadMessage"))) {
        win::freeLibrary(module);
        delete a;
        return wnx::kLibraryNotLoaded;
    }
    a->irq = irq;
    a->pcBaud = pcBaud;
    a->pcPortAddr = pcPortAddr;
    a->pcMemAddr = pcMemAddr;
    if (info) fillInfo(info);
    *out = a;
    return 0;
}

void sorvDisconnect(void* adapter) {
    auto* a = static_cast<SorvAdapter*>(adapter);
    {
        SorvShared& s = sorvShared();
        std::lock_guard lock(s.lock);
        s.stopReading = true;
        a->sendCommand(kStopCommand, a->clientId, 0, 0);
    }
    osSleep(2000);  // the library's last completions run out before it goes
    win::freeLibrary(a->module);
    delete a;
}

wnxStatus sorvGetInfo(void*, wnxDlaInfo* info) {
    fillInfo(info);
    return 0;
}

wnxStatus sorvOpenClient(void* adapter, void*, wnxAddressClaimCallback, uint16_t channel,
                         int32_t dlaBaud, int32_t linkProtocol, void** out) {
    auto* a = static_cast<SorvAdapter*>(adapter);
    SorvShared& s = sorvShared();
    std::lock_guard lock(s.lock);
    const int16_t id = a->clientConnect(int16_t(channel), 0, kBufferSize, kBufferSize, 0);
    if (id < 1 || id > 127) return mapSorv(id);
    a->clientId = id;
    auto* c = new (std::nothrow) SorvClient;
    if (!c) return wnx::kNoMemory;
    c->id = id;
    c->channel = channel;
    c->dlaBaud = dlaBaud;
    c->linkProtocol = linkProtocol;
    c->adapter = a;
    c->completeEvent = evtCreate(onSorvCompleteEvent, c, kLevelAdapterReceive);
    if (!c->completeEvent) {
        delete c;
        return wnx::kNoMemory;
    }
    s.readers[c->buffer] = c;
    *out = c;
    return 0;
}

void sorvCloseClient(void* client) {
    auto* c = static_cast<SorvClient*>(client);
    SorvShared& s = sorvShared();
    std::unique_lock lock(s.lock);
    s.readers.erase(c->buffer);
    // A delivery that runs with the lock released ends before the client goes.
    while (c->delivering > 0) {
        lock.unlock();
        osSleep(1);
        lock.lock();
    }
    c->adapter->clientDisconnect(c->id);
    if (s.sender == c) s.sender = nullptr;
    // The service runs the completion event under the event channels and the event takes this
    // lock: deleting the event while holding it would leave each waiting on the other.
    lock.unlock();
    evtDelete(c->completeEvent);
    lock.lock();
    for (SorvReceiver* r : c->receivers) delete r;
    lock.unlock();
    delete c;
}

void sorvGetCapabilities(void*, halCapabilities* capabilities) {
    capabilities->linkOption = 1;
    capabilities->adapterTxTransport = 1;
    capabilities->adapterRxTransport = 1;
}

wnxStatus sorvCreateReceiver(void* client, void* userData, HalReceiveCallback callback, int32_t,
                             const uint8_t*, const uint8_t*, HalCreationRecord* creation,
                             void** out) {
    auto* c = static_cast<SorvClient*>(client);
    SorvShared& s = sorvShared();
    std::lock_guard lock(s.lock);
    auto* r = new (std::nothrow) SorvReceiver{0, c, callback, userData};
    if (!r) return wnx::kNoMemory;
    c->receivers.push_back(r);
    if (c->receivers.size() == 1) {
        s.stopReading = false;
        if (const int16_t armed = armReadLocked(c); armed < 0) {
            c->receivers.pop_back();
            delete r;
            return mapSorv(armed);
        }
    }
    if (creation) {
        creation->mode = 2;
        creation->acknowledged = 1;
    }
    *out = r;
    return 0;
}

void sorvDestroyReceiver(void* receiver) {
    auto* r = static_cast<SorvReceiver*>(receiver);
    {
        std::lock_guard lock(sorvShared().lock);
        auto& list = r->client->receivers;
        if (std::find(list.begin(), list.end(), r) == list.end()) return;
        r->enabled = 0;
        r->destroyed = true;
        list.remove(r);
    }
    r->client->deliveryEnds.await(r);
    delete r;
}

int16_t sorvSetReceiveFilter(void*, const uint8_t*, const uint8_t*) {
    return 1;
}

void sorvEnableReceiver(void* receiver) {
    std::lock_guard lock(sorvShared().lock);
    static_cast<SorvReceiver*>(receiver)->enabled = 1;
}

void sorvDisableReceiver(void* receiver) {
    std::lock_guard lock(sorvShared().lock);
    static_cast<SorvReceiver*>(receiver)->enabled = 0;
}

wnxStatus sorvSend(void* client, void* userData, HalSendComplete callback,
                   const uint8_t* frameAddress, const uint8_t* data, uint16_t length, uint32_t,
                   uint16_t, HalToken* pending, uint16_t* sent) {
    auto* c = static_cast<SorvClient*>(client);
    SorvShared& s = sorvShared();
    std::lock_guard lock(s.lock);
    *pending = reinterpret_cast<HalToken>(c);
    *sent = 0;
    if (length >= kLongest) return 0;
    // One send buffer for the type: a send waits while another's is in the library.
    if (s.sender) return wnx::kBusy;
    uint8_t sum = frameAddress[1];
    s.sendBuffer[0] = frameAddress[1];
    for (uint16_t i = 0; i < length; ++i) {
        s.sendBuffer[1 + i] = data[i];
        sum = uint8_t(sum + data[i]);
    }
    s.sendBuffer[1 + length] = uint8_t(-sum);
    s.sender = c;
    c->completeCallback = callback;
    c->completeUserData = userData;
    const int16_t r =
        c->adapter->sendMessage(c->id, s.sendBuffer, int16_t(length + 2), 0, 0, onSendComplete);
    if (r < 0) {
        s.sender = nullptr;
        return mapSorv(r);
    }
    return wnxStatus(r);
}

}  // namespace

const HalOps kSorvAdapterRow{sorvConnect,
                             sorvDisconnect,
                             sorvGetInfo,
                             sorvOpenClient,
                             sorvCloseClient,
                             nullptr,
                             sorvGetCapabilities,
                             sorvCreateReceiver,
                             sorvDestroyReceiver,
                             sorvSetReceiveFilter,
                             sorvEnableReceiver,
                             sorvDisableReceiver,
                             sorvSend,
                             nullptr};

void buildSorvShared() {
    sorvShared();
}

}  // namespace datalink
