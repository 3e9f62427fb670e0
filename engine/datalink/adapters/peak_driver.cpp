// Row 13: a J1939 link on a PEAK CAN interface through the PEAK client/net library
// ("CanApi2.dll"). The driver is one PEAK client connected to a named net (made on the first
// hardware that answers when it does not exist yet), registered for every 29-bit identifier,
// and passes raw frames: the library's J1939 stack segments, claims and filters. One reader per
// adapter drains the PEAK queue, at most 33 frames per wake, and hands every extended frame to
// every enabled receiver of every client.
//
// The Wnx build binds fifteen entry points, keeps stale clients, always takes the version text
// from offset 10, reports "unknown" hardware and firmware, and does not reset on bus-off.
//
// Receivers are reference counted so that one destroyed during its callback is freed after it;
// callbacks run with no driver lock held.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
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
#include "base/clock.h"
#include "canapi2/canapi2.h"
#include "datalink/wnx_status.h"
#include "kernel/library.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "win/debug_output.h"
#include "win/handle.h"
#include "win/library.h"
#include "win/sync.h"

namespace datalink {
namespace {

// Type of a frame with a 29-bit identifier. Sends carry it, and the reader drops frames of another
// type.
constexpr uint8_t kExtended = 2;
constexpr uint32_t kReadsPerWake = 33;
constexpr size_t kNetNameLimit = 31;
constexpr uint16_t kRate250 = 0x011C;
constexpr uint16_t kRate500 = 0x403A;
constexpr uint16_t kRate1000 = 0x0014;
// Answer of addSlot and findSlot when there is no slot, and the value a receiver holds until it
// has been entered in a table.
constexpr uint16_t kNoSlot = 0xFFFE;
constexpr uint16_t kFromTop = 0xFFFD;

using RegisterClientFn = decltype(&CAN_RegisterClient);
using ClientFn = decltype(&CAN_RemoveClient);
using ConnectToNetFn = decltype(&CAN_ConnectToNet);
using DisconnectFromNetFn = decltype(&CAN_DisconnectFromNet);
using SetParamFn = decltype(&CAN_SetClientParam);
using GetParamFn = decltype(&CAN_GetHwParam);
using ReadFn = decltype(&CAN_Read);
using WriteFn = decltype(&CAN_Write);
using VersionInfoFn = decltype(&CAN_VersionInfo);
using RegisterMsgFn = decltype(&CAN_RegisterMsg);
using SystemTimeFn = decltype(&CAN_GetSystemTime);
using DriverParamFn = decltype(&CAN_GetDriverParam);
using RegisterNetFn = decltype(&CAN_RegisterNet);

// Entry points stay null until bindEntries fills them. In the Wnx build setHwParam,
// getDriverParam, getClientParam, resetHardware and status remain null, so code that calls them
// must be kept out of that build or test first.
struct PeakEntries {
    ConnectToNetFn connectToNet = nullptr;
    DisconnectFromNetFn disconnectFromNet = nullptr;
    RegisterClientFn registerClient = nullptr;
    ClientFn removeClient = nullptr;
    ClientFn resetClient = nullptr;
    SetParamFn setClientParam = nullptr;
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    VersionInfoFn versionInfo = nullptr;
    RegisterMsgFn registerMsg = nullptr;
    SystemTimeFn getSystemTime = nullptr;
    GetParamFn getHwParam = nullptr;
    SetParamFn setHwParam = nullptr;
    GetParamFn getNetParam = nullptr;
    DriverParamFn getDriverParam = nullptr;
    GetParamFn getClientParam = nullptr;
    RegisterNetFn registerNet = nullptr;
    ClientFn removeNet = nullptr;
    ClientFn resetHardware = nullptr;
    ClientFn status = nullptr;
};

struct PeakClient;

// The creator holds one reference, the table slot another, and a dispatch in progress a third. If
// the receiver is destroyed inside its callback, the count goes from 3 to 2 when the slot is
// emptied and to 1 when the creator lets go; the dispatch then drops the last one and frees it.
struct PeakReceiver {
    // Atomic because enabling and disabling write it while the reader thread tests it without a
    // lock.
    std::atomic<uint16_t> enabled{0};
    std::atomic<int32_t> references{1};
    void* userData = nullptr;
    HalReceiveCallback callback = nullptr;
    PeakClient* client = nullptr;
    uint16_t slot = kNoSlot;
};

void addReference(PeakReceiver* r) {
    r->references.fetch_add(1);
}
void release(PeakReceiver* r) {
    // fetch_sub gives the count before the subtraction, so 1 means this was the last reference.
    if (r->references.fetch_sub(1) == 1) delete r;
}

// The receiver slots of one client: a growable array under its own lock; entries taken out
// carry a reference of their own.
class PeakClientTable {
  public:
    uint16_t addSlot(PeakReceiver* receiver) {
        std::lock_guard lock(mutex_);
        // Emptied slots are reused before the array grows: with slots A, null, C the new receiver
        // gets number 1.
        auto it = std::find(slots_.begin(), slots_.end(), nullptr);
        if (it == slots_.end()) {
            if (slots_.size() >= kNoSlot) return kNoSlot;
            it = slots_.insert(slots_.end(), nullptr);
        }
        // The table's own reference, taken under the lock before the pointer can be seen by
        // getSlot.
        addReference(receiver);
        *it = receiver;
        return uint16_t(it - slots_.begin());
    }
    void removeSlot(uint16_t slot) {
        PeakReceiver* r = nullptr;
        {
            std::lock_guard lock(mutex_);
            // The slot is emptied but the array never shrinks, so the numbers of the other
            // receivers stay valid. A number must be removed only once, since by the second time
            // it may belong to a newer receiver.
            if (slot < slots_.size()) r = std::exchange(slots_[slot], nullptr);
        }
        // Done outside the lock, as this may delete the receiver.
        if (r) release(r);
    }
    PeakReceiver* getSlot(uint16_t slot) {
        std::lock_guard lock(mutex_);
        if (slot >= slots_.size() || !slots_[slot]) return nullptr;
        // Taken while the lock still keeps removeSlot out; otherwise the receiver could be freed
        // between reading the pointer and counting the reference. The caller must release it.
        addReference(slots_[slot]);
        return slots_[slot];
    }
    // From the top: kFromTop gives the highest slot, a slot n gives n - 1, kNoSlot none further.
    uint16_t findSlot(uint16_t slot) {
        std::lock_guard lock(mutex_);
        // The walk goes by number and does not look at the contents, so the caller has to skip
        // emptied slots. With three slots it yields 2, 1, 0 and then kNoSlot; a slot appended
        // during the walk is not visited.
        if (slot == kFromTop) return slots_.empty() ? kNoSlot : uint16_t(slots_.size() - 1);
        return slot == 0 || slot == kNoSlot ? kNoSlot : uint16_t(slot - 1);
    }

