// The new ECU protocol's rows of the protocol-set operations table.
#include "protocols/newproto/nmfp_rows.h"

#include "protocols/newproto/nmfp_protocol_set.h"

namespace datalink {

const ProtocolSetOps* nmfpProtocolSetRow(int32_t instructionProtocol) {
    static const ProtocolSetOps longLinks =
        protocolSetOps<NMfp_LongLinkSet>((1u << WNX_J1939_11) | (1u << WNX_USB_11));
    static const ProtocolSetOps j1708 = protocolSetOps<NMfp_J1708Set>(1u << WNX_J1708);
    return instructionProtocol == 3 ? &longLinks : &j1708;
}

}  // namespace datalink
