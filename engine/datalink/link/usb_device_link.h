// Row 8 (USB) of the link-protocol operations: a device's USB link, its local address and its
// process. Devices on the same physical link and local address share one USBProcess (entry 3);
// it lives while any of them does.
//
// The operations run inside device creation and close, which the API serializes; the
// library-wide list of USB device links is changed only there.
#pragma once

#include "api/link_protocol_table.h"

namespace datalink {

const LinkProtocolOps* usbLinkProtocolRow();
// Builds the process-wide list of USB device links (see buildWhatTheReleaseWalks).
void buildUsbDeviceLinks();

}  // namespace datalink
