// The API thread's wait for one of a driver thread's events. The driver threads never take
// the API lock, but the communication trace thread does, so a wait for a thread's end gives
// the lock up meanwhile when the caller holds it.
#pragma once

#include <cstdint>

#include "win/handle.h"

namespace kavolib::driver {

uint32_t waitOnThread(win::Handle event, uint32_t ms);

}  // namespace kavolib::driver
