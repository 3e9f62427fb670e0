// The request calls of the flat API: each builds one library request and queues it, into a set
// or, with set 0, into the device's single-instruction set, which is then processed at once.
#include <algorithm>
#include <cstring>

#include "api/api_call.h"
#include "api/device.h"
#include "api/library_request.h"
#include "api/protocol_set_table.h"
#include "api/set.h"

using namespace datalink;

namespace {

// The common queueing of every request call, after its own argument checks. `fill` completes
// the built request; `queued` runs once it is in its set, before a set-0 request is processed.
template <class Fill, class Queued>
wnxStatus queueRequest(const WNX_DATA_LINK& address, int32_t type, WNX_SET handle, WNX_TAG* tag,
                       Fill fill, Queued queued) {
    return underApiChannel([&]() -> wnxStatus {
        Device* device = devLookup(address.device);
        if (!device) return wnx::kUnknownDevice;
        if (wnxStatus r =
                checkInstructionAddress(address.instructionProtocol, device->linkProtocol))
            return r;
        INSTR_STRUCT* request = nullptr;
        if (wnxStatus r = reqCreate(&request, type, address, device)) return r;
        fill(*request);
        Set* set = handle ? setLookup(handle) : device->singleSet;
        wnxStatus r = set ? 0 : wnx::kUnknownSet;
        if (r == 0 && handle == 0) r = setClear(set);
        if (r == 0) r = setAddRequest(set, request);
        if (r) {
            reqDestroy(request);
            return r;
        }
        queued();
        if (handle == 0) return setProcess(set, nullptr);  // its own status, not 87
        if (tag) *tag = request;
        return 0;
    });
}

wnxStatus queueCommand(const WNX_DATA_LINK* link, int32_t command, const void* data,
                       uint16_t length, WNX_SET set, WNX_TAG* tag) {
    if (!link) return wnx::kNullDataLink;
    auto fill = [&](INSTR_STRUCT& request) {
        request.descriptor.command.number = command;
        if (data)
            std::memcpy(request.descriptor.command.data, data,
                        std::min<uint16_t>(length, kCommandDataBytes));
    };
    return queueRequest(*link, kRequestCommand, set, tag, fill, [] {});
}

// A read or a monitor: its descriptor, the caller's buffer and length (0 once queued).
template <class Params>
wnxStatus queueWithBuffer(const WNX_DATA_LINK* link, int32_t type, const Params* params,
                          Params INSTR_STRUCT::Descriptor::*slot, wnxStatus nullParams,
                          void* buffer, uint32_t* length, WNX_SET set, WNX_TAG* tag) {
    if (!link) return wnx::kNullDataLink;
    if (!params) return nullParams;
    if (!buffer) return wnx::kNullData;
    if (!length) return wnx::kNullLength;
    auto fill = [&](INSTR_STRUCT& request) {
        request.descriptor.*slot = *params;
        request.buffer = buffer;
        request.length = length;
    };
    return queueRequest(*link, type, set, tag, fill, [&] { *length = 0; });
}

}  // namespace

extern "C" {

WNX_EXPORT wnxStatus wnxRead(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                             uint32_t* length, WNX_SET set, WNX_TAG* tag) {
    return queueWithBuffer(link, kRequestRead, params, &INSTR_STRUCT::Descriptor::read,
                           wnx::kNullReadParams, buffer, length, set, tag);
}

WNX_EXPORT wnxStatus wnxWrite(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params,
                              const void* data, WNX_SET set, WNX_TAG* tag) {
    if (!link) return wnx::kNullDataLink;
    if (!params) return wnx::kNullWriteParams;
    if (!data) return wnx::kNullData;
    auto fill = [&](INSTR_STRUCT& request) {
        request.descriptor.write = *params;
        request.data = data;
    };
    return queueRequest(*link, kRequestWrite, set, tag, fill, [] {});
}

WNX_EXPORT wnxStatus wnxCommand(const WNX_DATA_LINK* link, int32_t command, const void* data,
                                uint16_t length, WNX_SET set, WNX_TAG* tag) {
    return queueCommand(link, command, data, length, set, tag);
}

WNX_EXPORT wnxStatus wnxCommandEx(const WNX_DATA_LINK* link, int32_t command, const void* data16,
                                  WNX_SET set, WNX_TAG* tag) {
    return queueCommand(link, command, data16, data16 ? kCommandDataBytes : 0, set, tag);
}

WNX_EXPORT wnxStatus wnxMonitor(const WNX_DATA_LINK* link, const WNX_MON_PARAMS* params, void* data,
                                uint32_t* length, WNX_SET set, WNX_TAG* tag) {
    return queueWithBuffer(link, kRequestMonitor, params, &INSTR_STRUCT::Descriptor::monitor,
                           wnx::kNullMonitorParams, data, length, set, tag);
}

}  // extern "C"
