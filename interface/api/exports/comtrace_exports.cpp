// The communication-trace exports. The trace comes with the driver layer; until then each
// reports the failing trace status 1 and answers that the context cannot be used (28).
#include "exports/export_support.h"
#include "kavolib/kavolib.h"

using namespace kavolib;

namespace {

int16_t unusableTraceCall(int32_t handle, int32_t* traceStatus) {
    if (traceStatus) *traceStatus = 1;
    return unusableContextCall(handle);
}

}  // namespace

KAVO_EXPORT int16_t KavoComTrcActivate(int32_t handle, int32_t* traceStatus) {
    return unusableTraceCall(handle, traceStatus);
}

KAVO_EXPORT int16_t KavoComTrcDeactivate(int32_t handle, int32_t* traceStatus) {
    return unusableTraceCall(handle, traceStatus);
}

KAVO_EXPORT int16_t KavoComTrcSynchronize(int32_t handle, int32_t* traceStatus) {
    return unusableTraceCall(handle, traceStatus);
}

KAVO_EXPORT int16_t KavoComTrcGetItem(int32_t handle, int32_t* traceStatus, uint8_t** item,
                                      uint16_t* length) {
    if (item) *item = nullptr;
    if (length) *length = 0;
    return unusableTraceCall(handle, traceStatus);
}

KAVO_EXPORT int16_t KavoComTrcGetTrace(int32_t handle, int32_t* traceStatus, char*, int32_t,
                                       void** info) {
    if (info) *info = nullptr;
    return unusableTraceCall(handle, traceStatus);
}

KAVO_EXPORT int16_t KavoComTrcGetDbgInfo32(int32_t handle, int32_t*, int16_t*) {
    return unusableContextCall(handle);
}

KAVO_EXPORT int16_t KavoComTrcGetLastError32(int32_t handle, int32_t*) {
    return unusableContextCall(handle);
}
