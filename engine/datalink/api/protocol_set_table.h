// The protocol-set operations: one row per instruction protocol (0-9), through which a set
// reaches the protocol family that turns its library requests into protocol requests. A row
// holds the mask of the link protocols that may carry its instruction protocol (bit n: link
// protocol n) and eleven operations on the family's protocol-set object. The core takes the
// lock of the set's protocol part around every call.
//
// The masks are fixed here; the operations come with the families. A row whose family is not
// built has no create operation, and a request for it is refused with 60.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/ops_table.h"

namespace datalink {

struct Device;
struct INSTR_STRUCT;

struct ProtocolSetOps {
    uint32_t linkMask = 0;
    void* (*create)(uint32_t options) = nullptr;  // none: the object could not be built
    void (*destroy)(void* protoSet) = nullptr;
    wnxStatus (*addRequest)(void* protoSet, INSTR_STRUCT* request) = nullptr;
    wnxStatus (*start)(void* protoSet, Device* device) = nullptr;
    wnxStatus (*prepare)(void* protoSet, Device* device) = nullptr;
    wnxStatus (*abort)(void* protoSet, Device* device) = nullptr;
    wnxStatus (*setOptions)(void* protoSet, uint32_t options, Device* device) = nullptr;
    void (*removeCurrent)(void* protoSet) = nullptr;
    void (*first)(void* protoSet) = nullptr;
    wnxStatus (*next)(void* protoSet) = nullptr;
    INSTR_STRUCT* (*current)(void* protoSet) = nullptr;
};

inline constexpr int32_t kInstructionProtocolCount = 10;
using ProtocolSetTable = OpsTable<ProtocolSetOps, kInstructionProtocolCount>;

ProtocolSetTable& protocolSetTable();

// Whether a link protocol may carry an instruction protocol: 0; 60 instruction protocol above
// 9; 61 link protocol above 8; 62 the row's mask lacks the link protocol.
wnxStatus checkInstructionAddress(int32_t instructionProtocol, int32_t linkProtocol);

}  // namespace datalink
