// Row 0 (J1939) of the link-protocol operations: a device's J1939 link, its addresses and its
// process. Devices on the same physical link and remote address whose source address is owned
// by the adapter or held by the same claimer share one Process (entries 3 and 7 of their
// GenericDevice). A shared process lives while any device uses it; the device that forwards
// address events to it is its creator, or after the creator's close one of the others.
//
// The operations run inside device creation and close (channel 17 under channel 2); the
// address events come on the service pass. The library-wide list of J1939 device links is
// changed only there.
#pragma once

#include "api/link_protocol_table.h"

namespace datalink {

const LinkProtocolOps* j1939LinkProtocolRow();
// Builds the process-wide list of J1939 device links (see buildWhatTheReleaseWalks).
void buildJ1939DeviceLinks();

}  // namespace datalink
