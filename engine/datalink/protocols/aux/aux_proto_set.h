// AuxProtoSet: the protocol set of the auxiliary-device protocol (instruction protocol 6, J1708
// devices). Every library request becomes one request on the device's J1708 process (entry 0),
// kept in build order and never merged.
//
// Library records as this family reads them (little-endian):
//   read:    offset 0, 16-bit length (below 250); 2, 16-bit device address
//   write:   offset 0, 8-bit length (below 250); 1, 16-bit device address
//   command: numbers 28-39, always with 16 data bytes
// The MIDs are the device's: the library's own and the auxiliary device's.
//
// Every call runs under the lock of the set's protocol part, inside a set call under channel 2.
#pragma once

#include <cstdint>

#include "protocols/j73/j73_request_list.h"
#include "protocols/listed_proto_set.h"

namespace datalink {

// The largest read or write: the length byte and the J1708 message leave room for 249.
inline constexpr uint32_t kAuxLongestTransfer = 249;

class AuxProtoSet : public ListedProtoSet<J73RequestList, 1> {
  public:
    explicit AuxProtoSet(uint32_t options);

    wnxStatus checkRequest(INSTR_STRUCT* request) override;

  protected:
    wnxStatus build(INSTR_STRUCT* request, Device* device) override;
};

}  // namespace datalink
