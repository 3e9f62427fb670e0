// The link calls until the link table is built: no link protocol has a link stack, so every
// connect answers as the link table does for such a protocol (60), and no link handle is known.
#include "api/link_table.h"
#include "datalink/wnx_status.h"

namespace datalink {

wnxStatus latConnect(LAT_HANDLE* link, int32_t, uint16_t, int32_t, uint16_t, int32_t, int32_t,
                     int32_t, wnxDeviceOptions*, wnxDlaInfo*) {
    if (link) *link = 0;
    return wnx::kInvalidInstructionProtocol;
}

wnxStatus latDisconnect(LAT_HANDLE) {
    return wnx::kInvalidLinkHandle;
}

wnxStatus latGetInfo(LAT_HANDLE, wnxDeviceInfoRecord*) {
    return wnx::kInvalidLinkHandle;
}

}  // namespace datalink
