// Binding, releasing and selecting contexts, their start and end, and the checks every
// context export runs (system_layer.h).
#include <cstring>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "base/text.h"
#include "binding/siblings.h"
#include "comtrace/com_trace.h"
#include "config/software_config.h"
#include "driver/driver_layer.h"
#include "interp/interpreter.h"
#include "remote/remote_client.h"
#include "trace/admin_trace.h"
#include "trace/interface_trace.h"

namespace kavolib {
namespace {

bool isEmpty(const char* text) { return !text || !text[0]; }

// A null on either side is no match, so two nulls do not compare equal.
bool equalNoCase(const char* a, const char* b) {
    return a && b && base::ansiEqualNoCase(a, b);
}

void freeEcuParameters(KavoContext& context) {
    context.ecuParameters.reset();
    context.ecuParameterLength = 0;
}

}  // namespace

// Each pointer is nulled after its free, so a second call on the same context frees nothing twice.
// The binding indices are left alone.
void dropDeviceLookup(KavoContext& context) {
    if (context.deviceInfo) bound::freeOneDevInfo(context.deviceInfo);
    context.deviceInfo = nullptr;
    if (context.firmwareSet) bound::freeOneKavoFwSet(context.firmwareSet);
    context.firmwareSet = nullptr;
}

TDevSect* deviceOf(const KavoContext& context) {
    const DeviceSlot* slot = deviceSlot(context.deviceIndex);
    return slot ? slot->device : nullptr;
}

// A context bound without a device counts as not simulated.
bool isSimulated(const KavoContext& context) {
    const TDevSect* device = deviceOf(context);
    return device && device->simulation != 0;
}

bool initialisedCheck() {
    const KavoContext* context = currentContext();
    return context && context->initialised == 1;
}

// A simulated device is handled locally even when the context's network flag is set.
bool networkCheck() {
    const KavoContext* context = currentContext();
    return context && context->inUse && context->network && !isSimulated(*context);
}

// Activation decides which handles are accepted. Before it, only 0x7fff passes, which deselects
// the context, and handle 3 gives kAccessDenied. After it, only a bound handle 0..7 passes, and
// 0x7fff gives kInitialization. A refused call leaves the current context as it was.
IfhError doSetCurrentContext(int32_t handle) {
    ApiState& api = apiState();
    if (api.admin.activated) {
        if (handle >= 0 && handle < kContextCount && api.contexts[handle].inUse) {
            setCurrentContextLocked(&api.contexts[handle]);
            return ifh::kNone;
        }
        return ifh::kInitialization;
    }
    if (handle == kNoContextHandle) {
        setCurrentContextLocked(nullptr);
        return ifh::kNone;
    }
    return ifh::kAccessDenied;
}

// Binds the lowest free context to a unit and, if named, one of its applications. The handle is
// set to -1 before the checks that follow, so the caller sees -1 on each later failure. The new
// context is not made current here.
IfhError doGetContextHandle(int32_t* handle, const char* unit, const char* application) {
    admtrace::Scope scope("system1", "DoGetContextHandle", true);
    if (!handle) return ifh::kIllegalParameters;
    *handle = -1;
    ApiState& api = apiState();
    if (isEmpty(unit) || !api.admin.activated) return ifh::kAccessDenied;

    KavoContext* free = nullptr;
    for (KavoContext& context : api.contexts)
        if (!context.inUse) {
            free = &context;
            break;
        }
    // A full table is reported before the names are looked up, so even an unknown unit gives
    // kAccessDenied then.
    if (!free) return ifh::kAccessDenied;

    int32_t unitIndex = -1;
    for (int32_t i = 0; i < kUnitSlots && unitIndex < 0; ++i)
        if (equalNoCase(unitNameOf(i), unit)) unitIndex = i;
    if (unitIndex < 0) return ifh::kInitialization;

    const bool withApplication = !isEmpty(application);
    int32_t deviceIndex = -1;
    if (withApplication) {
        for (int32_t i = 0; i < kDeviceSlots && deviceIndex < 0; ++i) {
            const DeviceSlot* slot = deviceSlot(i);
            // The slot's unit must match too, so an application of the same name under another
            // unit is passed over.
            if (slot && slot->unitIndex == unitIndex && equalNoCase(slot->device->name, application))
                deviceIndex = i;
        }
        if (deviceIndex < 0) return ifh::kInitialization;
    }
    // Without an application, any context bound to the unit is a conflict; with one, only a
    // context on the same device is. If unit 2 is bound with device 5, a request for device 6
    // passes, while device 5 or the bare unit is denied.
    for (const KavoContext& context : api.contexts)
        if (context.inUse && context.unitIndex == unitIndex &&
            (!withApplication || context.deviceIndex == deviceIndex))
            return ifh::kAccessDenied;

    // The record is written only after every check has passed, so a refused request leaves the
    // table unchanged.
    free->unitIndex = unitIndex;
    free->deviceIndex = deviceIndex;
    free->inUse = 1;
    *handle = free->number;
    return ifh::kNone;
}

IfhError doReleaseContextHandle(int32_t handle) {
    admtrace::Scope scope("system1", "DoReleaseContextHandle", true);
    ApiState& api = apiState();
    if (handle < 0 || handle >= kContextCount || !api.contexts[handle].inUse)
        return ifh::kInitialization;
    KavoContext& context = api.contexts[handle];
    context.inUse = 0;
    context.unitIndex = -1;
    context.deviceIndex = -1;
    // The remote slot is closed while remoteHandle still holds its number; only then is it reset
    // to -1.
    if (context.network) {
        remote::closeSlot(context.remoteHandle);
        context.remoteHandle = -1;
        context.network = 0;
    }
    if (context.traceFile != -1) bound::traceClose(context.traceFile);
    context.traceFile = -1;
    dropDeviceLookup(context);
    context.driverType = 0;
    interp::resetHandleState(handle);
    // The selection is cleared whichever handle was released, so a caller working on another
    // context must select it again.
    setCurrentContextLocked(nullptr);
    return ifh::kNone;
}

// Clears what the last program left behind, so its error and power readings do not carry over into
// the new start.
IfhError doInit() {
    admtrace::Scope scope("system1", "DoInit", true);
    KavoContext* context = currentContext();
    if (!context) return ifh::kInitialization;
    context->status = 0;
    context->error = 0;
    context->enhancedState = 0;
    context->power = {-1, -1, -1, -1};
    freeEcuParameters(*context);
    context->initialised = 1;
    return ifh::kNone;
}

// Needs only a current context, not an initialised one, so it also runs its clean-up on a context
// that doInit never started.
IfhError doEnd() {
    admtrace::Scope scope("system1", "DoEnd", true);
    KavoContext* context = currentContext();
    if (!context) return ifh::kInitialization;
    context->initialised = 0;
    // A trace left active would keep its record and shared window, and the context number
    // could not trace again.
    comtrace::comTrcDeactivate(context->number);
    driver::closeDevice();
    driver::releaseComTrace();
    driver::releaseDevice(0);
    freeEcuParameters(*context);
    itrace::end();
    return ifh::kNone;
}

IfhError doBreak() {
    admtrace::Scope scope("system1", "DoBreak", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    KavoContext* context = currentContext();
    // Only a busy status is reset; an error status of 2 and its number stay readable through
    // doGetError.
    if (context->status == 1) {
        context->status = 0;
        context->error = 0;
    }
    return resumeCheck();
}

IfhError resumeCheck() {
    KavoContext* context = currentContext();
    if (!context) return ifh::kNone;
    const TDevSect* device = deviceOf(*context);
    if (!device || device->simulation != 0 || device->testForResume == 0) return ifh::kNone;
    // Once resumed is set, the driver is not asked again and each later call reports kResume,
    // until the record is set up afresh.
    if (!context->resumed && driver::testResume(false) == 0) return ifh::kNone;
    context->status = 0;
    context->error = ifh::kResume;
    context->resumed = 1;
    return ifh::kResume;
}

// Zero stores status 0 (done) and any other number status 2 (error). The return value tells only
// whether the error could be stored.
IfhError doSetError(IfhError error) {
    if (!initialisedCheck()) return ifh::kInitialization;
    KavoContext* context = currentContext();
    context->status = error ? 2 : 0;
    context->error = error;
    return ifh::kNone;
}

IfhError doGetError() {
    admtrace::Scope scope("system1", "DoGetError", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    if (IfhError resume = resumeCheck()) return resume;
    const KavoContext* context = currentContext();
    // A busy program reads as kNone, so an error number is reported only once the status is no
    // longer 1.
    return context->status == 1 ? ifh::kNone : context->error;
}

}  // namespace kavolib
