// The identifiers the transfer service's failures are raised against: every raise of the
// service, its processes, engines and helpers names the service's interface, so that a client
// reading the error information sees where the chain began.
#pragma once

#include "com/guid.h"

namespace transfer {

inline constexpr IID IID_IQzYorl = com::makeGuid("1070B29B-0C45-11D6-8A72-0004AC965C2E");

}  // namespace transfer
