// The PC-card family: open and close of a context's channel (administration-list lookup,
// card mutex, interrupt event, channel and internal trace threads), the hand-over of commands
// to the channel thread, the status fetch, the answer hand-back and the resume test.
#include "card/card_family.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "admin/api_state.h"
#include "card/admin_entry.h"
#include "card/card_channel.h"
#include "card/card_trace.h"
#include "card/card_unit.h"
#include "card/dpram_geometry.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "driver/board_types.h"
#include "driver/driver_layer.h"
#include "driver/thread_wait.h"
#include "driver/unit_uses.h"
#include "hollen/dev_info.h"
#include "mirrow/mirrow.h"
#include "trace/admin_trace.h"
#include "trace/interface_trace.h"
#include "win/sync.h"

namespace kavolib::card {
namespace {

// Longest time a status fetch waits for the channel thread; a command that takes longer is picked
// up by later fetches.
constexpr uint32_t kHandOverMs = 50;
// The end state of a telegram too long to send: error, class 4, code 31.
constexpr StateBytes kRefusedTelegram{driver::kStateError, 4, 0, 31};
constexpr uint16_t kWordResources = 1, kWordNoChannel = 0x100, kWordUnknownBoard = 0x400;

// The channel name: the application entry's name, first 8 characters, blank padded.
std::array<char, 8> channelName(const KavoContext& context) {
    // No terminator is stored, so the array can be compared whole with an entry's name: "ABC"
    // becomes "ABC" and five blanks. Without a device name all eight stay blank.
    std::array<char, 8> name;
    name.fill(' ');
    if (const char* text = deviceNameOf(context.deviceIndex))
        std::memcpy(name.data(), text, std::min<size_t>(std::strlen(text), name.size()));
    return name;
}

// Zeroing the handle makes a second close do nothing, so the cleanup can also run on a channel
// that was only partly opened.
void closeHandle(win::Handle& handle) {
    if (handle) win::closeHandle(handle);
    handle = 0;
}

}  // namespace

// The card's handles, per unit: the named card mutex and the interrupt event.
struct CardHandles {
    // Shared by all channels open on the unit; created by the first open that finds them missing
    // and closed when the unit's open count is 0.
    win::Handle mutex = 0;
    win::Handle interrupt = 0;
};

struct CardFamily::Impl {
    // Channels belong to contexts, while handles and traces belong to units and are shared by the
    // contexts on one unit. The modulo in the accessors keeps every index inside its array.
    std::array<Channel, kContextCount> channels;
    std::array<CardHandles, kUnitSlots> units;
    std::array<CardTrace, kUnitSlots> traces;

    Channel& channelOf(const KavoContext& context) { return channels[static_cast<size_t>(context.number) % kContextCount]; }
    CardHandles& handlesOf(const KavoContext& context) { return units[static_cast<size_t>(context.unitIndex) % kUnitSlots]; }
    CardTrace& traceOf(const KavoContext& context) { return traces[static_cast<size_t>(context.unitIndex) % kUnitSlots]; }

    // Copies the channel's status into the context's state bytes, writes the queued trace
    // points, and sets the status word.
    void fetch(KavoContext& context, Channel& ch) {
        admtrace::Scope scope("driver", "ddDprFetchStatus", false);
        driver::ContextDriverState& ds = driver::driverState(context);
        // This is the state of the previous fetch. In states 1, 5 and 0x81 no command is running
        // and the fetch does not wait; in others, such as 3 after a hand-over, it gives the
        // channel thread up to 50 ms to signal.
        const uint8_t state = ds.stateBytes[0];
        if (state != 1 && state != 5 && state != 0x81) driver::waitOnThread(ch.doneEvent, kHandOverMs);
        std::vector<TracePoint> points;
        {
            // Status and trace points are taken together under the lock, and the swap leaves the
            // queue empty. The points are written after the lock is released, so tracing does not
            // hold up the channel thread.
            std::lock_guard guard(ch.lock);
            ds.stateBytes = ch.status;
            points.swap(ch.points);
        }
        for (const TracePoint& p : points) itrace::dpram(p.step, p.marker, p.request, p.ack, p.h2c, p.c2h);
        itrace::ddError(ds.stateBytes[0], ds.stateBytes[1], ds.stateBytes[2], ds.stateBytes[3]);
        ds.statusWord = driver::statusWordFor(ds.stateBytes);
    }

