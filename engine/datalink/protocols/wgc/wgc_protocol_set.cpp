/*
 * Runs a set's library requests by passing each step to the read, write and command containers in
 * turn. Adding or removing a library request only marks the set as changed; prepare then throws
 * the built requests away and makes them anew, or keeps them if nothing changed. start resets the
 * statuses, queues what prepare left and wakes the processes, so prepare must have succeeded
 * first.
 */
#include "protocols/wgc/wgc_protocol_set.h"

#include "api/device.h"
#include "api/library_request.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"
#include "protocols/wgc/wgc_requests.h"

namespace datalink {
namespace {

// Must match the array in kinds(), which is indexed without a check.
constexpr int kKinds = 3;
// The device's J1587 process, which WGC shares.
constexpr int32_t kJ1587Entry = 5;

}  // namespace

WGC_ProtocolSet::WGC_ProtocolSet(uint32_t options, int32_t processIndex, uint32_t forcedOff,
                                 uint32_t forcedOn)
    : GenericProtoSet(options),
      reads_(processIndex),
      writes_(processIndex),
      commands_(processIndex),
      processIndex_(processIndex),
      forcedOn_(forcedOn),
      forcedOff_(forcedOff) {
    // Forcing on is applied last and wins: options 5 with 4 forced off and 2 forced on gives 3.
    options_ = effective(options);
    if (!reads_.valid() || !writes_.valid() || !commands_.valid()) valid_ = 0;
}

WGC_ProtocolSet::~WGC_ProtocolSet() {
    WGC_ProtocolSet::discardBuilt();
}

wnxStatus WGC_ProtocolSet::abortAll(Device*) {
    for (int i = 0; i < kKinds; ++i) kinds(i)->cancelAll(wnx::kPending);
    return wnx::kSuccess;
}

wnxStatus WGC_ProtocolSet::addRequest(INSTR_STRUCT* request) {
    changed_ = 1;
    return GenericProtoSet::addRequest(request);
}

void WGC_ProtocolSet::removeCurrent() {
    changed_ = 1;
    GenericProtoSet::removeCurrent();
}

wnxStatus WGC_ProtocolSet::setOptions(uint32_t options, Device* device) {
    return GenericProtoSet::setOptions(effective(options), device);
}

void WGC_ProtocolSet::discardBuilt() {
    for (int i = 0; i < kKinds; ++i) kinds(i)->clear();
}

wnxStatus WGC_ProtocolSet::checkRequest(INSTR_STRUCT* request) {
    // Stands for a null request and for one that no container takes.
    int32_t status = wnx::kInternalError;
    if (!request) return status;
    for (int i = 0; i < kKinds; ++i)
        if (kinds(i)->checkInstr(request, &status)) break;
    return status;
}

void WGC_ProtocolSet::buildMessages() {
    // A failure among the reads or writes leaves the later containers unbuilt.
    if (reads_.buildAll() && writes_.buildAll()) commands_.buildAll();
}

void WGC_ProtocolSet::resetRequests() {
    for (int i = 0; i < kKinds; ++i) kinds(i)->resetAll();
}

wnxStatus WGC_ProtocolSet::prepare(Device* device) {
    GenericDevice* generic = devGetGenericDevice(device);
    // The shared process must be entered under this set's index before any request is made;
    // failing here leaves the built requests untouched.
    if (!generic || !generic->setProcess(generic->getProcess(kJ1587Entry), processIndex_) ||
        !generic->getProcess(processIndex_))
        return wnx::kInternalError;
    const bool rebuild = changed_ || (reads_.isEmpty() && writes_.isEmpty() && commands_.isEmpty());
    int32_t status = wnx::kSuccess;
    if (rebuild) {
        discardBuilt();
        for (SListNode* n = requests_; n && slistGet(n); n = slistNext(n))
            reqSetExpectedCount(static_cast<INSTR_STRUCT*>(slistGet(n)), 0);
        for (SListNode* n = requests_; n && slistGet(n) && status == 0; n = slistNext(n)) {
            auto* request = static_cast<INSTR_STRUCT*>(slistGet(n));
            // Set again for each request, or one that no container takes would inherit the success
            // of the request before it.
            status = wnx::kInternalError;
            for (int i = 0; i < kKinds; ++i)
                if (kinds(i)->createRequests(device, options_, request, &status)) break;
        }
        for (int i = 0; i < kKinds && status == 0; ++i) status = kinds(i)->combine(options_);
    }
    if (status != 0) {
        // changed_ is not cleared on this path and the containers end up empty, so the next
        // prepare builds again.
        discardBuilt();
        return status;
    }
    finishPrepare(rebuild ? 1 : 0);
    changed_ = 0;
    return wnx::kSuccess;
}

wnxStatus WGC_ProtocolSet::start(Device* device) {
    rewind();
    for (SListNode* n = requests_; n && slistGet(n); n = slistNext(n))
        reqResetStatus(static_cast<INSTR_STRUCT*>(slistGet(n)));
    for (int i = 0; i < kKinds; ++i) kinds(i)->queueAll();
    GenericDevice* generic = devGetGenericDevice(device);
    if (!generic) return wnx::kSuccess;
    // Signalled only after queueing, so the processes find the work when they wake. Record writes
    // wait on the other process, hence two signals.
    if (GenericProcess* wgc = generic->getProcess(processIndex_)) wgc->signal();
    if (GenericProcess* j1708 = generic->getProcess(kWgcRecordWriteProcess)) j1708->signal();
    return wnx::kSuccess;
}

}  // namespace datalink
