// Firmware load and check of a network context (remote_calls.h). The server's firmware
// files are brought up to date through the update library before the load is forwarded.
#include "admin/context.h"
#include "admin/system_layer.h"
#include "binding/siblings.h"
#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "remote/remote_calls.h"

namespace kavolib::remote {
namespace {

// Turns the update library's answers into errors and a connected slot for a network context. Both
// entry points need the host and the firmware path, ask the library first and call connectStep
// once it agrees. Failures found here pass through stored(), which records the internal number and
// returns the API one.
constexpr IfhError kUpdateRefused = 66;
constexpr IfhError kConnectionSettings = 65;
constexpr IfhError kNotBound = 19;
constexpr int16_t kLibraryNotBound = -100;

const char* targetOf(const KavoContext& c) {
    return c.deviceInfo && c.deviceInfo->u.net.target && c.deviceInfo->u.net.target[0]
               ? c.deviceInfo->u.net.target
               : nullptr;
}

const char* firmwarePathOf(const KavoContext& c) {
    return c.firmwareSet && c.firmwareSet->path && c.firmwareSet->path[0] ? c.firmwareSet->path
                                                                          : nullptr;
}

int16_t stored(IfhError error) {
    doSetError(error);
    return toApi(error);
}

}  // namespace

int16_t loadForNetwork(KavoContext& context, int32_t mode) {
    disconnectContext(context.remoteHandle);
    // connectStep does nothing while a handle is set, so without this reset the load would go to
    // the slot just closed.
    context.remoteHandle = -1;
    const char* target = targetOf(context);
    const char* path = firmwarePathOf(context);
    if (!target || !path) return stored(ifh::kConfiguration);
    switch (bound::doUpdateFtp(target, path)) {
    case 0: return stored(kUpdateRefused);
    case 1:
        if (IfhError error = connectStep(context)) return stored(error);
        // The handle is read after connectStep, which has just replaced the -1; the result of load
        // is returned without passing through stored().
        return load(context.remoteHandle, mode);
    case kLibraryNotBound: return stored(kNotBound);
    case -1: return stored(kConnectionSettings);
    default: return stored(ifh::kInternal);
    }
}

int16_t checkLoadForNetwork(KavoContext& context, int16_t* state) {
    const char* target = targetOf(context);
    const char* path = firmwarePathOf(context);
    if (!target || !path) return stored(ifh::kConfiguration);
    *state = bound::checkVersionFtp(target, path);
    // The codes differ from those of the update: here 0 connects, while 1 succeeds without
    // connecting and leaves the caller to read *state. Negative codes stay in *state as well.
    switch (*state) {
    case 0:
        if (IfhError error = connectStep(context)) return stored(error);
        return 0;
    case 1: return 0;
    case 2: return stored(ifh::kIllegalVersion);
    case kLibraryNotBound: return stored(kNotBound);
    case -2: return stored(35);
    case -1: return stored(kConnectionSettings);
    default: return stored(ifh::kInternal);
    }
}

}  // namespace kavolib::remote
