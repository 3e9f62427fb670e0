// Whether the PC runs Windows XP with Service Pack 2, on which several Bluetooth interfaces
// may be configured. Asks the system version with the extended record, falling back to the
// plain record (whose service-pack text must then be exactly "Service Pack 2").
#pragma once

namespace ferrow {

bool IsWinXpSp2();

}  // namespace ferrow
