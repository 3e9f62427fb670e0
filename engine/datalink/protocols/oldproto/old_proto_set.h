// OldMfpProtoSet: the protocol set of the old proprietary protocol (instruction protocols 0-2,
// J1708 only) for one library set and device. It holds three instruction sets (commands, writes,
// reads, walked in that order) and the access state they share, and answers the eleven
// operations of its rows of the protocol-set table itself. Every old-protocol request runs on
// the device's process 0.
//
// Runs under the lock of the set's protocol part.
#pragma once

#include <cstdint>

#include "api/protocol_set_table.h"
#include "protocols/oldproto/access_state.h"
#include "protocols/oldproto/instruction_sets.h"

namespace datalink {

struct Device;

class OldMfpProtoSet {
  public:
    explicit OldMfpProtoSet(uint32_t options);

    int16_t valid() const { return valid_; }
    // 16 for a kind other than read, write or command.
    wnxStatus addRequest(INSTR_STRUCT* request);
    wnxStatus prepare(Device* device);
    wnxStatus start(Device* device);
    wnxStatus abort(Device* device);
    wnxStatus setOptions(uint32_t options, Device* device);
    void removeCurrent();
    void first();
    // The end indication (1) when no request is left.
    wnxStatus next();
    INSTR_STRUCT* current() const;

    OldMfpInstructionSet& reads() { return reads_; }
    OldMfpInstructionSet& writes() { return writes_; }
    OldMfpInstructionSet& commands() { return commands_; }
    OldMfpAccessState& access() { return access_; }

  private:
    // From the cursor's set on, the first set that holds requests, its cursor on the first.
    void settle();

    OldMfpAccessState access_;
    OldMfpReadInstructionSet reads_;
    OldMfpWriteInstructionSet writes_;
    OldMfpCommandSet commands_;
    OldMfpInstructionSet* const order_[3] = {&commands_, &writes_, &reads_};
    int cursor_ = 3;
    uint32_t options_;
    int16_t valid_ = 0;
};

// The row of instruction protocols 0, 1 and 2.
const ProtocolSetOps* oldMfpProtocolSetRow();

}  // namespace datalink
