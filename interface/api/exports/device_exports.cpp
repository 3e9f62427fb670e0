// The device and firmware exports. Opening looks the context's interface up and starts the
// open program (a network interface goes to the remote API client); loading firmware runs the
// local firmware loader, except where the configuration disables firmware loading.
#include "config/configuration.h"
#include "config/software_config.h"
#include "dabbrel/dabbrel.h"
#include "exports/export_support.h"
#include "firmware/firmware_loader.h"
#include "interp/program_calls.h"
#include "kavolib/kavolib.h"
#include "remote/remote_calls.h"

using namespace kavolib;

namespace {

int16_t openDevice(const char* path) {
    if (IfhError error = doFindKavo(currentContext())) return toApi(error);
    if (IfhError error = remote::connectStep(*currentContext())) return toApi(error);
    if (forwardsToRemote()) return remote::openEx(currentContext()->remoteHandle, path);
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

KAVO_EXPORT int16_t KavoLoad(int32_t handle, int32_t mode) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (firmwareLoadingDisabled()) return 0;
    KavoContext* context = currentContext();
    if (IfhError error = doFindKavo(context)) return toApi(error);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    // A network interface's firmware is brought up to date by the remote server.
    if (context->network) return remote::loadForNetwork(*context, mode);
    doSetError(ifh::kNone);
    return toApi(firmware::localLoad(*context, mode));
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
