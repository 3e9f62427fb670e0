// The link calls the device layer uses: an attachment to the link of an adapter, channel, link
// protocol and baud, opened or shared by the link table.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"

namespace datalink {

// 0 and the handle; the handle is cleared on failure.
wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                     uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud, int32_t pcBaud,
                     wnxDeviceOptions* options, wnxDlaInfo* info);
// 75 unknown; 0 released.
wnxStatus latDisconnect(LAT_HANDLE link);
// 75 unknown; otherwise the record is filled.
wnxStatus latGetInfo(LAT_HANDLE link, wnxDeviceInfoRecord* info);

}  // namespace datalink
