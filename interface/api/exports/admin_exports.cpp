// The administration exports: start and end of the library, compatibility, activation, the
// configuration reload and the administration getters.
#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "config/configuration.h"
#include "config/software_config.h"
#include "exports/export_support.h"
#include "kavolib/kavolib.h"
#include "remote/remote_client.h"

using namespace kavolib;

namespace {

// The administration state as an API number; 0 when initialised.
int16_t stateError() { return adminStateLocked() == kStateInitialised ? 0 : toApi(adminStateLocked()); }

}  // namespace

KAVO_EXPORT int16_t KavoAdmInit(void) {
    ApiGuard guard;
    return admInitLocked();
}

KAVO_EXPORT int16_t KavoAdmEnd(void) {
    ApiGuard guard;
    admEndLocked();
    return 0;
}

KAVO_EXPORT int16_t KavoAdmIsCompatible(int32_t version) {
    ApiGuard guard;
    if (version >= 3 && version <= 4) return 0;
    setAdminStateLocked(kStateIncompatible);
    return toApi(ifh::kIllegalVersion);
}

KAVO_EXPORT int16_t KavoAdmActivate(void) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    return toApi(doActivate());
}

// The remote slots are reset before deactivation is tried, so a deactivation refused for a
// bound context still leaves no remote slot behind: that context's network link is gone and
// it can only be ended.
KAVO_EXPORT int16_t KavoAdmDeactivate(void) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    remote::resetSlots();
    return toApi(doDeactivate());
}

KAVO_EXPORT int16_t KavoCheckAdmStatus(int32_t* activated, int32_t* configured) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    doCheckAdmStatus(activated, configured);
    return 0;
}

KAVO_EXPORT int16_t KavoAdmReadConfigFile(void) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    IfhError error = doDeactivate();
    if (!error) {
        error = loadSoftwareConfigLocked();
        setAdminStateLocked(error ? kStateNotInitialised : kStateInitialised);
    }
    doActivate();
    return toApi(error);
}

KAVO_EXPORT int16_t KavoAdmGetApiConfig(uint8_t* record) {
    ApiGuard guard;
    return toApi(doGetApiConfig(record));
}

KAVO_EXPORT int16_t KavoAdmGetUnits(uint8_t* entries, int32_t count) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    return toApi(doGetUnits(entries, count));
}

KAVO_EXPORT int16_t KavoAdmGetUnitConfig(uint8_t* unitEntry, uint8_t* record) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    return toApi(doGetUnitConfig(unitEntry, record));
}

KAVO_EXPORT int16_t KavoAdmGetDevices(uint8_t* entries, int32_t count) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    return toApi(doGetDevices(entries, count));
}

KAVO_EXPORT int16_t KavoAdmGetDeviceConfig(uint8_t* deviceEntry, uint8_t* record) {
    ApiGuard guard;
    if (int16_t error = stateError()) return error;
    return toApi(doGetDeviceConfig(deviceEntry, record));
}
