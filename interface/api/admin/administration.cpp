// Start and end of the library, activation and the library entry point (system_layer.h).
#include <cstdlib>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "base/clock.h"
#include "binding/siblings.h"
#include "comtrace/com_trace.h"
#include "config/software_config.h"
#include "driver/driver_layer.h"
#include "firmware/package_reader.h"
#include "interp/interpreter.h"
#include "trace/admin_trace.h"

namespace kavolib {
namespace {

bool g_setUp = false;  // guarded by the API lock
bool g_detachRegistered = false;  // guarded by the API lock

void detachProcess();

// Frees what a context owns through the bound libraries: its device information, its
// firmware set and its ECU parameter block. Its binding fields stay as they are.
void releaseOwnedLocked(KavoContext& context) {
    dropDeviceLookup(context);
    context.ecuParameters.reset();
    context.ecuParameterLength = 0;
}

void unbindEverythingLocked() {
    admtrace::close();
    unbindAll();
    admtrace::resetAfterUnbind();
    g_setUp = false;
}

}  // namespace

bool librarySetUp() { return g_setUp; }
int16_t adminStateLocked() { return apiState().state; }
void setAdminStateLocked(int16_t state) { apiState().state = state; }

int16_t admInitLocked() {
    assertApiLockHeld();
    ApiState& api = apiState();
    if (api.state == kStateIncompatible) {
        api.state = kStateNotInitialised;
        return toApi(ifh::kIllegalVersion);
    }
    if (!bindAll()) {
        api.state = kStateNotInitialised;
        g_setUp = false;
        return toApi(ifh::kInitialization);
    }
    // A trace left open by an earlier start is closed, not forgotten.
    admtrace::close();

    api.admin = AdminRecord{};
    setCurrentContextLocked(nullptr);
    for (int32_t i = 0; i < kContextCount; ++i) {
        releaseOwnedLocked(api.contexts[i]);
        setUpContext(api.contexts[i], i);
        interp::resetHandleState(i);
    }
    if (IfhError error = driver::baseInit()) {
        api.state = kStateNotInitialised;
        unbindEverythingLocked();
        return toApi(error);
    }
    firmware::clearConceptTables();
    comtrace::setUpRecordsOnce();
    api.state = kStateInitialised;
    g_setUp = true;

    if (IfhError error = loadSoftwareConfigLocked()) {
        api.state = kStateNotInitialised;
        unbindEverythingLocked();
        return toApi(error);
    }
    admtrace::open();
    bound::reviveKavos();
    // The end at unload must run while what it ends still exists: registered now, after the
    // driver families and the bindings it ends were made, it runs before they are destroyed,
    // both at the process's exit and when the library is unloaded.
    if (!g_detachRegistered) g_detachRegistered = std::atexit(detachProcess) == 0;
    return 0;
}

void admEndLocked() {
    assertApiLockHeld();
    ApiState& api = apiState();
    api.state = kStateNotInitialised;
    for (KavoContext& context : api.contexts) {
        context.usbEvents.reset();
        context.blueEvents.reset();
        context.tcpEvents.reset();
        releaseOwnedLocked(context);
    }
    if (configLoaded()) {
        driver::baseEnd();
        freeSoftwareConfigLocked();
    }
    setCurrentContextLocked(nullptr);
    unbindEverythingLocked();
}

IfhError doActivate() {
    admtrace::Scope scope("system1", "DoActivate", true);
    apiState().admin.activated = 1;
    setCurrentContextLocked(nullptr);
    return ifh::kNone;
}

IfhError doDeactivate() {
    admtrace::Scope scope("system1", "DoDeactivate", true);
    ApiState& api = apiState();
    for (const KavoContext& context : api.contexts)
        if (context.inUse) return ifh::kAccessDenied;
    api.admin.activated = 0;
    setCurrentContextLocked(nullptr);
    return ifh::kNone;
}

void doCheckAdmStatus(int32_t* activated, int32_t* configured) {
    admtrace::Scope scope("system1", "DoCheckAdmStatus", true);
    if (activated) *activated = apiState().admin.activated == 1 ? 1 : 0;
    if (configured) *configured = configLoaded() ? 1 : 0;
}

namespace {

// The library entry point's detach, for a program that never called KavoAdmEnd: let internal
// threads settle, then end as KavoAdmEnd does.
void detachProcess() {
    ApiGuard guard;
    if (!g_setUp && !configLoaded()) return;
    base::sleepMs(100);
    admEndLocked();
}

}  // namespace

}  // namespace kavolib
