// The communication-trace exports: the front ends of the local trace services
// (comtrace/com_trace.h) with their trace status out (ctStatus), the process-wide
// "NoTraceItems" switch, and the forwarding of network contexts.
//
// Each export sets *traceStatus to 1 first, makes the handle's context current and requires
// it initialised (28). A service status of 1 (error) or 2 (inactive) is the API error 53
// (internal 44, "COMMUNICATION TRACE ERROR"); deactivation fails only on 1.
//
// "NoTraceItems": every KavoComTrcActivate clears the flag and reads the key again for its
// context; while it is set the trace is off for all contexts of the process: activation,
// deactivation and synchronisation report status 0, the item calls status 4 with no item.
#include <array>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "comtrace/com_trace.h"
#include "config/configuration.h"
#include "exports/export_support.h"
#include "kavolib/kavolib.h"
#include "remote/remote_calls.h"

using namespace kavolib;
using namespace kavolib::comtrace;

namespace {

// The trace-info record that KavoComTrcGetTrace hands out through its last argument: the
// number of bytes it copied into the caller's buffer (32-bit). One per context, owned by the
// library, valid until the context's next KavoComTrcGetTrace.
struct TraceInfo {
    int32_t total = 0;
};

struct ExportState {
    bool noTraceItems = false;
    std::array<TraceInfo, kContextCount> infos{};
};

// Process-wide, under the API lock.
ExportState& exportState() {
    static auto* state = new ExportState;
    return *state;
}

void setStatus(int32_t* traceStatus, int32_t value) {
    if (traceStatus) *traceStatus = value;
}

int16_t traceResult(int32_t status) {
    return status == kComTrcError || status == kComTrcInactive ? toApi(ifh::kComTrace) : int16_t(0);
}

// The prologue of the trace exports: 0 when the current context may be used.
int16_t enterInitialised(int32_t handle) {
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    return 0;
}

// A network context's trace runs on the remote API client, in its slot's remote trace window.
int16_t connectNetworkContext(KavoContext& context) {
    if (IfhError error = remote::connectStep(context)) return toApi(error);
    return 0;
}
int16_t remoteActivate(KavoContext& context, int32_t* traceStatus) {
    return remote::comTrcActivate(context.remoteHandle, traceStatus);
}
int16_t remoteDeactivate(KavoContext& context, int32_t* traceStatus) {
    return remote::comTrcDeactivate(context.remoteHandle, traceStatus);
}
int16_t remoteGetItem(KavoContext& context, int32_t* traceStatus, uint8_t** item, uint16_t* length) {
    return remote::comTrcGetItem(context.remoteHandle, traceStatus, item, length);
}

}  // namespace

KAVO_EXPORT int16_t KavoComTrcActivate(int32_t handle, int32_t* traceStatus) {
    setStatus(traceStatus, kComTrcError);
    ApiGuard guard;
    if (int16_t error = enterInitialised(handle)) return error;
    KavoContext& context = *currentContext();
    if (IfhError error = doFindKavo(&context)) return toApi(error);
    if (int16_t error = connectNetworkContext(context)) return error;
    int32_t noTraceItems = 0;
    if (doGetConfigLong("NoTraceItems", &noTraceItems) != ifh::kNone) noTraceItems = 0;
    exportState().noTraceItems = noTraceItems != 0;
    if (exportState().noTraceItems) {
        setStatus(traceStatus, kComTrcReady);
        return 0;
    }
    if (forwardsToRemote()) return remoteActivate(context, traceStatus);
    const int32_t status = comTrcActivate(context.number);
    setStatus(traceStatus, status);
    return traceResult(status);
}

KAVO_EXPORT int16_t KavoComTrcDeactivate(int32_t handle, int32_t* traceStatus) {
    setStatus(traceStatus, kComTrcError);
    ApiGuard guard;
    if (int16_t error = enterInitialised(handle)) return error;
    if (exportState().noTraceItems) {
        setStatus(traceStatus, kComTrcReady);
        return 0;
    }
    KavoContext& context = *currentContext();
    int32_t remoteStatus = kComTrcError;
    const int16_t remoteResult = forwardsToRemote() ? remoteDeactivate(context, &remoteStatus) : 0;
    const int32_t status = comTrcDeactivate(context.number);
    setStatus(traceStatus, status);
    return status == kComTrcError ? toApi(ifh::kComTrace) : remoteResult;
}

KAVO_EXPORT int16_t KavoComTrcSynchronize(int32_t handle, int32_t* traceStatus) {
    setStatus(traceStatus, kComTrcError);
    ApiGuard guard;
    if (int16_t error = enterInitialised(handle)) return error;
    // Nothing is forwarded: a network context's window resynchronises by itself.
    if (exportState().noTraceItems || forwardsToRemote()) {
        setStatus(traceStatus, kComTrcReady);
        return 0;
    }
    const int32_t status = comTrcSynchronize(currentContext()->number);
    setStatus(traceStatus, status);
    return traceResult(status);
}

KAVO_EXPORT int16_t KavoComTrcGetItem(int32_t handle, int32_t* traceStatus, uint8_t** item,
                                      uint16_t* length) {
    setStatus(traceStatus, kComTrcError);
    if (item) *item = nullptr;
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (forwardsToRemote()) return remoteGetItem(*currentContext(), traceStatus, item, length);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    if (exportState().noTraceItems) {
        setStatus(traceStatus, kComTrcEmpty);
        return 0;
    }
    if (!item || !length) return toApi(ifh::kIllegalParameters);
    const int32_t status = comTrcGetItem(currentContext()->number, item, length);
    setStatus(traceStatus, status);
    return traceResult(status);
}

KAVO_EXPORT int16_t KavoComTrcGetTrace(int32_t handle, int32_t* traceStatus, char* buffer,
                                       int32_t length, void** info) {
    setStatus(traceStatus, kComTrcError);
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    // The block copy has no remote form.
    if (networkCheck()) return toApi(ifh::kComTrace);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    KavoContext& context = *currentContext();
    TraceInfo& record = exportState().infos[size_t(context.number)];
    record.total = 0;
    if (info) *info = &record;
    if (exportState().noTraceItems) {
        setStatus(traceStatus, kComTrcEmpty);
        return 0;
    }
    if (!buffer || length < 0) return toApi(ifh::kIllegalParameters);
    const int32_t status =
        comTrcGetTrace(context.number, reinterpret_cast<uint8_t*>(buffer), length, &record.total);
    setStatus(traceStatus, status);
    return traceResult(status);
}

KAVO_EXPORT int16_t KavoComTrcGetDbgInfo32(int32_t handle, int32_t* a, int16_t* b) {
    ApiGuard guard;
    if (int16_t error = enterInitialised(handle)) return error;
    comTrcDbgInfo(currentContext()->number, a, b);
    return 0;
}

KAVO_EXPORT int16_t KavoComTrcGetLastError32(int32_t handle, int32_t* error) {
    ApiGuard guard;
    if (int16_t failure = enterInitialised(handle)) return failure;
    const int32_t status = comTrcLastError(currentContext()->number);
    if (error) *error = status;
    return 0;
}
