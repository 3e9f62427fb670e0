// What the administration calls of the remote API client, which serves contexts whose
// interface is reached through a remote API server: the reset of all remote slots at
// deactivation and ending a context's remote session when the context is released. The
// exports' remote forms are in remote/remote_calls.h.
//
// Called with the API lock held; both may give it up while they wait for the server or a
// receive thread.
#pragma once

#include <cstdint>

namespace kavolib::remote {

// Closes every slot's link, frees the slots' buffers and forgets the slots; the contexts
// forget their remote handles.
void resetSlots();
// Ends the remote session of a released context (KAVOSUPEREND) and closes its slot;
// nothing for -1.
void closeSlot(int32_t remoteHandle);

}  // namespace kavolib::remote
