// What the administration calls of the remote API client, which serves contexts whose
// interface is reached through a remote API server: the reset of all remote slots at
// deactivation, closing one slot at release, and whether a forwarded call can be served.
//
// Called with the API lock held. A forwarded call that waits for the server must run inside
// ApiUnlocked (admin/api_state.h).
#pragma once

#include <cstdint>

#include "errors/ifh_error.h"

namespace kavolib::remote {

void resetSlots();
void closeSlot(int32_t remoteHandle);

// The API number of a forwarded call that the remote client cannot serve yet.
int16_t unavailable();

}  // namespace kavolib::remote