    void command(KavoContext& context, Channel& ch, uint8_t code) {
        // State 3 is set on both sides before the thread is woken: setting it afterwards could
        // overwrite a quick result, and the old end state would make the fetch skip its wait. The
        // command code must also be stored before the event, because the thread reads it once the
        // event arrives.
        ch.set({3, 0, 0, 0});
        driver::driverState(context).stateBytes = {3, 0, 0, 0};
        ch.command.store(code);
        win::setEvent(ch.requestEvent);
        fetch(context, ch);
    }

    // Waits without limit for the thread's exit event, so the thread must be running. Call it
    // before freeChannel, which closes the events the thread still uses.
    void endThread(Channel& ch) {
        ch.command.store(kCommandStop);
        win::setEvent(ch.requestEvent);
        driver::waitOnThread(ch.exitEvent, win::INFINITE);
        ch.thread = win::Thread{};
    }

    // Closes the channel's events; the card's handles go with the unit's last channel.
    void freeChannel(KavoContext& context, Channel& ch, driver::UnitDriverSlot& unit) {
        closeHandle(ch.requestEvent);
        closeHandle(ch.doneEvent);
        closeHandle(ch.exitEvent);
        ch.context = -1;
        // The caller must already have taken this channel off the open count. If another channel
        // is still open on the unit, mutex and interrupt event stay; otherwise the event is first
        // detached from the card driver and then closed.
        if (unit.openCount == 0) {
            CardHandles& card = handlesOf(context);
            if (card.interrupt && unit.connection) VCardSetIntEvent(static_cast<uint32_t>(unit.connection), 0);
            closeHandle(card.interrupt);
            closeHandle(card.mutex);
        }
    }
};

CardFamily::CardFamily() : impl_(std::make_unique<Impl>()) {}

CardFamily::~CardFamily() {
    for (Channel& ch : impl_->channels)
        if (ch.context >= 0 && ch.thread.valid()) {
            ch.detached.store(true);
            impl_->endThread(ch);
        }
}

// Puts channels and unit slots back to their starting values. Channels with a running thread are
// passed over, since changing their pointers would pull the window away from under that thread.
void CardFamily::baseInit() {
    admtrace::Scope scope("driver", "ddDprBaseInit", false);
    for (Channel& ch : impl_->channels) {
        if (ch.context >= 0) continue;  // still open: its thread owns it
        ch.set({1, 0, 0, 0});
        ch.command.store(0);
        ch.window = ch.request = ch.ack = ch.h2cControl = ch.h2cBuffer = ch.c2hControl = ch.c2hBuffer = nullptr;
        ch.spareWord = 0xFFFF;
    }
    for (int32_t unit = 0; unit < kUnitSlots; ++unit) {
        driver::UnitDriverSlot& slot = driver::unitDriverSlotAt(unit);
        slot.boardType = driver::kBoardUnknown;
        slot.counters[driver::kTypeCard] = {};
    }
    impl_->traces.fill(CardTrace{});
}

int32_t CardFamily::connect(KavoContext& context) { return connectCard(context); }
// A card is never closed under a running channel thread: channels still open on it (a
// context ended without its close) are stopped first.
int32_t CardFamily::disconnect(KavoContext& context) {
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    // Channels are matched by card handle and not by the calling context, so those of other
    // contexts on the same card are stopped too.
    for (Channel& ch : impl_->channels) {
        if (ch.context < 0 || !unit || ch.card != static_cast<uint32_t>(unit->connection)) continue;
        KavoContext& owner = apiState().contexts[static_cast<size_t>(ch.context)];
        ch.internalTrace.end(owner);
        impl_->endThread(ch);
        // The count goes down before the channel is freed, so the last one also takes the card's
        // handles with it.
        if (unit->openCount) --unit->openCount;
        impl_->freeChannel(owner, ch, *unit);
        // Makes a later closeDevice of that context return at once instead of waiting for a thread
        // that has already ended.
        driver::driverState(owner).deviceOpen = 0;
    }
    impl_->traceOf(context) = CardTrace{};
    return disconnectCard(context);
}

int32_t CardFamily::openDevice() {
    KavoContext* context = currentContext();
    if (!context) return -1;
    driver::ContextDriverState& ds = driver::driverState(*context);
    Channel& ch = impl_->channelOf(*context);
    // A second open of the same context succeeds without doing anything, so one close is enough.
    if (ds.deviceOpen) return 0;
    ch.frame.reset();
    const uint16_t board = driver::deviceKind(*context);
    const DpramGeometry* geometry = dpramGeometry(board);
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(*context);
    if (!geometry || !unit || !context->deviceInfo) {
        ds.statusWord = kWordUnknownBoard;
        return -1;
    }
    // Registers this use of the device. From here on every failure must release it again, either
    // through the fail lambda or through the cleanup at the end.
    if (accessDevice(driver::kUseOpen) != 0) {
        ds.statusWord = kWordResources;
        return -1;
    }
    const TDevInfo& device = *context->deviceInfo;
    CardHandles& card = impl_->handlesOf(*context);
    const uint32_t handle = static_cast<uint32_t>(unit->connection);
    // Undoes an open that has not yet been counted and has no running thread. As the count is
    // unchanged, the card's handles are closed only if no other channel is open on the unit.
    auto fail = [&](uint16_t word, int32_t result) {
        ch.internalTrace.end(*context);
        impl_->freeChannel(*context, ch, *unit);
        releaseDevice(driver::kUseOpen);
        ds.deviceOpen = 0;
        ds.statusWord = word;
        return result;
    };
    if (!card.mutex) {
        char name[32];
        // The name is built from the card handle in hex, for example "KAVO 1a" for 0x1A. A named
        // mutex is shared by every process that creates it under the same name, so they can take
        // turns on the card.
        std::snprintf(name, sizeof name, "KAVO %x", handle);
        card.mutex = win::createMutex(false, name);
    }
    if (!card.interrupt) {
        card.interrupt = win::createEvent(false, false);
        // The event is created in any case, but the card driver is told of it only if the device
        // has an interrupt line.
        if (card.interrupt && device.irq != 0) VCardSetIntEvent(handle, card.interrupt);
    }
    if (!card.mutex || !card.interrupt) return fail(kWordResources, -1);

    // The channel of this application in the card's administration list.
    auto* window = reinterpret_cast<uint8_t*>(unit->windowBase);
    const uint32_t windowSize = device.u.dpram.memSize;
    const std::array<char, 8> name = channelName(*context);
    std::optional<DprAdminEntry> found;
    for (uint16_t i = 0; i < geometry->adminEntries && !found; ++i) {
        const uint32_t at = geometry->adminList + i * kAdminEntrySize;
        // An entry must lie wholly inside the window before it is read. The offsets only grow, so
        // the first one that does not fit ends the search.
        if (at + kAdminEntrySize > windowSize) break;
        DprAdminEntry entry = readAdminEntry(window + at);
        // A matching name is not enough: an entry whose control words or buffers reach past the
        // window is skipped and the search goes on. This check is what allows the pointers below
        // to be formed from the card's own numbers.
        if (entry.name == name && entryFits(entry, windowSize)) found = entry;
    }
    if (!found) {
        itrace::dpramAdminList();
        return fail(kWordNoChannel, -6);
    }
    ch.card = handle;
    ch.boardType = board;
    ch.ioBase = device.ioPortBase;
    ch.number = found->channel;
    ch.window = window;
    ch.windowEnd = window + windowSize;
    ch.requestOffset = geometry->requestByte;
    ch.request = window + geometry->requestByte;
    ch.ack = window + geometry->ackByte;
    ch.h2cControl = window + found->h2cControl;
    ch.h2cBuffer = window + found->h2cBuffer;
    ch.h2cSize = found->h2cSize;
    ch.c2hControl = window + found->c2hControl;
    ch.c2hBuffer = window + found->c2hBuffer;
    ch.c2hSize = found->c2hSize;
    // Offset 0 stands for a board without an interrupt byte, and an offset outside the window is
    // treated the same way.
    ch.interrupt = geometry->interruptByte && geometry->interruptByte < windowSize ? window + geometry->interruptByte : nullptr;
    ch.scratchOffset = geometry->moveScratch;
    ch.spareWord = geometry->spareWord;
    // Without a firmware set the string move is assumed to be needed, so access() then passes the
    // scratch address.
    ch.stringMove = context->firmwareSet ? context->firmwareSet->dpramBug != 0 : true;
    ch.timeoutMs = driver::receiveTimeoutOf(*context);
    ch.cardMutex = card.mutex;
    ch.points.clear();

    ch.requestEvent = win::createEvent(false, false);
    ch.doneEvent = win::createEvent(false, false);
    ch.exitEvent = win::createEvent(false, false);
    // The internal trace is prepared before the channel thread exists and started after it. If the
    // start fails, the thread has to be ended first, because the fail lambda closes its events.
    const bool internalTrace = driver::InternalTrace::wanted(*context);
    if (!ch.requestEvent || !ch.doneEvent || !ch.exitEvent ||
        (internalTrace && !ch.internalTrace.prepare(*context)))
        return fail(kWordResources, -1);
    // Marks the channel as taken before its thread runs; freeChannel sets it back to -1.
    ch.context = context->number;
    Channel* channel = &ch;
    ch.thread = win::Thread([channel](const win::StopToken&) { return channelLoop(*channel); });
    if (!ch.thread.valid()) return fail(kWordResources, -1);
    if (internalTrace && !ch.internalTrace.start(*context)) {
        impl_->endThread(ch);
        return fail(kWordResources, -1);
    }
    // Request and ack byte come from the board's geometry and not from the entry, so all channels
    // of the card share them. Only the first open may clear them; a later one would disturb
    // handshakes already under way.
    if (++unit->openCount == 1) {
        store8(ch.request, 0);
        store8(ch.ack, 0);
    }
    ds.statusWord = 0;
    ds.deviceOpen = 1;
    // The open stands only if the status word is 0 after this first reset. Otherwise everything is
    // undone by hand: trace, thread, count, channel and finally the device use.
    impl_->command(*context, ch, kCommandReset);
    if (ds.statusWord == 0) return 0;
    ds.deviceOpen = 0;
    ch.internalTrace.end(*context);
    impl_->endThread(ch);
    --unit->openCount;
    impl_->freeChannel(*context, ch, *unit);
    releaseDevice(driver::kUseOpen);
    return -1;
}

int32_t CardFamily::closeDevice() {
    admtrace::Scope scope("driver", "ddDprCloseDevice", false);
    KavoContext* context = currentContext();
    if (!context) return 0;
    driver::ContextDriverState& ds = driver::driverState(*context);
    if (!ds.deviceOpen) return 0;
    Channel& ch = impl_->channelOf(*context);
    ch.internalTrace.end(*context);
    // The thread must have ended before the events are closed, and the count must drop before
    // freeChannel looks at it.
    impl_->endThread(ch);
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(*context);
    if (unit && unit->openCount) --unit->openCount;
    if (unit) impl_->freeChannel(*context, ch, *unit);
    releaseDevice(driver::kUseOpen);
    ds.deviceOpen = 0;
    return 0;
}

int32_t CardFamily::write(const uint8_t* data, uint16_t length) {
    admtrace::Scope scope("driver", "ddDprWrite", false);
    itrace::interfaceIn(data, length);
    return handOver(kCommandExchange, true, data, length);
}

int32_t CardFamily::resetDriver() {
    admtrace::Scope scope("driver", "ddDprResetDriver", false);
    return handOver(kCommandReset, false, nullptr, 0);
}

// Returns -1 only without a context or an open device; the outcome of the command itself is found
// in the status. The frame buffer is filled without the lock, so the previous command must have
// ended before the next telegram is handed over.
int32_t CardFamily::handOver(uint8_t code, bool withFrame, const uint8_t* data, uint16_t length) {
    KavoContext* context = currentContext();
    if (!context) return -1;
    driver::ContextDriverState& ds = driver::driverState(*context);
    if (!ds.deviceOpen) {
        ds.statusWord = driver::kWordNotOpen;
        return -1;
    }
    Channel& ch = impl_->channelOf(*context);
    if (withFrame) {
        ch.frame.clear();
        ch.frame.put(data, length);
        // The telegram buffer holds more than a frame (a full ECU telegram with its header),
        // and the channel copies no more than its host-to-card buffer: a telegram that does
        // not fit either would reach the card cut and be answered as if whole. It is refused
        // instead, with the end state the TCP and Bluetooth families give a telegram their
        // layer refuses, and the card sees nothing of it.
        if (ch.frame.fillState() == FrameBuffer::kCut || ch.frame.length() > ch.h2cSize) {
            ch.frame.clear();
            ch.set(kRefusedTelegram);
            ds.stateBytes = kRefusedTelegram;
            impl_->fetch(*context, ch);
            return 0;
        }
    }
    impl_->command(*context, ch, code);
    return 0;
}

// The returned pointer leads into the context's own state bytes, which the next fetch or command
// overwrites. It is null if the device is not open.
const uint8_t* CardFamily::getDriverStatus() {
    admtrace::Scope scope("driver", "ddDprGetDriverStatus", false);
    KavoContext* context = currentContext();
    if (!context) return nullptr;
    driver::ContextDriverState& ds = driver::driverState(*context);
    if (!ds.deviceOpen) {
        ds.stateBytes = {1, 0, 0, 0};
        ds.statusWord = driver::kWordNotOpen;
        return nullptr;
    }
    impl_->fetch(*context, impl_->channelOf(*context));
    return ds.stateBytes.data();
}

// Returns 1 when an answer was copied to the context's second buffer, 3 when there is nothing to
// receive, and 2 otherwise. Idle state 1 gives 3 without the wait flag and 2 with it.
int32_t CardFamily::receiveBuffer(int32_t waitFlag) {
    admtrace::Scope scope("driver", "ddDprReceiveBuffer", false);
    KavoContext* context = currentContext();
    const uint8_t* state = getDriverStatus();
    if (!context || !state || state[0] == 0x81) return 3;
    driver::ContextDriverState& ds = driver::driverState(*context);
    if (state[0] == 1 && waitFlag == 0) {
        ds.statusWord = driver::kWordNothingToReceive;
        return 3;
    }
    if (state[0] == 5) {
        Channel& ch = impl_->channelOf(*context);
        TelegramBuffer& answer = context->bufferB;
        answer.length = ch.frame.get(answer.data(), static_cast<uint16_t>(kTelegramBufferSize), 1, 0);
        itrace::interfaceOut(answer.data(), answer.length);
        // Returns the channel to idle, so the next fetch reads 1 and the same answer is not
        // delivered twice.
        ch.set({1, 0, 0, 0});
        return 1;
    }
    ds.statusWord = 0;
    return 2;
}

int32_t CardFamily::testResume(bool clear) {
    admtrace::Scope scope("driver", "ddDprTestResume", false);
    KavoContext* context = currentContext();
    driver::UnitDriverSlot* unit = context ? driver::unitDriverSlot(*context) : nullptr;
    if (!unit || unit->connection == 0) return 0;
    uint8_t resumed = 0;
    // A failed driver call counts as not resumed. With clear set, the context's own mark is reset
    // too, while the result still tells what the driver reported.
    if (VCardTestResume(static_cast<uint32_t>(unit->connection), &resumed, clear ? 1 : 0) != 0) return 0;
    if (clear) context->resumed = 0;
    return resumed ? 1 : 0;
}

int32_t CardFamily::activateTrace(driver::TraceSetup& setup) {
    admtrace::Scope scope("driver", "ddDprActivateTrace", false);
    KavoContext* context = currentContext();
    if (!context) return kTraceInactive;
    // The interrupt event exists only while the unit has a channel open; before that, 0 is passed.
    return activateCardTrace(*context, impl_->traceOf(*context), impl_->handlesOf(*context).interrupt, setup);
}

void CardFamily::deactivateTrace() {
    admtrace::Scope scope("driver", "ddDprDeactivateTrace", false);
    if (KavoContext* context = currentContext()) deactivateCardTrace(*context, impl_->traceOf(*context));
}

int32_t CardFamily::flushTrace() {
    admtrace::Scope scope("driver", "ddDprFlushTrace", false);
    KavoContext* context = currentContext();
    return context ? flushCardTrace(*context, impl_->traceOf(*context)) : kTraceError;
}

int32_t CardFamily::getTraceData(uint8_t* buffer, int32_t length, int32_t* count) {
    admtrace::Scope scope("driver", "ddDprGetTraceData", false);
    // Set first, so the count is 0 even if there is no context.
    if (count) *count = 0;
    KavoContext* context = currentContext();
    return context ? getCardTraceData(*context, impl_->traceOf(*context), buffer, length, count) : kTraceError;
}

CardFamily& cardFamily() {
    // Built on the first call. Its destructor runs when the process ends and stops the channel
    // threads still running then.
    static CardFamily family;
    return family;
}

}  // namespace kavolib::card