  private:
    std::mutex mutex_;
    std::vector<PeakReceiver*> slots_;
};

struct PeakAdapter;

// The lock serialises creating and destroying receivers, while the table has a mutex of its own,
// so the reader can walk the slots without taking the client's lock.
struct PeakClient {
    PeakAdapter* adapter = nullptr;
    LockObject* lock = nullptr;
    PeakClientTable table;
};

// All clients opened on one adapter share a single PEAK client, net and event. They differ only in
// their receiver tables, so each of them sees the same traffic.
struct PeakAdapter {
    char driverId[10] = {};
    char hardwareId[10] = {};
    char firmwareId[10] = {};
    win::ModuleHandle module = nullptr;
    win::Handle receiveEvent = 0;
    // The same event as the handle above: the handle is given to the PEAK library, the object is
    // what the reader waits on.
    std::shared_ptr<win::Event> receiveEventObject;
    WorkerThread* reader = nullptr;
    LockObject* lock = nullptr;
    std::list<PeakClient*> clients;  // under lock
    int32_t dlaBaud = 0;
    std::string netName;
    // The net's number, first chosen by registerWithNet and written again by connectToNet.
    uint8_t net = 0;
    uint8_t client = 0;
    uint8_t hardware = 0;
    uint16_t hasDriverParam = 0;
    PeakEntries api;
};

// Only exact PEAK answers have a status of their own; combinations are unknown errors.
wnxStatus mapPeak(uint32_t answer) {
    switch (answer) {
        case 0x0000:
            return 0;
        case 0x0001:
            return 219;
        case 0x0002:
            return 220;
        case 0x0004:
            return 221;
        case 0x0008:
            return 222;
        case 0x0010:
            return 223;
        case 0x0020:
            return 224;
        case 0x0040:
            return 225;
        case 0x0080:
            return 226;
        case 0x0100:
            return 227;
        case 0x0200:
            return 228;
        case 0x0400:
            return 229;
        case 0x0800:
            return 230;
        case 0x1400:
            return 231;
        case 0x1800:
            return 232;
        case 0x1C00:
            return 233;
        case 0x4000:
            return 234;
        case 0x8000:
            return 235;
        case 0x2000:
            return 236;
        // Two conditions reported together land here: 0x0003 gives 237, not 219 or 220.
        default:
            return 237;
    }
}

bool bindEntries(PeakAdapter* a) {
    PeakEntries& e = a->api;
    win::ModuleHandle m = a->module;
    // The chain stops at the first name the library lacks, leaving the later pointers null; the
    // connect then fails.
    bool ok = bindEntry(m, e.connectToNet, "CAN_ConnectToNet") &&
              bindEntry(m, e.disconnectFromNet, "CAN_DisconnectFromNet") &&
              bindEntry(m, e.registerClient, "CAN_RegisterClient") &&
              bindEntry(m, e.removeClient, "CAN_RemoveClient") &&
              bindEntry(m, e.resetClient, "CAN_ResetClient") &&
              bindEntry(m, e.setClientParam, "CAN_SetClientParam") &&
              bindEntry(m, e.read, "CAN_Read") && bindEntry(m, e.write, "CAN_Write") &&
              bindEntry(m, e.versionInfo, "CAN_VersionInfo") &&
              bindEntry(m, e.registerMsg, "CAN_RegisterMsg") &&
              bindEntry(m, e.getSystemTime, "CAN_GetSystemTime") &&
              bindEntry(m, e.getHwParam, "CAN_GetHwParam") &&
              bindEntry(m, e.getNetParam, "CAN_GetNetParam") &&
              bindEntry(m, e.registerNet, "CAN_RegisterNet") &&
              bindEntry(m, e.removeNet, "CAN_RemoveNet");
    if (!ok || wnxBuild()) return ok;
    ok = bindEntry(m, e.setHwParam, "CAN_SetHwParam") &&
         bindEntry(m, e.getClientParam, "CAN_GetClientParam");
    // These three are optional and their results are ignored. The stale-client sweep depends on
    // hasDriverParam, and the hardware reset tests its own pointer.
    bindEntry(m, e.getDriverParam, "CAN_GetDriverParam");
    bindEntry(m, e.resetHardware, "CAN_ResetHardware");
    bindEntry(m, e.status, "CAN_Status");
    a->hasDriverParam = e.getDriverParam ? 1 : 0;
    return ok;
}

// Registers a client, finds or makes the net, connects to it and subscribes to frames. On failure
// it has already removed its client, so the caller releases from stage 1, which does not touch the
// PEAK client again.
wnxStatus registerWithNet(PeakAdapter* a) {
    PeakEntries& e = a->api;
    if (a->hasDriverParam) {
        // Clients left behind by processes that ended without removing theirs.
        uint32_t n = 0;
        if (e.getDriverParam(24, &n, sizeof n) == 0) {
            for (uint8_t c = 1; c <= 32; ++c) {
                uint32_t v = 0;
                if (e.getClientParam(c, 12, &v, sizeof v) == 0 && n - 1 <= v) e.removeClient(c);
            }
        }
    }
    const base::CalendarTime now = base::localTime();
    char clientName[16];
    // Named after the time of day: 14:05:09 gives WNX140509. The remainders keep each part at two
    // digits, so the name fits the buffer.
    std::snprintf(clientName, sizeof clientName, "WNX%02d%02d%02d", now.hour % 100,
                  now.minute % 100, now.second % 100);
    if (uint32_t r = e.registerClient(clientName, 0, &a->client); r != 0) return mapPeak(r);

    uint8_t found = 0, free = 0;
    // Looks through net numbers 1 to 32 for the wanted name and remembers the first number whose
    // name cannot be read, which becomes the new net's number if the search fails.
    for (uint8_t n = 1; n <= 32 && !found; ++n) {
        char name[21] = {};
        if (e.getNetParam(n, 3, name, 20) != 0) {
            if (!free) free = n;
            continue;
        }
        if (std::strncmp(name, a->netName.c_str(), a->netName.size()) == 0) found = n;
    }
    uint32_t r = 0;
    if (found) {
        a->net = found;
        // An existing net already has its hardware, which is read here because setBitRate needs it
        // to register the net again.
        r = e.getNetParam(found, 19, &a->hardware, 1);
    } else {
        a->net = free;
        a->hardware = 0;
        // Takes the first hardware that answers. If none does, r keeps the error of the last
        // probe, and the steps below are skipped up to the clean-up.
        for (uint8_t h = 1; h <= 16; ++h) {
            uint8_t probe[4] = {};
            r = e.getHwParam(h, 3, probe, sizeof probe);
            if (r == 0) {
                a->hardware = h;
                break;
            }
        }
        // Starts at the code in kRate250; setBitRate replaces the net when a client asks for
        // another rate.
        if (r == 0) r = e.registerNet(a->net, a->netName.c_str(), a->hardware, kRate250);
    }
    if (r == 0) r = e.connectToNet(a->client, a->netName.c_str(), &a->net);
    if (r == 0) {
        // The range runs from 0 to 0x1FFFFFFF, the largest value of 29 bits.
        const CanApiMessage from{0, kExtended, 0, {}}, to{0x1FFFFFFF, kExtended, 0, {}};
        r = e.registerMsg(a->client, a->net, &from, &to);
    }
    if (r != 0) {
        e.removeClient(a->client);
        return mapPeak(r);
    }
    return 0;
}

void fillInfo(const PeakAdapter* a, wnxDlaInfo* info) {
    // The caller of connect or of the information query may pass no record.
    if (!info) return;
    copyText(info->driverId, a->driverId, 9);
    copyText(info->firmwareId, a->firmwareId, 9);
    copyText(info->hardwareId, a->hardwareId, 9);
    copyText(info->versionText1, "2");
    copyText(info->versionText2, "2");
    copyText(info->versionText3, "2");
}

void dispatchFrame(PeakAdapter* a, const CanApiMessage& m, uint32_t time) {
    ChannelLock adapterLock(kChannelObject, a->lock);
    // Works on a copy so that the adapter lock is free again before the first callback; a callback
    // that opens a client needs that lock.
    std::vector<PeakClient*> clients(a->clients.begin(), a->clients.end());
    adapterLock.release();
    for (PeakClient* c : clients) {
        for (uint16_t slot = c->table.findSlot(kFromTop); slot != kNoSlot;
             slot = c->table.findSlot(slot)) {
            PeakReceiver* r = c->table.getSlot(slot);
            // The slot was emptied earlier or since findSlot named it.
            if (!r) continue;
            bool thrown = false;
            // Tested once for each frame, just before the call; disabling does not wait for a
            // callback that is already running.
            if (r->enabled.load()) {
                try {
                    // The address is the identifier's bytes as they lie in memory, the same layout
                    // peakSend copies back. The length is capped at 8, so a frame that claims 12
                    // bytes is passed on as 8.
                    r->callback(r->userData, 0, time, reinterpret_cast<const uint8_t*>(&m.id),
                                m.data, std::min<uint16_t>(m.length, 8));
                } catch (...) {
                    thrown = true;
                }
            }
            // Reached also after an exception, so the reference from getSlot is not lost. An
            // exception ends delivery of this frame, and the remaining receivers do not get it.
            release(r);
            if (thrown) return;
        }
    }
}

uint16_t readerBody(void* argument) {
    auto* a = static_cast<PeakAdapter*>(argument);
    win::Waitable* objects[] = {a->receiveEventObject.get()};
    if (osWaitObjects(objects, win::INFINITE) != win::WAIT_OBJECT_0) return 1;
    // The bound lets the thread body return regularly even under constant traffic. Frames that are
    // skipped below count towards it as well.
    for (uint32_t i = 0; i < kReadsPerWake; ++i) {
        CanApiMessage m{};
        uint8_t net = 0;
        CanApiTime time{};
        const uint32_t r = a->api.read(a->client, &m, &net, &time);
        // Tested as a bit, since the answer may carry other conditions too. Another error only
        // skips this pass, and reading goes on.
        if (r & kCanApiQueueEmpty) break;
        if (r != 0 || m.type != kExtended) continue;
        // Clients lock the list only briefly; the list itself may change between frames.
        dispatchFrame(a, m, time.millis);
    }
    return 1;
}

void releaseAdapter(PeakAdapter* a, int stage) {
    // Stages: 4 reader running, 3 event set, 2 registered, 1 library bound, 0 record only.
    if (stage >= 4) {
        // The reader goes first because it uses the event, the PEAK client and the adapter lock,
        // all of which are released below.
        osRequestThreadStop(a->reader);
        osStopThread(a->reader);
    }
    if (stage >= 3) win::closeHandle(a->receiveEvent);
    if (stage >= 2) {
        a->api.disconnectFromNet(a->client, a->net);
        a->api.removeClient(a->client);
    }
    // Lock and module are tested instead of staged, as the earliest failures of peakConnect arrive
    // with the lock still null.
    if (a->lock) osDestroyLock(a->lock);
    if (a->module) win::freeLibrary(a->module);
    delete a;
}

// ---- Operations ----

wnxStatus peakConnect(int32_t, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions* options,
                      void** out, wnxDlaInfo* info) {
    // Each step that succeeds raises the stage handed to releaseAdapter, so a failure undoes just
    // what has been done. A new step needs its place in that order.
    win::ModuleHandle module = win::loadLibrary("CanApi2.dll");
    if (!module) return wnx::kLibraryNotLoaded;
    auto* a = new (std::nothrow) PeakAdapter;
    if (!a) {
        win::freeLibrary(module);
        return wnx::kNoMemory;
    }
    a->module = module;
    if (osCreateLock(&a->lock) != kLockTaken) {
        // Keeps releaseAdapter from destroying a lock that was not created.
        a->lock = nullptr;
        releaseAdapter(a, 0);
        return wnx::kNoMemory;
    }
    if (!bindEntries(a)) {
        releaseAdapter(a, 0);
        return wnx::kLibraryNotLoaded;
    }
    const char* name = options ? options->name : nullptr;
    // The net is chosen by name alone, so a missing or empty name fails the connect. 31 characters
    // are accepted, 32 are not.
    if (!name || !*name || std::strlen(name) > kNetNameLimit) {
        releaseAdapter(a, 0);
        return wnx::kInvalidName;
    }
    a->netName = name;
    if (wnxStatus r = registerWithNet(a); r != 0) {
        releaseAdapter(a, 1);
        return r;
    }
    copyText(a->hardwareId, "unknown");
    char version[256] = {};
    if (a->api.versionInfo(version) != 0) {
        releaseAdapter(a, 2);
        return wnx::kUnknownDevice;
    }
    size_t offset = 11;
    if (wnxBuild() || std::strncmp(version, "PEAKCAN", 7) == 0)
        offset = 10;
    else if (std::strncmp(version, "PCAN_USB", 8) == 0)
        offset = 9;
    // The offset is held within the text: a version of five characters gives offset 5 and an empty
    // driver id instead of a read past the end.
    copyText(a->driverId, version + std::min(offset, std::strlen(version)), 9);
    uint16_t major = 0, minor = 0;
    if (wnxBuild()) {
        copyText(a->firmwareId, "unknown");
    } else if (a->api.getHwParam(a->hardware, 59, &major, 2) == 0 &&
               a->api.getHwParam(a->hardware, 60, &minor, 2) == 0) {
        char text[16];
        // Major 4 and minor 2 give "4.2". If either number cannot be read, the driver id stands in
        // for the firmware.
        std::snprintf(text, sizeof text, "%d.%d", major, minor);
        copyText(a->firmwareId, text);
    } else {
        copyText(a->firmwareId, a->driverId);
    }
    fillInfo(a, info);
    a->receiveEvent = win::createEvent(false, false);
    a->receiveEventObject = win::handleObjectAs<win::Event>(a->receiveEvent);
    if (!a->receiveEventObject) {
        releaseAdapter(a, 2);
        return wnx::kNoMemory;
    }
    uint32_t r = a->api.setClientParam(a->client, 26, a->receiveEvent);
    if (r == 0) r = a->api.setClientParam(a->client, 27, 0);
    if (r != 0) {
        releaseAdapter(a, 3);
        return mapPeak(r);
    }
    // Started last, because the reader may run at once and needs the client, the event and the
    // lock in place. On failure stage 3 leaves out stopping a thread that does not exist.
    if (int16_t t = osCreateThread(kNoInterval, readerBody, a, &a->reader, 0); t != 0) {
        releaseAdapter(a, 3);
        return t;
    }
    *out = a;
    return 0;
}

// Clients must be closed before this: closing one takes the adapter's lock, which is destroyed
// here.
void peakDisconnect(void* adapter) {
    releaseAdapter(static_cast<PeakAdapter*>(adapter), 4);
}

wnxStatus peakGetInfo(void* adapter, wnxDlaInfo* info) {
    fillInfo(static_cast<PeakAdapter*>(adapter), info);
    return 0;
}

// The rate belongs to the net and not to a client, so the client opened last sets it for the whole
// adapter.
wnxStatus setBitRate(PeakAdapter* a) {
    const uint16_t code = a->dlaBaud == 6 ? kRate500 : a->dlaBaud == 7 ? kRate1000 : kRate250;
    uint16_t current = 0;
    // Nothing is done when the net already runs at the wanted code, or when its current code
    // cannot be read.
    if (a->api.getNetParam(a->net, 7, &current, sizeof current) != 0 || current == code) return 0;
    // The rate is given when a net is registered, so the net is left, removed, registered again
    // under the same number and name, and joined again.
    a->api.disconnectFromNet(a->client, a->net);
    a->api.removeNet(a->net);
    uint32_t r = a->api.registerNet(a->net, a->netName.c_str(), a->hardware, code);
    if (r == 0) r = a->api.connectToNet(a->client, a->netName.c_str(), &a->net);
    return mapPeak(r);
}

wnxStatus peakOpenClient(void* adapter, void*, wnxAddressClaimCallback, uint16_t, int32_t dlaBaud,
                         int32_t linkProtocol, void** out) {
    auto* a = static_cast<PeakAdapter*>(adapter);
    // Protocol and baud are checked before anything changes, so a refused call leaves the net as
    // it was. Baud 5 selects kRate250 and 6 selects kRate500.
    if (linkProtocol != WNX_J1939_11) return wnx::kInvalidLinkProtocol;
    if (dlaBaud != 5 && dlaBaud != 6) return wnx::kInvalidBaud;
    a->dlaBaud = dlaBaud;
    // Comes before the client is allocated, so a failing rate change leaves no client behind.
    if (wnxStatus r = setBitRate(a); r != 0) return r;
    auto* c = new (std::nothrow) PeakClient;
    if (!c) return wnx::kNoMemory;
    c->adapter = a;
    if (osCreateLock(&c->lock) != kLockTaken) {
        delete c;
        return wnx::kThreadDied;
    }
    // From here on the reader's next copy of the list includes this client.
    ChannelLock lock(kChannelObject, a->lock);
    a->clients.push_back(c);
    *out = c;
    return 0;
}

// The client's receivers must be destroyed first: peakDestroyReceiver reaches the lock and the
// table through the client, and the table does not release references it still holds.
void peakCloseClient(void* client) {
    auto* c = static_cast<PeakClient*>(client);
    {
        ChannelLock lock(kChannelObject, c->adapter->lock);
        c->adapter->clients.remove(c);
    }
    osDestroyLock(c->lock);
    delete c;
}

wnxStatus peakCreateReceiver(void* client, void* userData, HalReceiveCallback callback, int32_t,
                             const uint8_t*, const uint8_t*, HalCreationRecord*, void** out) {
    auto* c = static_cast<PeakClient*>(client);
    // Starts disabled, so no callback comes before peakEnableReceiver. The filter arguments are
    // ignored, as the layer above does the filtering.
    auto* r = new (std::nothrow) PeakReceiver;
    if (!r) return wnx::kNoMemory;
    r->userData = userData;
    r->callback = callback;
    r->client = c;
    ChannelLock lock(kChannelObject, c->lock);
    if (!lock.taken()) {
        delete r;
        return wnx::kThreadDied;
    }
    r->slot = c->table.addSlot(r);
    if (r->slot == kNoSlot) {
        // Deleted directly: addSlot took no reference when it failed, and no other code has seen
        // the receiver.
        delete r;
        return wnx::kNoMemory;
    }
    *out = r;
    return 0;
}

void peakDestroyReceiver(void* receiver) {
    auto* r = static_cast<PeakReceiver*>(receiver);
    {
        ChannelLock lock(kChannelObject, r->client->lock);
        // Drops the table's reference, and the reader can no longer find the receiver. A dispatch
        // that fetched it earlier keeps it alive through its own reference.
        r->client->table.removeSlot(r->slot);
    }
    // Cleared before the creator's reference goes, so a dispatch that holds the receiver but has
    // not yet tested the flag skips the callback.
    r->enabled = 0;
    release(r);
}

void peakEnableReceiver(void* receiver) {
    static_cast<PeakReceiver*>(receiver)->enabled = 1;
}

void peakDisableReceiver(void* receiver) {
    static_cast<PeakReceiver*>(receiver)->enabled = 0;
}

// Past a bus-off: the controller alone when driver and firmware can, else the whole hardware.
void resetController(PeakAdapter* a) {
    if (strncasecmp(a->driverId, "2.48.0.0", 10) >= 0 &&
        strncasecmp(a->firmwareId, "4.2", 10) >= 0) {
        a->api.setHwParam(a->hardware, 90, 1);
        osSleep(3);
        win::outputDebugString("PCAN CAN Controller has been reset\n");
    } else if (a->api.resetHardware) {
        a->api.resetHardware(a->hardware);
        win::outputDebugString("PCAN HARDWARE HAS BEEN RESET\n");
    }
}

// Sends synchronously: the returned status is the whole result. The completion callback is not
// called, and the pending token and sent count are not written.
wnxStatus peakSend(void* client, void*, HalSendComplete, const uint8_t* frameAddress,
                   const uint8_t* data, uint16_t length, uint32_t, uint16_t, HalToken*, uint16_t*) {
    PeakAdapter* a = static_cast<PeakClient*>(client)->adapter;
    // Checked before the copy, since a CAN frame carries at most 8 data bytes.
    if (length > 8) return wnx::kInvalidLength;
    CanApiMessage m{};
    std::memcpy(&m.id, frameAddress, 4);
    m.type = kExtended;
    m.length = uint8_t(length);
    // With length 0 the data pointer is not touched.
    if (length) std::memcpy(m.data, data, length);
    CanApiTime time{};
    if (uint32_t r = a->api.getSystemTime(&time); r != 0) return mapPeak(r);
    uint32_t r = a->api.write(a->client, a->net, &m, &time);
    // After a bus-off the controller is reset and the frame written once more; the second answer
    // is final. The Wnx build has not bound the reset entries, so it reports the first answer.
    if ((r & kCanApiBusOff) && !wnxBuild()) {
        resetController(a);
        r = a->api.write(a->client, a->net, &m, &time);
    }
    return mapPeak(r);
}

}  // namespace

// The cells follow the field order of HalOps. Several of them share one signature, such as closing
// a client and destroying a receiver, so swapping those would still compile. The two empty cells
// are the address query, which the dispatch answers with 111, and cancelling a send, which has
// nothing to cancel here.
const HalOps kPeakAdapterRow{peakConnect,
                             peakDisconnect,
                             peakGetInfo,
                             peakOpenClient,
                             peakCloseClient,
                             nullptr,
                             rawCanCapabilities,
                             peakCreateReceiver,
                             peakDestroyReceiver,
                             acceptEveryFilter,
                             peakEnableReceiver,
                             peakDisableReceiver,
                             peakSend,
                             nullptr};

}  // namespace datalink
