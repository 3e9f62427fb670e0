// What the host's thread and the worker thread share, and the objects that hand the worker
// over between them. The worker co-owns all of it, so a worker that outlives its client
// (abandoned inside the component, its code held) still finds everything it touches, also
// after the host has freed the plug-in.
//
// Lock: CHuxSharedState::lock guards every field below it; it is held only for copies, never
// across a wait or a call out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "com/variant.h"
#include "hux_trace.h"
#include "win/sync.h"

namespace hemlar {

struct CHuxSharedState {
    win::CriticalSection lock;
    uint32_t result = 0;             // status of the last finished request
    std::u16string parameterName;    // the request's; absent when hasParameterName is false
    bool hasParameterName = false;
    com::Variant parameterValue;
    com::Variant moduleType;         // VT_UI1
    int32_t percentage = 0;
    std::string message;
    bool dialogPending = false;
    std::string dialogMessage;
    std::string dialogCaption;
    uint32_t dialogType = 0;
    int32_t dialogAnswer = 0;
    // The client has ended: every later dialog gets the cautious button, results go nowhere.
    bool detached = false;
};

struct HuxWorkerContext {
    explicit HuxWorkerContext(frame::CPluginTrace* pluginTrace) : trace(pluginTrace) {}

    HuxTrace trace;
    int32_t simulation = 0;
    // Unnamed, auto-reset, not signalled.
    std::shared_ptr<win::Event> stop;
    std::shared_ptr<win::Event> setParameter;
    std::shared_ptr<win::Event> isSupported;
    std::shared_ptr<win::Event> calibrate;
    // Manual-reset: set by the loader once the worker's hold is all that keeps the plug-in.
    std::shared_ptr<win::Event> hostGone;
    // Manual-reset, set while no calibration is asked for: the worker then waits for a request
    // or answers a short one, and ends at once when its host goes (the loader's free waits a
    // moment for it). Reset by the host when it starts a calibration, set again by the worker
    // before it gives the calibration's end back.
    std::shared_ptr<win::Event> idle;
    // Present only when the component's dialogs go to the host.
    std::shared_ptr<win::Event> dialogEnd;
    // Whoever holds it owns the worker (count 1, maximum 1).
    std::shared_ptr<win::Semaphore> request;
    CHuxSharedState shared;
};

}  // namespace hemlar
