// The rows of the protocol-set table that the new ECU protocol fills: 3 (J1939 and USB) and 4
// (J1708).
#pragma once

#include <cstdint>

#include "api/protocol_set_table.h"

namespace datalink {

// The row of instruction protocol 3 or 4.
const ProtocolSetOps* nmfpProtocolSetRow(int32_t instructionProtocol);

}  // namespace datalink
