// The TCP family: binding of the layer, the unit's connection (one event set per unit, so a
// second context on the same unit shares the connection's events), open and close with the
// receive thread, and the status fetch shared by the device-layer families.
#include "driver/ether_family.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

#include "admin/api_state.h"
#include "base/clock.h"
#include "driver/board_types.h"
#include "driver/driver_layer.h"
#include "driver/layer_library.h"
#include "driver/unit_uses.h"
#include "hollen/dev_info.h"
#include "win/handle.h"
#include "win/sync.h"
#include "win/thread.h"

namespace kavolib::driver {
namespace {

constexpr uint32_t kHandOverMs = 50;
constexpr int32_t kPairs = 3;
constexpr uint8_t kCommandReset = 1, kCommandWrite = 2, kCommandExit = 3;
constexpr uint32_t kControlTraceOn = 5, kControlTraceOff = 6;
using StateBytes = std::array<uint8_t, 4>;

// Waits on a thread's event; the API lock is given up meanwhile when the caller holds it.
uint32_t waitOnThread(win::Handle event, uint32_t ms) {
    std::optional<ApiUnlocked> unlocked;
    if (apiLock().heldByThisThread()) unlocked.emplace();
    return win::waitForSingleObject(event, ms);
}

bool signalled(win::Handle event) { return event && win::waitForSingleObject(event, 0) == win::WAIT_OBJECT_0; }

void closeEvents(layers::LinkCommEventSet& set) {
    for (int32_t i = 0; i < kPairs; ++i) {
        if (set.data[i]) win::closeHandle(set.data[i]);
        if (set.second[i]) win::closeHandle(set.second[i]);
    }
    set = layers::LinkCommEventSet{};
}

}  // namespace

struct Record {
    KavoContext* context = nullptr;  // nullptr while free
    int32_t handle = 0;
    int32_t receiveTimeout = 5000;
    const layers::LinkCommEventSet* events = nullptr;  // the unit's
    std::mutex lock;
    StateBytes status{kStateIdle, 0, 0, 0};  // guarded by lock
    win::Handle request = 0, done = 0, exit = 0;
    std::atomic<uint8_t> command{0};
    // Owned by the receive thread between open and close.
    bool timedOut = false;  // the last command ended in an answer time-out
    bool restart = false;   // communication was stopped after a failed wait
    win::Thread thread;

    void set(StateBytes bytes) {
        std::lock_guard<std::mutex> guard(lock);
        status = bytes;
    }
};

struct EtherFamily::Impl {
    std::string libraryName;
    LayerLibrary layer;
    std::array<Record, kContextCount> records;
    std::array<layers::LinkCommEventSet, kUnitSlots> unitEvents{};

    Record& recordOf(const KavoContext& context) { return records[static_cast<size_t>(context.number) % kContextCount]; }

    bool abortCheck(Record& r) {
        if (!signalled(r.events->second[0])) return false;
        r.set({kStateError, 4, 0, 31});
        return true;
    }

    void stopAfterFailedWait(Record& r) {
        if (layer.stop) layer.stop(r.handle);
        r.restart = true;
    }

    // One command: write the context's telegram, wait for the answer, read it back.
    void exchange(Record& r) {
        if (abortCheck(r)) return;
        TelegramBuffer& buffer = r.context->bufferB;
        bool failed = false;
        if (r.restart) {
            if (!layer.start || !layer.start(r.handle, r.events)) {
                r.set({kStateError, 4, 0, 31});
                return;
            }
            r.restart = false;
        }
        if (!r.timedOut) {
            // The layer answers 1 for a telegram taken; 0 and -1 (link broken) are failures.
            if (!layer.write || layer.write(r.handle, 0, buffer.length, buffer.data(), buffer.length,
                                            layers::kWriteHeader | layers::kWriteSend) <= 0) {
                r.set({kStateError, 4, 0, 31});
                failed = true;
            }
        }
        buffer.length = 0;
        if (failed || abortCheck(r)) return;
        uint32_t waited = win::waitForSingleObject(r.events->data[0], static_cast<uint32_t>(r.receiveTimeout));
        if (waited != win::WAIT_OBJECT_0) {
            r.timedOut = waited == win::WAIT_TIMEOUT;
            r.set({kStateError, static_cast<uint8_t>(r.timedOut ? 2 : 0), 0, 0});
            stopAfterFailedWait(r);
            return;
        }
        int32_t n = layer.read ? layer.read(r.handle, 0, buffer.data(), static_cast<int32_t>(kTelegramBufferSize)) : -1;
        if (n < 0) {
            r.set({kStateError, 0, 0, 0});
            return;
        }
        buffer.length = static_cast<uint16_t>(n);
        r.timedOut = false;
        if (!abortCheck(r)) r.set({kStateAnswer, 0, 0, 0});
    }

