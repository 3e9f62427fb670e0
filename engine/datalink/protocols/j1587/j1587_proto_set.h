// J1587ProtoSet: the protocol set of J1587 (instruction protocol 5, J1708 devices). Each library
// request becomes one J1587 request on the device's J1587 process (entry 5), kept in one of six
// lists ordered by parameter: 0 reads, 1 writes, 2 commands, 3 monitors, 4 global reads, 5
// special reads. Reads and writes of one node are joined into shared messages unless the set's
// option word switches it off (0x001 duplicates, 0x400 several parameters in one message).
//
// Library records as this family reads them (little-endian):
//   read:    offset 0, 32-bit buffer size; 4, 16-bit PID; 6, 32-bit special type (0 ordinary,
//            1 description text, 2 clear the occurrence count)
//   write:   offset 0, 32-bit data length; 4, 16-bit PID
//   monitor: offset 0, 32-bit buffer size; 4, 16-bit PID; 6, 8-bit MID mask; 7, 16-bit PID mask
//   command: 0 (every code), or 40 with data byte 0 the code (255: page 2, byte 1 its low byte)
// The MIDs are the device's: the library's own and the ECU's (255: every node).
//
// Every call runs under the lock of the set's protocol part, inside a set call under channel 2.
#pragma once

#include <cstdint>

#include "protocols/listed_proto_set.h"
#include "protocols/request_list.h"

namespace datalink {

class J1587ProtoSet : public ListedProtoSet<J1587RequestList, 6> {
  public:
    enum ListKind { kReads, kWrites, kCommands, kMonitors, kGlobalReads, kSpecialReads };

    explicit J1587ProtoSet(uint32_t options);

    wnxStatus checkRequest(INSTR_STRUCT* request) override;

  protected:
    wnxStatus build(INSTR_STRUCT* request, Device* device) override;
    // Joins reads and writes of one node where the option word allows it.
    void afterBuild() override;
};

}  // namespace datalink
