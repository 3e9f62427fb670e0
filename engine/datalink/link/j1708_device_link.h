// Row 2 (J1708) of the link-protocol operations. The device record itself is the device link;
// the local and remote address bindings are the device's multi-section transmitter and receiver
// (J1587WrapperTx, J1587WrapperRx). Devices on one physical link and message priority share a
// J1708SharedLink: one J1708 transmitter, one J1708 receiver and one Process1708 (entries 0, 1,
// 2 and 6), counted by use. Each device has its own J1587 process (entry 5) and J1587 transport
// process (entry 4).
//
// The operations run inside device creation and close, which the API serializes; the list of
// shared links is changed only there.
#pragma once

#include "api/link_protocol_table.h"

namespace datalink {

class GenericProcess;

const LinkProtocolOps* j1708LinkProtocolRow();
// Builds the process-wide list of shared J1708 links (see buildWhatTheReleaseWalks).
void buildJ1708SharedLinks();

// How many J1708 shared links (link and priority pairs) are open; for tests.
size_t j1708SharedLinkCount();

}  // namespace datalink
