// Inside the device-layer families: a unit's connection events, the per-context record the
// API thread and the receive thread share, and the family's state. Used by the family's own
// files only.
//
// Record fields: `lock` guards `status`; `command` is handed over through `request`; the
// receive thread owns `timedOut`, `restart` and `lateAnswer` between open and close; the rest
// is written by the API thread while no receive thread runs.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "admin/api_state.h"
#include "driver/device_layer_family.h"
#include "driver/internal_trace.h"
#include "driver/layer_library.h"
#include "driver/thread_wait.h"
#include "firmware/family_loader_link.h"
#include "win/handle.h"
#include "win/thread.h"

namespace kavolib::driver {

using StateBytes = std::array<uint8_t, 4>;

inline constexpr uint32_t kHandOverMs = 50;
inline constexpr int32_t kTelegramChannel = 0, kTraceChannel = 1;
inline constexpr uint8_t kCommandReset = 1, kCommandWrite = 2, kCommandExit = 3;
inline constexpr uint32_t kControlTraceOn = 5, kControlTraceOff = 6;
inline constexpr StateBytes kIdle{kStateIdle, 0, 0, 0}, kBusy{kStateBusy, 0, 0, 0},
    kAnswer{kStateAnswer, 0, 0, 0}, kAborted{kStateError, 4, 0, 31},
    kTimedOut{kStateError, 2, 0, 0}, kFailed{kStateError, 0, 0, 0};

// A unit's connection events in the layout its layer takes (USB four pairs, else three). The
// data events are auto-reset, the second (broken) events manual-reset.
struct UnitEvents {
    bool usbLayout = false;
    layers::UsbCommEventSet usb{};
    layers::LinkCommEventSet link{};

    int32_t pairs() const { return usbLayout ? 4 : 3; }
    win::Handle data(int32_t channel) const;
    win::Handle second(int32_t channel) const;
    // Makes `pairs` pairs and writes the count word; false when an event cannot be made.
    bool create(bool usb, uint16_t countWord);
    void close();
};

struct Record {
    KavoContext* context = nullptr;  // nullptr while free
    int32_t handle = 0;
    int32_t receiveTimeout = 5000;
    const UnitEvents* events = nullptr;  // the unit's
    std::mutex lock;
    StateBytes status = kIdle;  // guarded by lock
    win::Handle request = 0, done = 0, exit = 0;
    std::atomic<uint8_t> command{0};
    bool timedOut = false;  // the last command ended in an answer time-out
    bool restart = false;   // communication was stopped after a failed wait
    // The wait that stopped it timed out: the interface may still answer that telegram after
    // the restart. A reset command does not change that.
    bool lateAnswer = false;
    win::Thread thread;
    // The context's internal communication trace thread ("ComTrace" or "ExpertMode" set).
    InternalTrace internalTrace;

    void set(StateBytes bytes) {
        std::lock_guard<std::mutex> guard(lock);
        status = bytes;
    }
};


struct DeviceLayerFamily::Impl {
    explicit Impl(const FamilyProfile& p, std::vector<std::string> names)
        : profile(p), libraries(names.empty() ? p.libraries : std::move(names)) {}

    const FamilyProfile& profile;
    std::vector<std::string> libraries;
    LayerLibrary layer;
    std::array<Record, kContextCount> records;
    std::array<UnitEvents, kUnitSlots> unitEvents;
    // The family's firmware-load use, registered for its driver type at start.
    std::unique_ptr<firmware::FamilyLoaderLinkSource> loaderSource;

    Record& recordOf(const KavoContext& context) {
        return records[static_cast<size_t>(context.number) % kContextCount];
    }
    UnitEvents& eventsOf(const KavoContext& context) {
        return unitEvents[static_cast<size_t>(context.unitIndex) % kUnitSlots];
    }
    bool anyOpen() const;

    // The layer's calls with this family's arguments.
    int32_t openLayer(const KavoContext& context) const;
    int32_t start(int32_t handle, const UnitEvents& events) const;
    int32_t control(int32_t handle, uint32_t code) const;
    // The context's copy of its connection handle and events for this family.
    int32_t& contextHandle(KavoContext& context) const;
    void publishEvents(KavoContext& context, const UnitEvents* events) const;

    // Receive thread (device_layer_receive.cpp).
    bool abortCheck(Record& r);
    void dropLateAnswer(Record& r);
    void exchange(Record& r);
    uint32_t receiveLoop(Record& r);

    // API thread side of the hand-over.
    void fetch(KavoContext& context, Record& r);
    void command(KavoContext& context, Record& r, uint8_t code);
    void endThread(Record& r);
    void freeRecord(Record& r);
};

}  // namespace kavolib::driver
