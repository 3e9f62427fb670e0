// The context exports of the administration: binding and ending a context, and the four
// configuration-value exports.
#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "config/configuration.h"
#include "exports/export_support.h"
#include "kavolib/kavolib.h"
#include "remote/remote_client.h"

using namespace kavolib;

namespace {

// The prologue of the four configuration-value exports; 0 when the local function may run.
int16_t configPrologue(int32_t handle) {
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (adminStateLocked() != kStateInitialised) return toApi(IfhError(adminStateLocked()));
    if (forwardsToRemote()) return remote::unavailable();
    return 0;
}

}  // namespace

KAVO_EXPORT int16_t KavoInit(int32_t* handle, const char* unit, const char* application) {
    ApiGuard guard;
    if (adminStateLocked() != kStateInitialised) return toApi(IfhError(adminStateLocked()));
    if (!unit || !unit[0]) return toApi(ifh::kAccessDenied);
    // Units are named by one letter: only the first character of the unit string counts.
    const char letter[2] = {unit[0], 0};
    IfhError error = doGetContextHandle(handle, letter, application);
    if (!error) error = doSetCurrentContext(*handle);
    if (!error) error = doInit();
    return toApi(error);
}

KAVO_EXPORT int16_t KavoEnd(int32_t handle) {
    ApiGuard guard;
    IfhError error = enterContext(handle);
    if (!error) error = doEnd();
    if (!error) error = doReleaseContextHandle(handle);
    return toApi(error);
}

KAVO_EXPORT int16_t KavoSetConfigLong(int32_t handle, const char* key, int32_t value) {
    ApiGuard guard;
    if (int16_t error = configPrologue(handle)) return error;
    return toApi(doSetConfigLong(key, value));
}

KAVO_EXPORT int16_t KavoGetConfigLong(int32_t handle, const char* key, int32_t* value) {
    ApiGuard guard;
    if (int16_t error = configPrologue(handle)) return error;
    return toApi(doGetConfigLong(key, value));
}

KAVO_EXPORT int16_t KavoSetConfigString(int32_t handle, const char* key, const char* value) {
    ApiGuard guard;
    if (int16_t error = configPrologue(handle)) return error;
    return toApi(doSetConfigString(key, value));
}

KAVO_EXPORT int16_t KavoGetConfigString(int32_t handle, const char* key, char* buffer,
                                        int32_t length) {
    ApiGuard guard;
    if (int16_t error = configPrologue(handle)) return error;
    return toApi(doGetConfigString(key, buffer, length));
}
