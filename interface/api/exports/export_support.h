// What every export shares: the export attribute, the common prologue of a context export
// and the local-call pattern of the context exports.
//
// The common prologue: make the handle's context current (its error is returned + 9); the
// four configuration-value exports then check the administration state; an initialised
// network context is forwarded to the remote API client; otherwise the local system-layer
// function runs.
//
// Making the context current decides alone whether the handle is accepted, whatever the
// administration state: not activated (a freshly loaded library, or one never activated
// since KavoAdmInit), only 0x7fff is, and it leaves no context current (any other handle:
// 39); activated, only a bound handle below 8 (else 28). KavoAdmEnd leaves the activation
// and the contexts' binding as they are, but their event sets and the configuration are
// gone: a context it left bound answers 28 until the next KavoAdmInit starts afresh.
#pragma once

#include <cstdint>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "errors/ifh_error.h"
#include "remote/remote_calls.h"

#define KAVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace kavolib {

// Step 1 of the prologue, with the lock held: 0 or the internal error.
inline IfhError enterContext(int32_t handle) {
    if (IfhError error = doSetCurrentContext(handle)) return error;
    if (currentContext() && !librarySetUp()) {
        setCurrentContextLocked(nullptr);
        return ifh::kInitialization;
    }
    return ifh::kNone;
}

// Step 3: the call goes to the remote API client.
inline bool forwardsToRemote() {
    return initialisedCheck() && networkCheck();
}

// A context export with a remote form and a local system-layer body: the prologue, then for
// an initialised network context the remote form with the context's remote slot (its API
// number as it comes), else the body's internal error as the API number.
template <class Remote, class Body>
int16_t forwardedCall(int32_t handle, Remote remoteForm, Body body) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (forwardsToRemote()) return remoteForm(currentContext()->remoteHandle);
    return toApi(body());
}

// A call refused for its arguments after the prologue, for local and network contexts alike.
inline int16_t refusedCall(int32_t handle, IfhError error) {
    ApiGuard guard;
    if (IfhError prologue = enterContext(handle)) return toApi(prologue);
    return toApi(error);
}

}  // namespace kavolib
