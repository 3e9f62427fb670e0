// The error exports: the context's last error (with the firmware loader's detail) and the
// texts of error numbers and enhanced states, which need neither the library nor a context.
#include "errors/error_texts.h"
#include "exports/export_support.h"
#include "firmware/loader_detail.h"
#include "kavolib/kavolib.h"
#include "remote/remote_calls.h"

using namespace kavolib;

namespace {

// The errors whose detail the firmware loader keeps.
bool hasLoaderDetail(IfhError error) {
    return error == ifh::kLoad || error == ifh::kCardInstallation || error == ifh::kFlash ||
           error == ifh::kDeviceDetection;
}

// Unlike forwardsToRemote(), this doesn't ask for an initialised context, so the last error stays
// readable from the server as long as a remote slot exists. A remoteHandle of -1 means no slot;
// the error is then read locally.
bool hasRemoteHandle() {
    const KavoContext* context = currentContext();
    return networkCheck() && context->remoteHandle != -1;
}

}  // namespace

KAVO_EXPORT int16_t KavoGetError(int32_t handle) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    // The remote result is already an API number and must not pass through toApi, which would add
    // 9 a second time.
    if (hasRemoteHandle()) return remote::getError(currentContext()->remoteHandle);
    return toApi(doGetError());
}

KAVO_EXPORT int16_t KavoGetErrorEx(int32_t handle, int16_t* detail) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (hasRemoteHandle()) return remote::getErrorEx(currentContext()->remoteHandle, detail);
    const IfhError error = doGetError();
    // The detail is 0 for every error outside the loader's four.
    if (detail) *detail = hasLoaderDetail(error) ? firmware::lastDetailCode() : int16_t(0);
    return toApi(error);
}

KAVO_EXPORT int16_t KavoGetErrorText(int32_t handle, int32_t* text) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!text) return 0;
    *text = 0;
    // For a network context the text stays 0, because the loader's detail is only consulted for a
    // local one.
    if (!networkCheck() && hasLoaderDetail(doGetError())) *text = firmware::lastDetailText();
    return 0;
}

KAVO_EXPORT int16_t KavoGetTextForErrorNumber(int32_t apiNumber, char* buffer, int32_t length) {
    // Reverses toApi: API number 53 gives internal 44, and 0 stays 0. API numbers 1 to 8 have no
    // internal counterpart and turn negative, which ends in "Undefined Error".
    const int16_t internal = apiNumber == 0 ? int16_t(0) : int16_t(apiNumber - 9);
    copyErrorText(errorText(internal), buffer, length);
    return 0;
}

KAVO_EXPORT int16_t KavoGetTextForEnhancedState(int32_t conceptNumber, int32_t code, char* buffer,
                                                int32_t length) {
    // Both numbers are cut to their low 16 bits before the lookup, which compares them as signed
    // values.
    copyErrorText(enhancedStateText(int16_t(conceptNumber), int16_t(code)), buffer, length);
    return 0;
}

KAVO_EXPORT int16_t KavoBreak(int32_t handle) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (forwardsToRemote()) return remote::breakCall(currentContext()->remoteHandle);
    return toApi(doBreak());
}
