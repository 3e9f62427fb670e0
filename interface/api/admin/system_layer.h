// The system layer of the administration: start and end of the library, activation, binding
// and releasing contexts, the current context, and the checks every context export runs.
// Functions return internal error numbers (errors/ifh_error.h); the exports add 9.
//
// Everything here expects the API lock (admin/api_state.h) held by the caller.
#pragma once

#include <cstdint>

#include "admin/context.h"
#include "errors/ifh_error.h"

struct TDevSect;

namespace kavolib {

// ---- Library start and end ----

// KavoAdmInit's steps; returns the API number.
int16_t admInitLocked();
// KavoAdmEnd's steps (state 19, event sets and configuration freed, libraries unbound).
void admEndLocked();
// True between a successful KavoAdmInit and KavoAdmEnd: contexts can be addressed.
bool librarySetUp();
// The administration state word (0 initialised, 19, 29).
int16_t adminStateLocked();
void setAdminStateLocked(int16_t state);

// ---- Activation ----
IfhError doActivate();
IfhError doDeactivate();
void doCheckAdmStatus(int32_t* activated, int32_t* configured);

// ---- Contexts ----
IfhError doSetCurrentContext(int32_t handle);
IfhError doGetContextHandle(int32_t* handle, const char* unit, const char* application);
IfhError doReleaseContextHandle(int32_t handle);
IfhError doInit();
IfhError doEnd();
IfhError doBreak();

// Frees what the device lookup left in the context: its device information and its copy of
// the firmware set (through the libraries that made them).
void dropDeviceLookup(KavoContext& context);

// The application entry of the context's device; nullptr without one.
TDevSect* deviceOf(const KavoContext& context);
// The device is simulated (its "Simulation" key is not 0).
bool isSimulated(const KavoContext& context);
// A current context exists and is initialised.
bool initialisedCheck();
// The current context is in use, reached through the remote API server and not simulated.
bool networkCheck();

// The check that program-starting functions, DoBreak and the status readers run: when the
// device went through a suspend and resume, the context's status becomes 0, its error 61,
// its resume flag 1, and the caller stops with 61. kNone: carry on.
IfhError resumeCheck();

// ---- Status and error (current context) ----
IfhError doSetError(IfhError error);
// The context's last error, after the resume check; 0 while a program is busy.
IfhError doGetError();

}  // namespace kavolib
