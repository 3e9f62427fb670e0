// Rows 6 and 7: PC CAN cards through the cards' own libraries, "tovrix.dll" (row 6) and the
// first of "can_quorb.dll", "canquorbxtd.dll", "canquorbpci.dll" the loader finds (row 7).
// A card has one or two channels; each client owns one and runs J1939 (29-bit identifiers) or
// plain 11-bit CAN on it. The controllers accept everything: the library's link stacks filter.
// A worker drains the card's event queue, at most 22 events per pass, woken by the card's
// interrupt event where there is one, else every millisecond. Channel errors are recovered on
// the library's event thread: the pending send fails, receivers hear status 22 once, and the
// controllers restart.
//
// Older cards raise their interrupt through the interrupt service ("WNXSEVNT.DLL") and its
// kernel device; no kernel device exists here, so the service library's device entries stand
// for it, and the named event "WNXSINT" carries the interrupt.
//
// The adapter lock guards the client and receiver lists; callbacks run without it (a receiver
// destroyed meanwhile is freed by the delivery that holds it). The channel lock guards each
// channel's pending send and error; the card lock keeps controller restarts whole.
#include <algorithm>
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
#include "cancard/cancard.h"
#include "cancard/sevnt.h"
#include "datalink/wnx_status.h"
#include "kernel/event.h"
#include "kernel/os_lock.h"
#include "kernel/os_thread.h"
#include "kernel/os_wait.h"
#include "win/handle.h"
#include "win/library.h"
#include "win/sync.h"
#include "win/system_version.h"

