// The context exports of the administration: binding and ending a context, and the four
// configuration-value exports.
#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "config/configuration.h"
#include "exports/export_support.h"
#include "kavolib/kavolib.h"
#include "remote/remote_calls.h"

using namespace kavolib;

namespace {

// The four configuration-value exports: the prologue with the administration-state check,
// then the remote form for a network context or the local function.
template <class Remote, class Local>
int16_t configCall(int32_t handle, Remote remoteForm, Local local) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (adminStateLocked() != kStateInitialised) return toApi(IfhError(adminStateLocked()));
    if (forwardsToRemote()) return remoteForm(currentContext()->remoteHandle);
    return toApi(local());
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
    return configCall(
        handle, [&](int32_t slot) { return remote::setConfigLong(slot, key, value); },
        [&] { return doSetConfigLong(key, value); });
}

KAVO_EXPORT int16_t KavoGetConfigLong(int32_t handle, const char* key, int32_t* value) {
    return configCall(
        handle, [&](int32_t slot) { return remote::getConfigLong(slot, key, value); },
        [&] { return doGetConfigLong(key, value); });
}

KAVO_EXPORT int16_t KavoSetConfigString(int32_t handle, const char* key, const char* value) {
    return configCall(
        handle, [&](int32_t slot) { return remote::setConfigString(slot, key, value); },
        [&] { return doSetConfigString(key, value); });
}

KAVO_EXPORT int16_t KavoGetConfigString(int32_t handle, const char* key, char* buffer,
                                        int32_t length) {
    return configCall(
        handle,
        [&](int32_t slot) { return remote::getConfigString(slot, key, buffer, length); },
        [&] { return doGetConfigString(key, buffer, length); });
}
