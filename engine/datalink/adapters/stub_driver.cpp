// Row 8: an adapter type the library does not support. Everything that would make or use a
// connection fails with 85; releasing does nothing and a filter is refused.
#include "adapters/hal.h"
#include "datalink/wnx_status.h"

namespace datalink {
namespace {

// Neither out nor info is written, so the caller has only the status to go by.
wnxStatus stubConnect(int32_t, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions*, void**,
                      wnxDlaInfo*) {
    return wnx::kInvalidAdapterType;
}
// Fills five slots of the row: disconnect, close client, destroy receiver, enable and disable. It
// ignores its argument, so a null pointer does no harm.
void stubRelease(void*) {}
wnxStatus stubGetInfo(void*, wnxDlaInfo*) {
    return wnx::kInvalidAdapterType;
}
wnxStatus stubOpenClient(void*, void*, wnxAddressClaimCallback, uint16_t, int32_t, int32_t,
                         void**) {
    return wnx::kInvalidAdapterType;
}
wnxStatus stubGetAddress(void*, uint8_t*) {
    return wnx::kInvalidAdapterType;
}
// Leaves the record exactly as the caller prepared it.
void stubGetCapabilities(void*, halCapabilities*) {}
wnxStatus stubCreateReceiver(void*, void*, HalReceiveCallback, int32_t, const uint8_t*,
                             const uint8_t*, HalCreationRecord*, void**) {
    return wnx::kInvalidAdapterType;
}
// 0 means the filter was not taken; the working drivers return 1 when it was.
int16_t stubSetReceiveFilter(void*, const uint8_t*, const uint8_t*) {
    return 0;
}
wnxStatus stubSend(void*, void*, HalSendComplete, const uint8_t*, const uint8_t*, uint16_t,
                   uint32_t, uint16_t, HalToken*, uint16_t*) {
    return wnx::kInvalidAdapterType;
}
void stubCancelSend(void*, HalToken) {}

}  // namespace

// The entries are matched to HalOps by position, so a new operation must go in at the same place
// here. No slot is null, unlike in the other rows.
const HalOps kStubAdapterRow{stubConnect,        stubRelease,         stubGetInfo,
                             stubOpenClient,     stubRelease,         stubGetAddress,
                             stubGetCapabilities, stubCreateReceiver, stubRelease,
                             stubSetReceiveFilter, stubRelease,       stubRelease,
                             stubSend,           stubCancelSend};

}  // namespace datalink
