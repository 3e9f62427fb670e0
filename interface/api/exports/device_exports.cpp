// The device and firmware exports. Opening looks the context's interface up and starts the
// open program (a network interface goes to the remote API client); an interface that went
// through a suspend gets its firmware loaded again before the open is repeated. Loading
// firmware runs the local firmware loader, except where the configuration disables it.
#include "config/configuration.h"
#include "driver/driver_layer.h"
#include "exports/export_support.h"
#include "exports/firmware_steps.h"
#include "interp/program_calls.h"
#include "kavolib/kavolib.h"
#include "remote/remote_calls.h"

using namespace kavolib;

namespace {

int16_t openDevice(int32_t handle, const char* path) {
    if (IfhError error = doFindKavo(currentContext())) return toApi(error);
    if (IfhError error = remote::connectStep(*currentContext())) return toApi(error);
    if (forwardsToRemote()) return remote::openEx(currentContext()->remoteHandle, path);
    const IfhError opened = interp::doOpen(path);
    if (opened != ifh::kResume) return toApi(opened);
    // The device-layer families answer "resumed" to every test and no load clears it: a load
    // would flash the interface on every open and the second open would still answer the
    // resume, so theirs is reported at once.
    if (!driver::loadClearsResume()) return toApi(opened);
    // The interface went through a suspend and lost its firmware: load it again, then open
    // once more.
    if (int16_t loaded = loadFirmwareLocked(handle, kResumeLoadMode)) return loaded;
    return toApi(interp::doOpen(path));
}

}  // namespace

KAVO_EXPORT int16_t KavoOpen(int32_t handle) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    return openDevice(handle, "");
}

KAVO_EXPORT int16_t KavoOpenEx(int32_t handle, const char* path) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    return openDevice(handle, path ? path : "");
}

KAVO_EXPORT int16_t KavoLoad(int32_t handle, int32_t mode) {
    ApiGuard guard;
    return loadFirmwareLocked(handle, mode);
}

KAVO_EXPORT int16_t KavoCheckLoad(int32_t handle, int16_t* state) {
    if (state) *state = -1;
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!state) return toApi(ifh::kIllegalParameters);
    if (firmwareLoadingDisabled()) {
        *state = 0;
        return 0;
    }
    if (IfhError error = doFindKavo(currentContext())) return toApi(error);
    if (!currentContext()->network) {
        *state = 1;
        return 0;
    }
    return remote::checkLoadForNetwork(*currentContext(), state);
}
