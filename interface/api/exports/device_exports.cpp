// The device and firmware exports. Opening looks the context's interface up now; connecting,
// the open program and firmware loading come with the drivers, the remote client and the
// firmware loader, and until then those steps answer that the context cannot be used (28).
#include "config/configuration.h"
#include "exports/export_support.h"
#include "kavolib/kavolib.h"
#include "remote/remote_client.h"

using namespace kavolib;

namespace {

int16_t openAfterLookup() {
    if (IfhError error = doFindKavo(currentContext())) return toApi(error);
    if (forwardsToRemote()) return remote::unavailable();
    return toApi(ifh::kInitialization);
}

}  // namespace

KAVO_EXPORT int16_t KavoOpen(int32_t handle) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    return openAfterLookup();
}

KAVO_EXPORT int16_t KavoOpenEx(int32_t handle, const char*) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!initialisedCheck()) return toApi(ifh::kInitialization);
    return openAfterLookup();
}

KAVO_EXPORT int16_t KavoLoad(int32_t handle, int32_t) { return unusableContextCall(handle); }

KAVO_EXPORT int16_t KavoCheckLoad(int32_t handle, int16_t* state) {
    if (state) *state = -1;
    return unusableContextCall(handle);
}
