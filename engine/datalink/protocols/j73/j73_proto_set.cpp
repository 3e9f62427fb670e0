#include "protocols/j73/j73_proto_set.h"

#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "datalink/wnx_link.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_process.h"
#include "protocols/j73/j73_hold.h"
#include "protocols/j73/j73_requests.h"

namespace datalink {

namespace {
constexpr int32_t kJ73Process = 7;
}

J73ProtoSet::J73ProtoSet(uint32_t options) : GenericProtoSet(options) {
    for (const J73RequestList& list : lists_)
        if (!list.valid()) valid_ = 0;
}

J73ProtoSet::~J73ProtoSet() {
    discardBuilt();
    delete holdRequest_;  // ends the hold
}

bool J73ProtoSet::anyBuilt() const {
    for (const J73RequestList& list : lists_)
        if (!list.isEmpty()) return true;
    return false;
}

wnxStatus J73ProtoSet::abortAll(Device*) {
    for (J73RequestList& list : lists_) list.cancelAll(wnx::kSetError);
    return wnx::kSuccess;
}

wnxStatus J73ProtoSet::checkRequest(INSTR_STRUCT* request) {
    if (!request || request->type != kRequestCommand) return wnx::kInvalidCommand;
    const int32_t number = request->descriptor.command.number;
    if (number != kJ73StopBroadcast && number != kJ73StartBroadcast) return wnx::kInvalidCommand;
    return wnx::kSuccess;
}

wnxStatus J73ProtoSet::prepare(Device* device) {
    if (anyBuilt()) {
        for (SListNode* n = requests_; n && slistGet(n); n = slistNext(n))
            reqResetStatus(static_cast<INSTR_STRUCT*>(slistGet(n)));
        finishPrepare(0);
        return wnx::kSuccess;
    }
    for (SListNode* n = requests_; n && slistGet(n); n = slistNext(n)) {
        if (wnxStatus r = build(static_cast<INSTR_STRUCT*>(slistGet(n)), device)) {
            discardBuilt();
            return r;
        }
    }
    finishPrepare(1);
    return wnx::kSuccess;
}

wnxStatus J73ProtoSet::build(INSTR_STRUCT* request, Device* device) {
    // The remote address the device's information reports.
    uint8_t local = 0, remote = 0;
    if (wnxStatus r = latGetAddress(device->linkHandle, &local, &remote, nullptr, nullptr))
        return r;
    GenericDevice* generic = devGetGenericDevice(device);
    if (!holdRequest_) {
        auto* hold = new (std::nothrow) J73HoldRequest(generic, kJ73Process);
        if (!hold || !hold->isValid()) {
            delete hold;
            return wnx::kNoMemory;
        }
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
    if (lists_[kRequestCommand].append(command) != 0) {
        delete command;
        return wnx::kNoMemory;
    }
    return wnx::kSuccess;
}

wnxStatus J73ProtoSet::start(Device* device) {
    if (slistGet(requests_))
        for (J73RequestList& list : lists_) list.queueAll();
    if (GenericDevice* generic = devGetGenericDevice(device))
        if (GenericProcess* process = generic->getProcess(kJ73Process)) process->signal();
    return wnx::kSuccess;
}

void J73ProtoSet::discardBuilt() {
    for (J73RequestList& list : lists_) list.deleteAll();
}

void J73ProtoSet::buildMessages() {
    for (J73RequestList& list : lists_) list.buildAll();
}

void J73ProtoSet::resetRequests() {
    for (J73RequestList& list : lists_) list.resetAll();
}

}  // namespace datalink
