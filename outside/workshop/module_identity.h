// A vehicle module's identity as the simulated Wend modules and their file writers take it.
#pragma once

#include "ecmsim/wend45.h"
#include "workshop/vehicle.h"

namespace workshop {

inline ecmsim::Wend45Identity wend45IdentityOf(const VehicleModule& m) {
    ecmsim::Wend45Identity identity;
    identity.productId = m.productId;
    identity.partNumber = m.partNumber;
    identity.serialNumber = m.serialNumber;
    identity.calibrationAt = m.calibrationAt;
    identity.calibrationSize = m.calibrationSize;
    return identity;
}

}  // namespace workshop
