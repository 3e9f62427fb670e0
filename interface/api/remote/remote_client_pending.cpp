// The remote API client before it exists: no slot is ever open, so there is nothing to reset
// or close, and a call for a network context cannot be served (28: the context is not
// usable). The remote client replaces this file.
#include "remote/remote_client.h"

namespace kavolib::remote {

void resetSlots() {}
void closeSlot(int32_t) {}
int16_t unavailable() { return toApi(ifh::kInitialization); }

}  // namespace kavolib::remote
