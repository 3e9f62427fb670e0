// The secured module's side of the device operators: a read or write of token protocols 70-73
// becomes a set item of the module's calibration data server (tvlSecuredSets) for the entity
// of the parameter identifier the operator names, and a read item that succeeded gives the
// entity's data back. Protocol 70 is the scaled value as a float; 71-73 the raw bytes, reversed
// for 72; 73 goes in the controlled request, the others in the optimised one.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/status.h"

struct IQzCalAddressableEntity;
class tvlChainExecutor;
class tvlSecuredItemOwner;
class tvlValue;

// Queues the read of `name`: 0, else the failure (TVL_INV_CTX without data server, TVL_DL_ERR
// for a failing call of the server).
TVLStatus tvlQueueSecuredRead(tvlChainExecutor& run, tvlSecuredItemOwner* owner, uint8_t protocol,
                              uint32_t name);
// Queues the write of `data` (protocol 70, as a double) or of `bytes` (71-73) to `name`.
TVLStatus tvlQueueSecuredWrite(tvlChainExecutor& run, tvlSecuredItemOwner* owner, uint8_t protocol,
                               uint32_t name, const tvlValue& data, std::vector<uint8_t> bytes);

// What a read item that succeeded holds.
struct tvlSecuredReadResult {
    bool isFloat = false;
    float scaled = 0;
    std::vector<uint8_t> bytes;
};
// TVL_DL_ERR when the entity cannot be read, or for a protocol that has no result (reported).
TVLStatus tvlTakeSecuredRead(IQzCalAddressableEntity* entity, uint8_t protocol,
                             tvlSecuredReadResult& out);
