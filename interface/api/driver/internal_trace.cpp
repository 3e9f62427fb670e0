/*
 * Runs comTrcThread for one context and ends it again through a flag and an event kept in that
 * context. The order is prepare, start, end: end returns at once when nothing was prepared, so a
 * thread started without prepare would not be stopped by it.
 */
#include "driver/internal_trace.h"

#include "comtrace/com_trace.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "driver/thread_wait.h"
#include "win/sync.h"

namespace kavolib::driver {
namespace {

// How long a close waits for the trace thread to end.
constexpr uint32_t kTraceThreadEndMs = 1000;

}  // namespace

bool InternalTrace::wanted(const KavoContext& context) {
    const DeviceSlot* slot = deviceSlot(context.deviceIndex);
    return slot && slot->device && (slot->device->comTrace != 0 || slot->device->expertMode != 0);
}

bool InternalTrace::prepare(KavoContext& context) {
    // Set before the event is made, so that end also resets the state after a failed prepare.
    prepared_ = true;
    context.traceExitEvent = win::createEvent(false, false);
    return context.traceExitEvent != 0;
}

bool InternalTrace::start(KavoContext& context) {
    context.internalTraceRunning.value = 1;
    const int32_t number = context.number;
    thread_ = win::Thread([number](const win::StopToken&) {
        comtrace::comTrcThread(number);
        return 0u;
    });
    // With the flag back at 0, end skips its wait for an event that no thread would signal.
    if (!thread_.valid()) context.internalTraceRunning.value = 0;
    return thread_.valid();
}

void InternalTrace::end(KavoContext& context) {
    if (!prepared_) return;
    bool ended = true;
    if (context.internalTraceRunning.value == 1) {
        context.internalTraceRunning.value = 0;
        ended = waitOnThread(context.traceExitEvent, kTraceThreadEndMs) == win::WAIT_OBJECT_0;
    }
    if (thread_.valid()) {
        if (ended) thread_.join();
        else thread_.stop(0);
        thread_ = win::Thread{};
    }
    if (context.traceExitEvent) win::closeHandle(context.traceExitEvent);
    context.traceExitEvent = 0;
    prepared_ = false;
}

}  // namespace kavolib::driver