    uint32_t receiveLoop(Record& r) {
        for (;;) {
            if (abortCheck(r)) win::setEvent(r.done);
            win::waitForSingleObject(r.request, win::INFINITE);
            uint8_t command = r.command.load();
            if (command == kCommandExit) break;
            if (command == kCommandReset) {
                r.timedOut = false;
                r.set({kStateIdle, 0, 0, 0});
            } else if (command == kCommandWrite) {
                exchange(r);
            } else {
                continue;
            }
            win::setEvent(r.done);
        }
        r.set({kStateIdle, 0, 0, 0});
        win::setEvent(r.exit);
        return 0;
    }

    // Status fetch: the record's bytes become the context's copy and its status word.
    void fetch(KavoContext& context, Record& r) {
        ContextDriverState& ds = driverState(context);
        uint8_t state = ds.stateBytes[0];
        if (state != kStateIdle && state != kStateAnswer && state != kStateError) waitOnThread(r.done, kHandOverMs);
        {
            std::lock_guard<std::mutex> guard(r.lock);
            ds.stateBytes = r.status;
        }
        ds.statusWord = statusWordFor(ds.stateBytes);
    }

    // Hands a command to the receive thread and collects what it reached within 50 ms.
    void command(KavoContext& context, Record& r, uint8_t code) {
        r.set({kStateBusy, 0, 0, 0});
        driverState(context).stateBytes = {kStateBusy, 0, 0, 0};
        r.command.store(code);
        win::setEvent(r.request);
        fetch(context, r);
    }

    void freeRecord(Record& r) {
        for (win::Handle* event : {&r.request, &r.done, &r.exit})
            if (*event) win::closeHandle(*event), *event = 0;
        r.context = nullptr;
        r.events = nullptr;
    }

