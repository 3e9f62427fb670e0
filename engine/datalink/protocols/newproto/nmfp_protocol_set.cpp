#include "protocols/newproto/nmfp_protocol_set.h"

#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "datalink/access_key.h"
#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"
#include "protocols/newproto/packed_request.h"
#include "protocols/newproto/session_state.h"
#include "protocols/newproto/streamed_read.h"
#include "protocols/newproto/streamed_write.h"

namespace datalink {

NMfp_ProtocolSet::NMfp_ProtocolSet(uint32_t options, int32_t processIndex, uint32_t forcedOn,
                                   uint32_t forcedOff)
    : GenericProtoSet(options),
      reads_(processIndex),
      writes_(processIndex),
      commands_(processIndex),
      monitors_(processIndex),
      packed_(processIndex),
      processIndex_(processIndex),
      forcedOn_(forcedOn),
      forcedOff_(forcedOff) {
    options_ = effective(options);
    if (!reads_.valid() || !writes_.valid() || !commands_.valid() || !monitors_.valid() ||
        !packed_.valid())
        valid_ = 0;
}

NMfp_ProtocolSet::~NMfp_ProtocolSet() {
    discardBuilt();
    delete access_;
}

wnxStatus NMfp_ProtocolSet::abortAll(Device*) {
    // First the requests waiting for access, so that none of them asks for a seed again.
    if (access_) access_->failAll(wnx::kPending);
    for (NMfp_RequestContainer* c : {static_cast<NMfp_RequestContainer*>(&reads_),
                                     static_cast<NMfp_RequestContainer*>(&writes_),
                                     static_cast<NMfp_RequestContainer*>(&commands_),
                                     static_cast<NMfp_RequestContainer*>(&monitors_), &packed_})
        c->cancelAll(wnx::kPending);
    return 0;
}

wnxStatus NMfp_ProtocolSet::addRequest(INSTR_STRUCT* request) {
    changed_ = 1;
    return GenericProtoSet::addRequest(request);
}

void NMfp_ProtocolSet::removeCurrent() {
    changed_ = 1;
    GenericProtoSet::removeCurrent();
}

wnxStatus NMfp_ProtocolSet::setOptions(uint32_t options, Device* device) {
    return GenericProtoSet::setOptions(effective(options), device);
}

void NMfp_ProtocolSet::discardBuilt() {
    // Packed requests own the requests packed into them: they go first.
    packed_.clear();
    reads_.clear();
    writes_.clear();
    commands_.clear();
    monitors_.clear();
    // The buffer maps went with the requests: the next prepare registers the buffers again.
    changed_ = 1;
}

wnxStatus NMfp_ProtocolSet::checkRequest(INSTR_STRUCT* request) {
    int32_t status = 0;
    for (NMfp_RequestContainer* c : {static_cast<NMfp_RequestContainer*>(&reads_),
                                     static_cast<NMfp_RequestContainer*>(&writes_),
                                     static_cast<NMfp_RequestContainer*>(&commands_),
                                     static_cast<NMfp_RequestContainer*>(&monitors_)})
        if (c->checkInstr(request, &status)) return status;
    return wnx::kInternalError;
}

void NMfp_ProtocolSet::buildMessages() {
    for (NMfp_RequestContainer* c : {static_cast<NMfp_RequestContainer*>(&reads_),
                                     static_cast<NMfp_RequestContainer*>(&writes_),
                                     static_cast<NMfp_RequestContainer*>(&commands_),
                                     static_cast<NMfp_RequestContainer*>(&monitors_)})
        if (!c->buildAll()) return;
    packed_.buildAll();
}

void NMfp_ProtocolSet::resetRequests() {
    for (NMfp_RequestContainer* c : {static_cast<NMfp_RequestContainer*>(&reads_),
                                     static_cast<NMfp_RequestContainer*>(&writes_),
                                     static_cast<NMfp_RequestContainer*>(&commands_),
                                     static_cast<NMfp_RequestContainer*>(&monitors_), &packed_})
        c->resetAll();
}

wnxStatus NMfp_ProtocolSet::prepare(Device* device) {
    GenericDevice* generic = devGetGenericDevice(device);
    if (!generic) return wnx::kUnknownDevice;
    // Streamed requests listen in their table and hold its session numbers: on another
    // process they are built again with the new table.
    if (registry_.table() && registry_.table()->process() != generic->getProcess(processIndex_))
        discardBuilt();
    int32_t status = registry_.attach(generic, processIndex_);
    if (status) return status;
    if (!access_) {
        access_ = new (std::nothrow)
            NMfp_SessionState(generic, device->password, processIndex_, mfp::loadAccessKeys());
        if (!access_ || !access_->isValid()) {
            delete access_;
            access_ = nullptr;
            return wnx::kNoMemory;
        }
    }
    access_->setReuse((options_ & kOptNoBufferedAccessCode) ? 0 : 1);

    NMfp_RequestContainer* kinds[] = {&reads_, &writes_, &commands_, &monitors_};
    if (changed_) {
        forEachInstr([&](INSTR_STRUCT* instr) {
            if (status) return;
            status = wnx::kInternalError;
            for (NMfp_RequestContainer* c : kinds)
                if (c->acceptInstr(instr, &status)) break;
        });
    }
    const bool rebuild = changed_ || (reads_.isEmpty() && writes_.isEmpty() &&
                                      commands_.isEmpty() && monitors_.isEmpty());
    if (rebuild && !status) {
        forEachInstr([](INSTR_STRUCT* instr) { reqSetExpectedCount(instr, 0); });
        const NMfp_BuildContext context{generic, access_, options_, processIndex_, &registry_};
        forEachInstr([&](INSTR_STRUCT* instr) {
            if (status) return;
            status = wnx::kInternalError;
            for (NMfp_RequestContainer* c : kinds)
                if (c->createRequests(context, instr, &status)) break;
        });
    }
    if (rebuild && !status)
        for (NMfp_RequestContainer* c : kinds)
            if ((status = c->combine(options_))) break;
    if (!status) finishPrepare(rebuild ? 1 : 0);
    if (!status && !(options_ & kOptNoPackedRequests) && rebuild) status = pack(generic);
    if (status)
        discardBuilt();  // the next prepare starts afresh
    else
        changed_ = 0;
    return status;
}

namespace {

// Commands 21 and 22 have no head to echo: a packed answer could not be told apart, so they
// always go alone. So do streamed requests: their data come in a transport session.
bool packable(GenericRequest* request) {
    if (dynamic_cast<MfpT_ReadReq*>(request) || dynamic_cast<MfpT_WriteReq*>(request)) return false;
    auto* command = dynamic_cast<NMfp_CmdReq*>(request);
    return !command || (command->command() != 21 && command->command() != 22);
}

bool holdsPackable(NMfp_RequestContainer& c) {
    bool any = false;
    c.forEach([&](GenericRequest* r) { any = any || packable(r); });
    return any;
}

}  // namespace

wnxStatus NMfp_ProtocolSet::offer(NMfp_RequestContainer& container, NMfp_Packed_Request* packed) {
    container.first();
    while (GenericRequest* r = container.current()) {
        if (!packable(r)) {
            container.next();
            continue;
        }
        auto* request = static_cast<NMfp_Request*>(r);
        int32_t status = 0;
        switch (packed->packRequest(request, &status)) {
            case NMfp_Packed_Request::Packing::taken:
                container.removeCurrent();
                break;
            case NMfp_Packed_Request::Packing::full:
                container.next();
                break;
            case NMfp_Packed_Request::Packing::refused:
                request->forEachInstr([&](INSTR_STRUCT* instr) { reqSetStatus(instr, status); });
                return status;
        }
    }
    return 0;
}

wnxStatus NMfp_ProtocolSet::pack(GenericDevice* device) {
    while (holdsPackable(writes_) || holdsPackable(reads_) || holdsPackable(commands_)) {
        auto* packed = new (std::nothrow) NMfp_Packed_Request(device, access_, processIndex_);
        packed_.toHead();
        if (!packed || !packed->isValid() || !packed_.add(packed)) {
            delete packed;
            return wnx::kNoMemory;
        }
        for (NMfp_RequestContainer* c : {static_cast<NMfp_RequestContainer*>(&writes_),
                                         static_cast<NMfp_RequestContainer*>(&reads_),
                                         static_cast<NMfp_RequestContainer*>(&commands_)})
            if (wnxStatus status = offer(*c, packed)) return status;
    }
    if (!packed_.buildAll()) return wnx::kNoMemory;
    packed_.resetAll();
    return 0;
}

wnxStatus NMfp_ProtocolSet::start(Device* device) {
    forEachInstr([](INSTR_STRUCT* instr) { reqResetStatus(instr); });
    for (NMfp_RequestContainer* c : {static_cast<NMfp_RequestContainer*>(&monitors_),
                                     static_cast<NMfp_RequestContainer*>(&reads_),
                                     static_cast<NMfp_RequestContainer*>(&writes_),
                                     static_cast<NMfp_RequestContainer*>(&commands_), &packed_})
        c->queueAll();
    GenericDevice* generic = devGetGenericDevice(device);
    if (GenericProcess* process = generic ? generic->getProcess(processIndex_) : nullptr)
        process->signal();
    return 0;
}

}  // namespace datalink