namespace datalink {
namespace {

// Counted in events read, so an event that is skipped for its channel number uses up the limit as
// well.
constexpr int32_t kEventsPerPass = 22;
constexpr int32_t kProtocolCan11 = 7;

using CallFn = decltype(&ZELVO_reset_chip);
using InitBoardFn = decltype(&TRUNO_initialize_board);
using ReadEventFn = decltype(&ZELVO_read_ac);
using VersionFn = decltype(&ZELVO_get_version);
using InterruptEventFn = decltype(&ZELVO_set_interrupt_event);
using InitChipFn = decltype(&ZELVO_initialize_chip);
using SetModeFn = decltype(&ZELVO_set_mode);
using SetAcceptanceFn = decltype(&ZELVO_set_acceptance);
using OutputControlFn = decltype(&ZELVO_set_output_control);
using SendDataFn = decltype(&ZELVO_send_data);
using ServiceValueFn = decltype(&GetInterruptVal);
using SetServiceValueFn = decltype(&SetInterruptVal);
using OpenDeviceFn = decltype(&sevntOpenDevice);
using ControlDeviceFn = decltype(&sevntControlDevice);
using CloseDeviceFn = decltype(&sevntCloseDevice);

struct ChannelEntries {
    InitChipFn initializeChip = nullptr;
    SetModeFn setMode = nullptr;
    SetAcceptanceFn setAcceptance = nullptr;
    OutputControlFn setOutputControl = nullptr;
    CallFn enableTransmitAck = nullptr;
    SendDataFn sendData = nullptr;
};

// Entry points into the card library, usable while the adapter's module stays loaded. Depending on
// the kind of card, enableQueue, closeBoard, version and setInterruptEvent may be null, so their
// callers test them first. The second channel's entries may be null too, and channelCount keeps
// them from being used.
struct CardEntries {
    InitBoardFn initializeBoard = nullptr;
    CallFn resetBoard = nullptr;
    CallFn resetChip = nullptr;
    CallFn enableQueue = nullptr;
    CallFn startChip = nullptr;
    ReadEventFn readEvent = nullptr;
    CallFn closeBoard = nullptr;
    CallFn enableTimeStamps = nullptr;
    VersionFn version = nullptr;
    InterruptEventFn setInterruptEvent = nullptr;
    ChannelEntries channel[2];
};

struct CardClient;

// Starts disabled, so creating a receiver does not yet bring it frames. Its enabled, delivering
// and destroyed fields change under the adapter lock, because deliver reads them again between
// callbacks.
struct CardReceiver {
    uint16_t enabled = 0;
    void* userData = nullptr;
    HalReceiveCallback callback = nullptr;
    CardClient* client = nullptr;
    bool withTime = false;
    // Deliveries holding the receiver with the lock released, and whether it was destroyed.
    uint32_t delivering = 0;
    bool destroyed = false;
};

struct CardAdapter;

struct CardClient {
    uint16_t channel = 1;
    int32_t dlaBaud = 0;
    int32_t linkProtocol = 0;
    std::list<CardReceiver*> receivers;
    CardAdapter* adapter = nullptr;
};

// The one send a channel may have outstanding, and its error. The error holds the event code (4, 7
// or -4) from the moment workerBody stores it until onChannelError takes it; while it is non-zero,
// cardSend refuses new frames.
struct CardChannel {
    bool pending = false;
    HalSendComplete callback = nullptr;
    void* userData = nullptr;
    int32_t error = 0;
};

struct CardAdapter {
    char driverId[10] = {};
    char hardwareId[10] = {};
    char firmwareId[10] = {};
    CardEntries api;
    win::ModuleHandle module = nullptr;
    uint32_t memoryWindow = 0;
    uint16_t irq = 0;
    int32_t kind = 0;
    std::mutex channelMutex;
    CardChannel channels[2];  // under channelMutex
    uint16_t errorEvent = 0;
    WorkerThread* worker = nullptr;
    LockObject* lock = nullptr;
    win::Handle interruptEvent = 0;
    std::shared_ptr<win::Waitable> interruptObject;
    win::ModuleHandle service = nullptr;  // the interrupt service, while its device is open
    uint32_t device = 0;
    // Decides how the worker is paced: when true, workerBody waits on interruptObject; when false,
    // the thread's interval does the pacing. connectCard has to settle it before it creates the
    // worker.
    bool interruptAvailable = false;
    std::list<CardClient*> clients;  // under lock
    int32_t channelCount = 1;
    std::mutex cardMutex;  // a controller sequence, and what follows:
    // Set by the first client whose chip start succeeds and kept until the adapter goes, so
    // closing the last client does not bring the start sequence back.
    bool started = false;
    int32_t bauds[2] = {};
};

bool queueKind(int32_t kind) {
    return kind >= 4 && kind <= 6;
}

uint32_t windowCode(uint32_t window) {
    switch (window) {
        case 0xD000D3FF:
            return 1;
        case 0xD400D7FF:
            return 2;
        case 0xD800DBFF:
            return 3;
        case 0xDC00DFFF:
            return 4;
        case 0xE000E3FF:
            return 5;
        case 0xE400E7FF:
            return 6;
        case 0xE000EFFF:
            return 7;
        default:
            return 0;
    }
}

// Follows the code, not the address itself: 0xD000D3FF has code 1 and gives 0x4000, 0xE000EFFF has
// code 7 and gives 0x10000. An unlisted value such as 0 has code 0 and also gets 0x10000.
uint32_t windowSize(uint32_t window) {
    const uint32_t code = windowCode(window);
    return code >= 1 && code <= 6 ? 0x4000 : 0x10000;
}

// The cards' libraries, in the order they are looked for, and the kind each one sets.
win::ModuleHandle loadCardLibrary(int32_t family, int32_t* kind) {
    if (family == 0) {
        win::ModuleHandle m = win::loadLibrary("tovrix.dll");
        // Both kinds share one library name, and the version entry tells them apart. Kind 5
        // therefore has a version to report, while kind 4 falls back to the fixed text in
        // connectCard.
        if (m) *kind = win::getProcAddress(m, "_ZELVO_get_version@20") ? 5 : 4;
        return m;
    }
    static constexpr std::pair<const char*, int32_t> kLibraries[] = {
        {"can_quorb.dll", 2}, {"canquorbxtd.dll", 3}, {"canquorbpci.dll", 6}};
    for (const auto& [name, k] : kLibraries) {
        if (win::ModuleHandle m = win::loadLibrary(name)) {
            *kind = k;
            return m;
        }
    }
    return nullptr;
}

// A card entry by its plain name, or by its decorated one when the card exports those.
template <class Function>
bool bindCard(win::ModuleHandle m, bool decorated, Function& entry, const std::string& plain,
              const std::string& decoration) {
    // For the second channel the plain name already ends in "2", so the decorated form becomes
    // "_ZELVO_initialize_chip2@20". The number after the at sign is the size of the arguments in
    // bytes, as in stdcall names.
    return bindEntry(m, entry, (decorated ? "_" + plain + decoration : plain).c_str());
}

bool bindEntries(CardAdapter* a) {
    CardEntries& e = a->api;
    win::ModuleHandle m = a->module;
    // One probe settles the spelling for the whole table. In the lines below the bind call stands
    // to the left of "&& ok", so one missing entry does not keep the later ones from being looked
    // up.
    const bool d = !win::getProcAddress(m, "TRUNO_initialize_board");
    bool ok = bindCard(m, d, e.initializeBoard, "TRUNO_initialize_board", "@4");
    ok = bindCard(m, d, e.resetBoard, "ZELVO_reset_board", "@0") && ok;
    ok = bindCard(m, d, e.resetChip, "ZELVO_reset_chip", "@0") && ok;
    ok = bindCard(m, d, e.startChip, "ZELVO_start_chip", "@0") && ok;
    ok = bindCard(m, d, e.readEvent, "ZELVO_read_ac", "@4") && ok;
    ok = bindCard(m, d, e.enableTimeStamps, "ZELVO_enable_timestamps", "@0") && ok;
    // Kinds 4 and 5 cannot do without the queue entry. Kind 6 is a queue kind as well but may lack
    // it, and startBoard and restartControllers then skip the call.
    if (!bindCard(m, d, e.enableQueue, "ZELVO_enable_fifo", "@0") && (a->kind == 4 || a->kind == 5))
        ok = false;
    if (!bindCard(m, d, e.closeBoard, "TRUNO_close_board", "@0") && a->kind != 2 && a->kind != 4)
        ok = false;
    bindEntry(m, e.version, "_ZELVO_get_version@20");
    if (!bindEntry(m, e.setInterruptEvent, "_ZELVO_set_interrupt_event@4") && a->kind >= 6)
        ok = false;
    // A missing second channel is no failure: channelCount becomes 1 and cardOpenClient refuses
    // channel 2. One missing entry of the first channel, however, makes the whole card unusable.
    bool second = true;
    for (int c = 0; c < 2; ++c) {
        ChannelEntries& ch = e.channel[c];
        const std::string n = c == 0 ? "" : "2";
        bool all = bindCard(m, d, ch.initializeChip, "ZELVO_initialize_chip" + n, "@20");
        all = bindCard(m, d, ch.setMode, "ZELVO_set_mode" + n, "@8") && all;
        all = bindCard(m, d, ch.setAcceptance, "ZELVO_set_acceptance" + n, "@16") && all;
        all = bindCard(m, d, ch.setOutputControl, "ZELVO_set_output_control" + n, "@4") && all;
        all = bindCard(m, d, ch.enableTransmitAck, "ZELVO_enable_fifo_transmit_ack" + n, "@0") &&
              all;
        all = bindCard(m, d, ch.sendData, "ZELVO_send_data" + n, "@16") && all;
        if (c == 0) ok = ok && all;
        else second = all;
    }
    a->channelCount = second ? 2 : 1;
    return ok;
}

// What initializeBoard receives depends on the kind: kind 2 gets the window code itself, kinds 3,
// 5 and 6 the address of a record with code and size, and kind 4 zero. The resets come next, and
// then queue and time stamps are switched on; the first call that fails ends the sequence.
wnxStatus startBoard(CardAdapter* a) {
    CardEntries& e = a->api;
    CardBoardRecord record{};
    record.flags = 0xFFFF;
    uintptr_t board = 0;
    switch (a->kind) {
        case 2:
            board = windowCode(a->memoryWindow);
            break;
        case 3:
        case 5:
        case 6:
            record.windowCode = windowCode(a->memoryWindow);
            record.windowSize = windowSize(a->memoryWindow);
            board = reinterpret_cast<uintptr_t>(&record);
            break;
        case 7:
            board = reinterpret_cast<uintptr_t>(&record);
            break;
        default:
            break;
    }
    if (e.initializeBoard(board) != 0 || e.resetBoard() != 0 || e.resetChip() != 0)
        return wnx::kTransmitFailed;
    if (queueKind(a->kind) && e.enableQueue && e.enableQueue() != 0) return wnx::kTransmitFailed;
    return e.enableTimeStamps() == 0 ? 0 : wnx::kTransmitFailed;
}

// Under the card lock.
wnxStatus initializeController(CardAdapter* a, int channel) {
    // Callers go over both channel numbers without asking how many there are. On a one-channel
    // card the second has no complete set of entries, so it is passed over as a success.
    if (channel > a->channelCount) return 0;
    const ChannelEntries& e = a->api.channel[channel - 1];
    // Baud number 6 picks the first set of timing values; 5, the other number cardOpenClient lets
    // through, picks the second. The calls below are chained, so a failing one keeps the rest from
    // running.
    const bool fast = a->bauds[channel - 1] == 6;
    const int32_t output = a->kind >= 4 && a->kind <= 7 ? -1 : 0;
    const bool ok = (fast ? e.initializeChip(1, 2, 12, 3, 0) : e.initializeChip(2, 1, 9, 6, 0)) == 0 &&
                    e.setAcceptance(0, 0, 0, 0) == 0 && e.setMode(0, 0) == 0 &&
                    e.setOutputControl(output) == 0 && e.enableTransmitAck() == 0;
    return ok ? 0 : wnx::kTransmitFailed;
}

// Under the card lock.
wnxStatus restartControllers(CardAdapter* a) {
    CardEntries& e = a->api;
    // The reset takes no channel number, so a restart concerns both channels: queue and time
    // stamps are switched on again as in startBoard, both controllers are set up from bauds, and
    // the chip starts last. A new baud on channel 2 therefore interrupts channel 1 too.
    if (e.resetChip() != 0) return wnx::kTransmitFailed;
    if (queueKind(a->kind) && e.enableQueue && e.enableQueue() != 0) return wnx::kTransmitFailed;
    if (e.enableTimeStamps() != 0) return wnx::kTransmitFailed;
    for (int c = 1; c <= 2; ++c)
        if (wnxStatus r = initializeController(a, c); r != 0) return r;
    return e.startChip() == 0 ? 0 : wnx::kTransmitFailed;
}

// ---- Interrupts ----

bool serviceEntries(win::ModuleHandle m, OpenDeviceFn* open, ControlDeviceFn* control,
                    CloseDeviceFn* close) {
    return bindEntry(m, *open, "sevntOpenDevice") && bindEntry(m, *control, "sevntControlDevice") &&
           bindEntry(m, *close, "sevntCloseDevice");
}

// Holds the service library for this call alone; setUpInterrupt loads it again for the device. The
// interrupt number is written only when the low byte of the stored value differs: 0x010A already
// matches irq 10, while 0x0105 leads to a set. If get or set fails, the service is not started.
void startInterruptService(uint16_t irq) {
    win::ModuleHandle m = win::loadLibrary("WNXSEVNT.DLL");
    if (!m) return;
    ServiceValueFn get = nullptr;
    SetServiceValueFn set = nullptr;
    CallFn start = nullptr;
    if (bindEntry(m, get, "GetInterruptVal") && bindEntry(m, set, "SetInterruptVal") &&
        bindEntry(m, start, "Start_Service")) {
        uint32_t value = 0;
        int32_t r = get(&value);
        if (r == 0 && (value & 0xFF) != irq) r = set(irq);
        if (r == 0) start();
    }
    win::freeLibrary(m);
}

// A failing step is no connect error: interruptAvailable stays false and the worker polls instead.
// Whatever was made before that step remains in the adapter, where tearDownInterrupt finds and
// releases it.
void setUpInterrupt(CardAdapter* a) {
    if (a->api.setInterruptEvent) {
        a->interruptEvent = win::createEvent(false, false);
        if (a->interruptEvent && a->api.setInterruptEvent(a->interruptEvent) == 0) {
            a->interruptObject = win::handleObjectAs<win::Waitable>(a->interruptEvent);
            a->interruptAvailable = a->interruptObject != nullptr;
        }
        return;
    }
    // The service is used for kinds 2 and 3, and only on the NT line of Windows, whose platform id
    // is 2. With the lower ids the worker polls.
    if ((a->kind != 2 && a->kind != 3) || win::systemVersion().platformId <= 1) return;
    startInterruptService(a->irq);
    a->service = win::loadLibrary("WNXSEVNT.DLL");
    OpenDeviceFn open = nullptr;
    ControlDeviceFn control = nullptr;
    CloseDeviceFn close = nullptr;
    if (!a->service || !serviceEntries(a->service, &open, &control, &close)) return;
    a->device = open();
    if (!a->device) return;
    a->interruptEvent = win::createEvent(false, false, "WNXSINT");
    const SevntRegistration registration{{0, 0}, a->interruptEvent};
    if (!a->interruptEvent ||
        !control(a->device, kSevntRegister, &registration, sizeof registration) ||
        !control(a->device, kSevntRegisterEvent, &registration, sizeof registration))
        return;
    a->interruptObject = win::handleObjectAs<win::Waitable>(a->interruptEvent);
    a->interruptAvailable = a->interruptObject != nullptr;
}

// Copes with a setup that stopped half way, since each part is tested before it is undone. The
// device drops its registration and is closed before the event handle goes, and the service
// library is freed after the last call into it.
void tearDownInterrupt(CardAdapter* a) {
    if (a->service) {
        OpenDeviceFn open = nullptr;
        ControlDeviceFn control = nullptr;
        CloseDeviceFn close = nullptr;
        if (serviceEntries(a->service, &open, &control, &close) && a->device) {
            control(a->device, kSevntUnregister, nullptr, 0);
            close(a->device);
        }
        CallFn stop = nullptr;
        if (bindEntry(a->service, stop, "Stop_Service")) stop();
        win::freeLibrary(a->service);
        a->service = nullptr;
    }
    a->interruptObject.reset();
    if (a->interruptEvent) win::closeHandle(a->interruptEvent);
    a->interruptEvent = 0;
    a->interruptAvailable = false;
}

// ---- Delivery ----

void freeReceiverLocked(CardReceiver* r) {
    // A receiver that a delivery still counts is left alone, and deliver deletes it when the count
    // falls to zero. That works only because the callers set destroyed first, under the same lock.
    if (r->delivering == 0) delete r;
}

// Calls every enabled receiver of the channel's clients, the adapter lock released around each
// call.
void deliver(CardAdapter* a, uint16_t channel, int32_t status, const CardEvent* e) {
    ChannelLock lock(kChannelObject, a->lock);
    // The targets are gathered and counted before the first call, because clients and receivers
    // may come and go while the lock is released. The count keeps the receiver's record alive but
    // not its client, so the loop below must not touch r->client.
    std::vector<CardReceiver*> targets;
    for (CardClient* c : a->clients) {
        if (c->channel != channel) continue;
        for (CardReceiver* r : c->receivers) {
            if (!r->enabled) continue;
            ++r->delivering;
            targets.push_back(r);
        }
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        CardReceiver* r = targets[i];
        bool thrown = false;
        // Looked at again under the lock, since an earlier callback of this same loop may have
        // disabled or destroyed the receiver. It is then not called, but its count is still given
        // back below.
        if (r->enabled && !r->destroyed) {
            lock.release();
            try {
                // Receivers created with time get milliseconds, so 12345 microseconds arrive as
                // 12; the others get 0. A channel error comes without an event and therefore
                // without address or data.
                if (e)
                    r->callback(r->userData, status, r->withTime ? e->timeStampUs / 1000 : 0,
                                reinterpret_cast<const uint8_t*>(&e->identifier), e->data, 8);
                else
                    r->callback(r->userData, status, 0, nullptr, nullptr, 0);
            } catch (...) {
                thrown = true;
            }
            lock.retake();
        }
        // The counts from this receiver onward are still held. If they were not given back, a
        // receiver destroyed in the meantime would never be freed.
        if (thrown) {
            // The rest of this frame's delivery is skipped.
            for (size_t j = i; j < targets.size(); ++j)
                if (--targets[j]->delivering == 0 && targets[j]->destroyed) delete targets[j];
            return;
        }
        if (--r->delivering == 0 && r->destroyed) delete r;
    }
}

// Whoever clears pending first makes the call, so a confirmation that follows a cancel or an error
// finds nothing and returns. The callback runs after the channel lock is released; cardSend takes
// that same lock, so a callback that sends the next frame would otherwise deadlock.
void completeSend(CardAdapter* a, int channel, int32_t status) {
    HalSendComplete callback = nullptr;
    void* userData = nullptr;
    {
        std::lock_guard lock(a->channelMutex);
        CardChannel& ch = a->channels[channel - 1];
        if (!std::exchange(ch.pending, false)) return;
        callback = std::exchange(ch.callback, nullptr);
        userData = ch.userData;
    }
    if (callback) callback(userData, status);
}

uint16_t workerBody(void* argument) {
    auto* a = static_cast<CardAdapter*>(argument);
    if (a->interruptAvailable) {
        win::Waitable* objects[] = {a->interruptObject.get()};
        if (osWaitObjects(objects, win::INFINITE) != win::WAIT_OBJECT_0) return 1;
    }
    for (int32_t i = 0; i < kEventsPerPass; ++i) {
        CardEvent e{};
        const int32_t code = a->api.readEvent(&e);
        // Code 0 ends the pass. Of the others, 1 and 9 bring a received frame, 3 and 10 confirm a
        // send, and 4, 7 and -4 report a channel error; the rest are dropped.
        if (code == 0) break;
        // The number is used as an index into two-element arrays further on, so a value other than
        // 1 or 2 has to stop here.
        if (e.channel < 1 || e.channel > 2) continue;
        switch (code) {
            case 1:
            case 9:
                deliver(a, e.channel, 0, &e);
                break;
            case 3:
            case 10:
                completeSend(a, e.channel, 0);
                break;
            case 4:
            case 7:
            case -4: {
                std::lock_guard lock(a->channelMutex);
                a->channels[e.channel - 1].error = code;
            }
                evtSignal(a->errorEvent);
                break;
            default:
                break;
        }
    }
    return 1;
}

void onChannelError(void* userData, uint16_t) {
    auto* a = static_cast<CardAdapter*>(userData);
    int32_t errors[2];
    {
        std::lock_guard lock(a->channelMutex);
        for (int c = 0; c < 2; ++c) errors[c] = std::exchange(a->channels[c].error, 0);
    }
    // For each channel in error the pending send fails before the receivers are told. Both happen
    // before the card lock is taken, so a callback that opens a client, which needs that lock,
    // does not deadlock.
    for (int c = 1; c <= 2; ++c) {
        if (!errors[c - 1]) continue;
        completeSend(a, c, wnx::kTransmitFailed);
        deliver(a, uint16_t(c), wnx::kTransmitFailed, nullptr);
    }
    std::lock_guard card(a->cardMutex);
    if (restartControllers(a) == 0) return;
    {
        // After a failed restart the codes go back, unless the worker has stored a newer one, and
        // the event is signalled for another try. With a code such as 4 back in place, cardSend
        // goes on refusing frames for that channel.
        std::lock_guard lock(a->channelMutex);
        for (int c = 0; c < 2; ++c)
            if (!a->channels[c].error) a->channels[c].error = errors[c];
    }
    evtSignal(a->errorEvent);
}

// Stages: 4 worker running, 3 interrupt set up, 2 error event, 1 board started, 0 record only.
void releaseAdapter(CardAdapter* a, int stage) {
    // The tests run down from the stage reached to 0. The worker stops first because it uses the
    // queue, the interrupt object and the error event that the later steps take away. The library
    // is freed after the last call through api, whose pointers lead into it.
    if (stage >= 4) {
        osRequestThreadStop(a->worker);
        osStopThread(a->worker);
    }
    if (stage >= 3) tearDownInterrupt(a);
    if (stage >= 2) evtDelete(a->errorEvent);
    if (stage >= 1) {
        a->api.resetChip();
        if (a->api.closeBoard) a->api.closeBoard();
    }
    if (a->lock) osDestroyLock(a->lock);
    win::freeLibrary(a->module);
    delete a;
}

void fillInfo(const CardAdapter* a, wnxDlaInfo* info) {
    copyText(info->driverId, a->driverId);
    copyText(info->firmwareId, a->firmwareId);
    copyText(info->hardwareId, a->hardwareId);
    for (char* text : {info->versionText1, info->versionText2, info->versionText3})
        std::strcpy(text, "4,2");
}

// ---- Operations ----

wnxStatus connectCard(int32_t family, uint32_t pcMemAddr, uint16_t irq, void** out,
                      wnxDlaInfo* info) {
    int32_t kind = 0;
    win::ModuleHandle module = loadCardLibrary(family, &kind);
    if (!module) return wnx::kLibraryNotLoaded;
    auto* a = new (std::nothrow) CardAdapter;
    if (!a) {
        win::freeLibrary(module);
        return wnx::kNoMemory;
    }
    a->module = module;
    a->kind = kind;
    a->irq = irq;
    a->memoryWindow = pcMemAddr;
    if (osCreateLock(&a->lock) != kLockTaken) {
        // Cleared so that releaseAdapter does not try to destroy a lock that was not created.
        a->lock = nullptr;
        releaseAdapter(a, 0);
        return wnx::kNoMemory;
    }
    if (!bindEntries(a)) {
        releaseAdapter(a, 0);
        return wnx::kLibraryNotLoaded;
    }
    if (wnxStatus r = startBoard(a); r != 0) {
        releaseAdapter(a, 1);
        return r;
    }
    std::strcpy(a->hardwareId, "unknown");
    std::strcpy(a->firmwareId, "unknown");
    std::strcpy(a->driverId, a->api.version ? "unknown" : "2.0");
    int32_t driver = 0, firmware = 0, x = 0, y = 0, z = 0;
    if (a->api.version && a->api.version(&driver, &firmware, &x, &y, &z) == 0) {
        // The remainder leaves at most five digits and a sign, which fit the ten-byte field: 412
        // becomes " 412" and 123456 becomes "23456".
        std::snprintf(a->driverId, sizeof a->driverId, "%4d", driver % 100000);
        std::snprintf(a->firmwareId, sizeof a->firmwareId, "%4d", firmware % 100000);
    }
    a->errorEvent = evtCreate(onChannelError, a, kLevelAdapterReceive);
    if (!a->errorEvent) {
        releaseAdapter(a, 1);
        return wnx::kNoMemory;
    }
    setUpInterrupt(a);
    const uint16_t interval = a->interruptAvailable ? kNoInterval : 1;
    if (int16_t t = osCreateThread(interval, workerBody, a, &a->worker, 0); t != 0) {
        releaseAdapter(a, 3);
        return t;
    }
    fillInfo(a, info);
    *out = a;
    return 0;
}

wnxStatus tovrixConnect(int32_t, uint16_t, uint32_t pcMemAddr, int32_t, uint16_t irq,
                        wnxDeviceOptions*, void** out, wnxDlaInfo* info) {
    return connectCard(0, pcMemAddr, irq, out, info);
}

wnxStatus quorbConnect(int32_t, uint16_t, uint32_t pcMemAddr, int32_t, uint16_t irq,
                       wnxDeviceOptions*, void** out, wnxDlaInfo* info) {
    return connectCard(1, pcMemAddr, irq, out, info);
}

void cardDisconnect(void* adapter) {
    releaseAdapter(static_cast<CardAdapter*>(adapter), 4);
}

wnxStatus cardGetInfo(void* adapter, wnxDlaInfo* info) {
    fillInfo(static_cast<CardAdapter*>(adapter), info);
    return 0;
}

wnxStatus cardOpenClient(void* adapter, void*, wnxAddressClaimCallback, uint16_t dlaChannel,
                         int32_t dlaBaud, int32_t linkProtocol, void** out) {
    auto* a = static_cast<CardAdapter*>(adapter);
    if (dlaBaud != 5 && dlaBaud != 6) return wnx::kInvalidBaud;
    if (linkProtocol != kProtocolCan11 && linkProtocol != WNX_J1939_11)
        return wnx::kInvalidLinkProtocol;
    if (dlaChannel < 1 || dlaChannel > a->channelCount) return wnx::kInvalidComPort;
    // Held for the whole opening, so that two clients cannot both run the first start and a
    // restart by onChannelError cannot fall between setting up the controllers and starting the
    // chip.
    std::lock_guard card(a->cardMutex);
    if (!a->started) {
        // The first client's baud goes to both channels, because startChip starts the card as a
        // whole and the other channel needs timing values as well. A later client with a different
        // baud takes the restart branch.
        a->bauds[0] = a->bauds[1] = dlaBaud;
        for (int c = 1; c <= 2; ++c)
            if (wnxStatus r = initializeController(a, c); r != 0) return r;
    } else if (a->bauds[dlaChannel - 1] != dlaBaud) {
        a->bauds[dlaChannel - 1] = dlaBaud;
        if (wnxStatus r = restartControllers(a); r != 0) return r;
    }
    auto* c = new (std::nothrow) CardClient;
    if (!c) return wnx::kNoMemory;
    c->channel = dlaChannel;
    c->dlaBaud = dlaBaud;
    c->linkProtocol = linkProtocol;
    c->adapter = a;
    {
        ChannelLock lock(kChannelObject, a->lock);
        // Listed before the chip starts, so that frames arriving right after the start already
        // find their client. A failed start takes it off the list again.
        a->clients.push_back(c);
    }
    if (!a->started) {
        if (a->api.startChip() != 0) {
            ChannelLock lock(kChannelObject, a->lock);
            a->clients.remove(c);
            delete c;
            return wnx::kTransmitFailed;
        }
        a->started = true;
    }
    *out = c;
    return 0;
}

void cardCloseClient(void* client) {
    auto* c = static_cast<CardClient*>(client);
    ChannelLock lock(kChannelObject, c->adapter->lock);
    // Off the list, the client is no longer found by new deliveries. A receiver that a running
    // delivery still counts outlives the client until deliver frees it.
    c->adapter->clients.remove(c);
    for (CardReceiver* r : c->receivers) {
        r->destroyed = true;
        freeReceiverLocked(r);
    }
    delete c;
}

wnxStatus cardCreateReceiver(void* client, void* userData, HalReceiveCallback callback, int32_t,
                             const uint8_t*, const uint8_t*, HalCreationRecord* creation,
                             void** out) {
    auto* c = static_cast<CardClient*>(client);
    auto* r = new (std::nothrow) CardReceiver;
    if (!r) return wnx::kNoMemory;
    r->userData = userData;
    r->callback = callback;
    r->client = c;
    if (creation) {
        // Mode 1 asks for time stamps and is left standing; another mode is answered with 0.
        // Without a creation record the receiver reports time 0.
        r->withTime = creation->mode == 1;
        if (!r->withTime) creation->mode = 0;
        creation->acknowledged = 1;
    }
    ChannelLock lock(kChannelObject, c->adapter->lock);
    c->receivers.push_back(r);
    *out = r;
    return 0;
}

void cardDestroyReceiver(void* receiver) {
    auto* r = static_cast<CardReceiver*>(receiver);
    ChannelLock lock(kChannelObject, r->client->adapter->lock);
    r->client->receivers.remove(r);
    r->enabled = 0;
    r->destroyed = true;
    freeReceiverLocked(r);
}

void cardEnableReceiver(void* receiver) {
    auto* r = static_cast<CardReceiver*>(receiver);
    ChannelLock lock(kChannelObject, r->client->adapter->lock);
    r->enabled = 1;
}

void cardDisableReceiver(void* receiver) {
    auto* r = static_cast<CardReceiver*>(receiver);
    ChannelLock lock(kChannelObject, r->client->adapter->lock);
    r->enabled = 0;
}

wnxStatus cardSend(void* client, void* userData, HalSendComplete callback,
                   const uint8_t* frameAddress, const uint8_t* data, uint16_t length, uint32_t,
                   uint16_t, HalToken* pending, uint16_t*) {
    auto* c = static_cast<CardClient*>(client);
    CardAdapter* a = c->adapter;
    if (length > 8) return wnx::kInvalidLength;
    {
        std::lock_guard lock(a->channelMutex);
        CardChannel& ch = a->channels[c->channel - 1];
        if (ch.pending) return wnx::kBusy;
        if (ch.error) return wnx::kTransmitFailed;
        // Registered before the frame goes to the card. The worker may read the confirmation
        // before sendData returns, and completeSend would drop it if pending were not set yet.
        ch.pending = true;
        ch.callback = callback;
        ch.userData = userData;
    }
    *pending = reinterpret_cast<HalToken>(c);
    uint32_t identifier = 0;
    std::memcpy(&identifier, frameAddress, 4);
    const int32_t extended = c->linkProtocol == WNX_J1939_11 ? 1 : 0;
    const int32_t r = a->api.channel[c->channel - 1].sendData(identifier, extended, length, data);
    if (r == 0) return 0;
    {
        // The registration is undone without a callback, since the caller learns of the failure
        // from the return value: -1 from the library becomes kBusy, another non-zero value
        // kTransmitFailed.
        std::lock_guard lock(a->channelMutex);
        CardChannel& ch = a->channels[c->channel - 1];
        ch.pending = false;
        ch.callback = nullptr;
    }
    *pending = 0;
    return r == -1 ? wnx::kBusy : wnx::kTransmitFailed;
}

void cardCancelSend(void* client, HalToken) {
    auto* c = static_cast<CardClient*>(client);
    std::lock_guard lock(c->adapter->channelMutex);
    CardChannel& ch = c->adapter->channels[c->channel - 1];
    // Withdraws the callback, not the frame, because the card is told nothing. A confirmation that
    // finds no send pending is dropped in completeSend.
    ch.pending = false;
    ch.callback = nullptr;
}

}  // namespace

// Entries are matched to HalOps by position. The two rows share everything but the connect
// function, which passes family 0 or 1; after that the kind stored in the adapter makes the
// difference.
const HalOps kTovrixAdapterRow{tovrixConnect,        cardDisconnect,      cardGetInfo,
                               cardOpenClient,       cardCloseClient,     nullptr,
                               rawCanCapabilities,   cardCreateReceiver,  cardDestroyReceiver,
                               acceptEveryFilter,    cardEnableReceiver,  cardDisableReceiver,
                               cardSend,             cardCancelSend};
const HalOps kQuorbAdapterRow{quorbConnect,         cardDisconnect,      cardGetInfo,
                              cardOpenClient,       cardCloseClient,     nullptr,
                              rawCanCapabilities,   cardCreateReceiver,  cardDestroyReceiver,
                              acceptEveryFilter,    cardEnableReceiver,  cardDisableReceiver,
                              cardSend,             cardCancelSend};

}  // namespace datalink
