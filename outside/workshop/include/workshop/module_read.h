// A number the library reads from one of the vehicle's modules by its token, in a session on
// the hosted vehicle.
#pragma once

#include <cstdint>

#include "workshop/vehicle.h"

namespace workshop {

class WorkshopSession;

// Detects the modules on `module`'s bus unless the session has found `module` already (again,
// a few times at most, while `module` is not among them: a simulated module may miss a
// request's time-out on a loaded machine) and reads `token` from it. Throws std::runtime_error naming the step and the library's status.
uint32_t readNumber(WorkshopSession& session, const VehicleModule& module, uint32_t token);

}  // namespace workshop
