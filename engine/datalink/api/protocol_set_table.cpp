/*
 * Builds the one table that maps an instruction protocol to its family's operations and link mask,
 * and checks addresses against it. protocolSetTable gathers the rows on its first call and answers
 * the same table from then on. checkInstructionAddress reads a row's mask, so a request with an
 * impossible protocol pair is refused before it is built.
 */
#include "api/protocol_set_table.h"

#include "datalink/wnx_status.h"
#include "protocols/aux/aux_proto_set.h"
#include "protocols/j1587/j1587_proto_set.h"
#include "protocols/j73/j73_proto_set.h"
#include "protocols/newproto/nmfp_rows.h"
#include "protocols/oldproto/old_proto_set.h"
#include "protocols/wgc/wgc_protocol_set.h"

namespace datalink {
namespace {

constexpr uint32_t kJ1708Only = 1u << WNX_J1708;
constexpr uint32_t kJ1939AndUsb = (1u << WNX_J1939_11) | (1u << WNX_USB_11);
constexpr uint32_t kJ1939Only = 1u << WNX_J1939_11;

// Rows 0-2 old proprietary protocol, 3 new proprietary on J1939 and USB, 4 new proprietary on
// J1708, 5 J1587, 6 auxiliary device, 7 J1939-73, 8 none, 9 WGC.
constexpr ProtocolSetOps kRows[kInstructionProtocolCount] = {
    {kJ1708Only}, {kJ1708Only}, {kJ1708Only}, {kJ1939AndUsb}, {kJ1708Only}, {kJ1708Only},
    {kJ1708Only}, {kJ1939Only}, {0},          {kJ1708Only},
};

}  // namespace

ProtocolSetTable& protocolSetTable() {
    static const ProtocolSetOps j1587 = protocolSetOps<J1587ProtoSet>(kJ1708Only);
    static const ProtocolSetOps j73 = protocolSetOps<J73ProtoSet>(kJ1939Only);
    // The auxiliary-device and WGC families.
    static const ProtocolSetOps aux = protocolSetOps<AuxProtoSet>(kJ1708Only);
    static const ProtocolSetOps wgc = protocolSetOps<WGC_ProtocolSet>(kJ1708Only);
    static const ProtocolSetOps* const oldMfp = oldMfpProtocolSetRow();
    // The table is given pointers, so the rows are statics too. Protocols 0 to 2 share one row.
    static ProtocolSetTable table({oldMfp, oldMfp, oldMfp, nmfpProtocolSetRow(3),
                                   nmfpProtocolSetRow(4), &j1587, &aux, &j73, &kRows[8], &wgc});
    return table;
}

wnxStatus checkInstructionAddress(int32_t instructionProtocol, int32_t linkProtocol) {
    // The cast makes a negative number huge, so one comparison refuses both ends: -1 becomes
    // 4294967295.
    if (uint32_t(instructionProtocol) >= uint32_t(kInstructionProtocolCount))
        return wnx::kInvalidInstructionProtocol;
    if (uint32_t(linkProtocol) > uint32_t(WNX_USB_11)) return wnx::kInvalidLinkProtocol;
    const ProtocolSetOps* row = protocolSetTable().row(size_t(instructionProtocol));
    // The range check above keeps the shift within the mask. Row 8 has mask 0 and so refuses every
    // link protocol.
    if (!row || !(row->linkMask & (1u << linkProtocol))) return wnx::kProtocolsIncompatible;
    return wnx::kSuccess;
}

}  // namespace datalink