    void endThread(Record& r) {
        r.command.store(kCommandExit);
        win::setEvent(r.request);
        waitOnThread(r.exit, win::INFINITE);
        r.thread = win::Thread{};
    }
};

EtherFamily::EtherFamily(std::string library) : impl_(std::make_unique<Impl>()) {
    impl_->libraryName = std::move(library);
}

EtherFamily::~EtherFamily() {
    for (Record& r : impl_->records)
        if (r.context) impl_->endThread(r), impl_->freeRecord(r);
    for (auto& set : impl_->unitEvents) closeEvents(set);
    // The layer stays loaded across ends of the API, but not past its family: its own
    // threads must stop before the process's statics go.
    impl_->layer.unbind();
}

void EtherFamily::baseInit() {
    for (int32_t unit = 0; unit < kUnitSlots; ++unit) {
        UnitDriverSlot& slot = unitDriverSlotAt(unit);
        slot.boardType = kBoardUnknown;
        slot.openCount = 0;
        slot.windowBase = 0;
        slot.connection = 0;
        slot.counters[kTypeEther] = {};
    }
    for (Record& r : impl_->records)
        if (!r.context) r.set({kStateIdle, 0, 0, 0});
    impl_->layer.bind(impl_->libraryName);
}

// The layer is freed at the API's end like the other families': a loaded layer keeps its own
// threads, which must not run on into the process's exit.
void EtherFamily::baseEnd() {
    for (Record& r : impl_->records)
        if (r.context) return;  // a context still open keeps its layer
    impl_->layer.unbind();
}

int32_t EtherFamily::connect(KavoContext& context) {
    LayerLibrary& layer = impl_->layer;
    if (!layer.openHw) return 10;
    const TDevInfo* device = context.deviceInfo;
    int32_t handle = layer.openHw(device ? device->type : 0, device && device->u.net.target ? device->u.net.target : "");
    if (handle == 0) return 13;
    layers::LinkCommEventSet local{};
    local.count = kPairs;
    for (int32_t i = 0; i < kPairs; ++i) {
        local.data[i] = win::createEvent(false, false);
        local.second[i] = win::createEvent(true, false);
    }
    if (!layer.start || !layer.start(handle, &local)) {
        if (layer.close) layer.close(handle);
        closeEvents(local);
        return 1;
    }
    UnitDriverSlot* unit = unitDriverSlot(context);
    unit->connection = handle;
    context.tcpConnection = handle;
    impl_->unitEvents[static_cast<size_t>(context.unitIndex)] = local;
    if (context.tcpEvents) *context.tcpEvents = local;
    if (layer.control) {
        layers::ControlCommandRecord record{kControlTraceOff, 1};
        layer.control(handle, &record);
    }
    return 0;
}

int32_t EtherFamily::disconnect(KavoContext& context) {
    UnitDriverSlot* unit = unitDriverSlot(context);
    if (!unit || unit->connection == 0) return 0;
    int32_t handle = unit->connection;
    if (impl_->layer.stop) impl_->layer.stop(handle);
    if (impl_->layer.close) impl_->layer.close(handle);
    context.tcpConnection = 0;
    if (context.tcpEvents) *context.tcpEvents = layers::LinkCommEventSet{};
    closeEvents(impl_->unitEvents[static_cast<size_t>(context.unitIndex)]);
    return 0;
}

int32_t EtherFamily::openDevice() {
    KavoContext* context = currentContext();
    if (!context) return -1;
    ContextDriverState& ds = driverState(*context);
    if (ds.deviceOpen) return 0;
    context->bufferB.length = 0;
    if (deviceKind(*context) == kBoardUnknown) {
        ds.statusWord = kWordUnknownDriver;
        return -1;
    }
    if (accessDevice(*this, kTypeEther, kUseOpen) != 0) {
        ds.statusWord = 1;
        return -1;
    }
    UnitDriverSlot* unit = unitDriverSlot(*context);
    Record& r = impl_->recordOf(*context);
    r.context = context;
    r.handle = unit->connection;
    r.receiveTimeout = receiveTimeoutOf(*context);
    r.events = &impl_->unitEvents[static_cast<size_t>(context->unitIndex)];
    r.timedOut = r.restart = false;
    r.request = win::createEvent(false, false);
    r.done = win::createEvent(false, false);
    r.exit = win::createEvent(false, false);
    auto undo = [&] {
        impl_->freeRecord(r);
        ds.deviceOpen = 0;
        releaseDevice(*this, kTypeEther, kUseOpen);
        ds.statusWord = 1;
        return -1;
    };
    if (!r.request || !r.done || !r.exit) return undo();
    Impl* impl = impl_.get();
    Record* record = &r;
    r.thread = win::Thread([impl, record](const win::StopToken&) { return impl->receiveLoop(*record); });
    if (!r.thread.valid()) return undo();
    ++unit->openCount;
    ds.statusWord = 0;
    ds.deviceOpen = 1;
    impl_->command(*context, r, kCommandReset);
    if (ds.statusWord == 0) return 0;
    ds.deviceOpen = 0;
    impl_->endThread(r);
    --unit->openCount;
    return undo();
}

int32_t EtherFamily::closeDevice() {
    KavoContext* context = currentContext();
    if (!context) return 0;
    ContextDriverState& ds = driverState(*context);
    if (!ds.deviceOpen) return 0;
    Record& r = impl_->recordOf(*context);
    impl_->endThread(r);
    impl_->freeRecord(r);
    if (UnitDriverSlot* unit = unitDriverSlot(*context); unit && unit->openCount) --unit->openCount;
    releaseDevice(*this, kTypeEther, kUseOpen);
    ds.deviceOpen = 0;
    return 0;
}

// Write and ResetDriver: a command for the receive thread (which sends the context's
// telegram buffer itself), or -1 with status word 512 when the device is not open.
int32_t EtherFamily::write(const uint8_t*, uint16_t) { return handOver(kCommandWrite); }
int32_t EtherFamily::resetDriver() { return handOver(kCommandReset); }

int32_t EtherFamily::handOver(uint8_t code) {
    KavoContext* context = currentContext();
    if (!context) return -1;
    ContextDriverState& ds = driverState(*context);
    if (!ds.deviceOpen) {
        ds.statusWord = kWordNotOpen;
        return -1;
    }
    impl_->command(*context, impl_->recordOf(*context), code);
    return 0;
}

const uint8_t* EtherFamily::getDriverStatus() {
    KavoContext* context = currentContext();
    if (!context) return nullptr;
    ContextDriverState& ds = driverState(*context);
    if (!ds.deviceOpen) {
        ds.stateBytes = {kStateIdle, 0, 0, 0};
        ds.statusWord = kWordNotOpen;
        return nullptr;
    }
    impl_->fetch(*context, impl_->recordOf(*context));
    return ds.stateBytes.data();
}

int32_t EtherFamily::receiveBuffer(int32_t waitFlag) {
    KavoContext* context = currentContext();
    const uint8_t* state = getDriverStatus();
    if (!context || !state || state[0] == kStateError) return 3;
    ContextDriverState& ds = driverState(*context);
    if (state[0] == kStateIdle && waitFlag == 0) {
        ds.statusWord = kWordNothingToReceive;
        return 3;
    }
    if (state[0] == kStateAnswer) {
        impl_->recordOf(*context).set({kStateIdle, 0, 0, 0});
        return 1;
    }
    ds.statusWord = 0;
    return 2;
}

EtherFamily& etherFamily() {
    // The layer's threads read the clock until the family frees the layer at exit, so the
    // clock is made before the family and outlives it.
    (void)base::clock();
    static EtherFamily family;
    return family;
}

}  // namespace kavolib::driver
