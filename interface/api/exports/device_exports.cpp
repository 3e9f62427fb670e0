// The device and firmware exports. Opening looks the context's interface up and starts the
// open program (a network interface goes to the remote API client); loading firmware locally
// comes with the firmware loader and until then answers that the context cannot be used for
// it (28), except where the configuration disables firmware loading.
#include "config/configuration.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "exports/export_support.h"
#include "interp/program_calls.h"
#include "kavolib/kavolib.h"
#include "remote/remote_client.h"

using namespace kavolib;

namespace {

int16_t openDevice(const char* path) {
    if (IfhError error = doFindKavo(currentContext())) return toApi(error);
    if (forwardsToRemote()) return remote::unavailable();
    // A resume after suspend (61) wants the firmware reloaded first; without the loader the
    // open is refused with that error rather than run on an interface in an unknown state.
    return toApi(interp::doOpen(path));
}

bool firmwareLoadingDisabled() {
    const TKavoSysIni* system = systemSection();
    return system && system->noFirmwareLoad != 0;
}

}  // namespace

KAVO_EXPORT int16_t KavoOpen(int32_t handle) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    return openDevice("");
}

KAVO_EXPORT int16_t KavoOpenEx(int32_t handle, const char* path) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    return openDevice(path ? path : "");
}

KAVO_EXPORT int16_t KavoLoad(int32_t handle, int32_t) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (firmwareLoadingDisabled()) return 0;
    return toApi(ifh::kInitialization);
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
    return remote::unavailable();
}
