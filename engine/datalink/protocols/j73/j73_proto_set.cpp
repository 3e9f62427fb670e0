/*
 * Turns accepted stop and start commands into requests in the command list, all sharing one hold
 * request. Building reads the remote address from the link, makes the hold request if there is
 * none yet, then creates the command with a pointer to it and appends it.
 */
#include "protocols/j73/j73_proto_set.h"

#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "protocols/j73/j73_hold.h"
#include "protocols/j73/j73_requests.h"

namespace datalink {

namespace {
constexpr int32_t kJ73Process = 7;
}

J73ProtoSet::J73ProtoSet(uint32_t options) : ListedProtoSet(options, kJ73Process) {}

J73ProtoSet::~J73ProtoSet() {
    // The built commands were given the hold request's pointer, so they go before it does.
    discardBuilt();
    delete holdRequest_;  // ends the hold
}

wnxStatus J73ProtoSet::checkRequest(INSTR_STRUCT* request) {
    if (!request || request->type != kRequestCommand) return wnx::kInvalidCommand;
    const int32_t number = request->descriptor.command.number;
    if (number != kJ73StopBroadcast && number != kJ73StartBroadcast) return wnx::kInvalidCommand;
    return wnx::kSuccess;
}

wnxStatus J73ProtoSet::build(INSTR_STRUCT* request, Device* device) {
    // The remote address the device's information reports: it stands while the port claims
    // its own address again, when the port's address answers only that a claim runs.
    wnxDeviceInfoRecord info{};
    if (wnxStatus r = latGetInfo(device->linkHandle, &info)) return r;
    const uint8_t remote = info.remoteAddress;
    GenericDevice* generic = devGetGenericDevice(device);
    if (!holdRequest_) {
        auto* hold = new (std::nothrow) J73HoldRequest(generic, kJ73Process);
        if (!hold || !hold->isValid()) {
            delete hold;
            return wnx::kNoMemory;
        }
        // Stored only once valid, so a failed attempt leaves the pointer null and the next build
        // tries again. If the command below fails, the hold request stays for later ones.
        holdRequest_ = hold;
    }
    const WNX_DATA_LINK address = request->address;
    auto* command = new (std::nothrow)
        J73CommandRequest(request, generic, request->descriptor.command.data, remote, holdRequest_,
                          address.timeoutMs, address.tries);
    if (!command || !command->isValid()) {
        delete command;
        return wnx::kNoMemory;
    }
    reqResetStatus(request);
    reqSetExpectedCount(request, 1);
    // Once appended, the command belongs to the list, whose deleteAll frees it; on failure it is
    // still owned here.
    if (lists_[kRequestCommand].append(command) != 0) {
        delete command;
        return wnx::kNoMemory;
    }
    return wnx::kSuccess;
}

}  // namespace datalink
