/*
 * Joins three instruction sets, which share one access state, into a single library set. A new
 * request goes to the set of its kind, while prepare, start, abort and setOptions pass through the
 * sets in the fixed order. One cursor makes the three lists look like one: values 0 to 2 select a
 * set and 3 is the end. The table row at the bottom wraps these methods in callbacks that take the
 * object as an untyped handle.
 */
#include "protocols/oldproto/old_proto_set.h"

#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"

namespace datalink {

namespace {
constexpr int kOldProtocolProcess = 0;
}  // namespace

// `access_` is declared ahead of the instruction sets, so it is constructed before they receive
// its address and destroyed after them.
OldMfpProtoSet::OldMfpProtoSet(uint32_t options)
    : reads_(options, &access_),
      writes_(options, &access_),
      commands_(options, &access_),
      options_(options) {
    valid_ = reads_.isValid() && writes_.isValid() && commands_.isValid() ? 1 : 0;
}

wnxStatus OldMfpProtoSet::addRequest(INSTR_STRUCT* request) {
    wnxStatus status = wnx::kInvalidOption;
    switch (request->type) {
        case kRequestRead:
            status = reads_.addInstruction(request);
            break;
        case kRequestWrite:
            status = writes_.addInstruction(request);
            break;
        case kRequestCommand:
            status = commands_.addInstruction(request);
            break;
        default:
            break;
    }
    // Adding a request ends a walk in progress, even when the request was refused; first() must
    // start a new one.
    cursor_ = 3;
    return status;
}

wnxStatus OldMfpProtoSet::prepare(Device* device) {
    GenericDevice* generic = devGetGenericDevice(device);
    if (!generic) return wnx::kUnknownDevice;
    // Taken from the device only while the access state holds none, so a password already there is
    // kept.
    if (!access_.password) access_.password = device->password;
    // The order matters on failure too: the first set that cannot prepare stops the loop, and
    // those behind it are not prepared.
    for (OldMfpInstructionSet* set : order_)
        if (wnxStatus status = set->prepare(generic)) return status;
    return wnx::kSuccess;
}

wnxStatus OldMfpProtoSet::start(Device* device) {
    for (OldMfpInstructionSet* set : order_) set->start();
    // The process is signalled once, after all three sets have started their requests.
    if (GenericDevice* generic = devGetGenericDevice(device))
        if (GenericProcess* process = generic->getProcess(kOldProtocolProcess)) process->signal();
    return wnx::kSuccess;
}

wnxStatus OldMfpProtoSet::abort(Device*) {
    for (OldMfpInstructionSet* set : order_) set->abortAll();
    return wnx::kSuccess;
}

wnxStatus OldMfpProtoSet::setOptions(uint32_t options, Device*) {
    for (OldMfpInstructionSet* set : order_) set->setOptions(options);
    options_ = options;
    return wnx::kSuccess;
}

// Passes over exhausted sets. With no commands and two writes, first() starts at cursor 0, finds
// it at its end, moves to 1 and stops on the first write. If the remaining sets are empty the
// cursor reaches 3.
void OldMfpProtoSet::settle() {
    while (cursor_ < 3 && order_[cursor_]->atEnd()) {
        if (++cursor_ < 3) order_[cursor_]->first();
    }
}

void OldMfpProtoSet::first() {
    cursor_ = 0;
    order_[0]->first();
    settle();
}

wnxStatus OldMfpProtoSet::next() {
    if (cursor_ >= 3) return 1;
    order_[cursor_]->next();
    settle();
    return cursor_ >= 3 ? 1 : 0;
}

INSTR_STRUCT* OldMfpProtoSet::current() const {
    return cursor_ < 3 ? order_[cursor_]->current() : nullptr;
}

void OldMfpProtoSet::removeCurrent() {
    if (cursor_ >= 3) return;
    order_[cursor_]->removeCurrent();
    // Removing the last request of a set may leave the cursor at that set's end, so it has to
    // settle again.
    settle();
}

const ProtocolSetOps* oldMfpProtocolSetRow() {
    static const ProtocolSetOps row = [] {
        ProtocolSetOps ops;
        ops.linkMask = 1u << WNX_J1708;
        ops.create = [](uint32_t options) -> void* {
            auto* set = new (std::nothrow) OldMfpProtoSet(options);
            // A set whose parts failed to construct is deleted here, so the caller gets null for
            // that case as well as for lack of memory.
            if (set && !set->valid()) {
                delete set;
                set = nullptr;
            }
            return set;
        };
        ops.destroy = [](void* s) { delete static_cast<OldMfpProtoSet*>(s); };
        ops.addRequest = [](void* s, INSTR_STRUCT* r) {
            return static_cast<OldMfpProtoSet*>(s)->addRequest(r);
        };
        ops.start = [](void* s, Device* d) { return static_cast<OldMfpProtoSet*>(s)->start(d); };
        ops.prepare = [](void* s, Device* d) { return static_cast<OldMfpProtoSet*>(s)->prepare(d); };
        ops.abort = [](void* s, Device* d) { return static_cast<OldMfpProtoSet*>(s)->abort(d); };
        ops.setOptions = [](void* s, uint32_t o, Device* d) {
            return static_cast<OldMfpProtoSet*>(s)->setOptions(o, d);
        };
        ops.removeCurrent = [](void* s) { static_cast<OldMfpProtoSet*>(s)->removeCurrent(); };
        ops.first = [](void* s) { static_cast<OldMfpProtoSet*>(s)->first(); };
        ops.next = [](void* s) { return static_cast<OldMfpProtoSet*>(s)->next(); };
        ops.current = [](void* s) { return static_cast<OldMfpProtoSet*>(s)->current(); };
        return ops;
    }();
    return &row;
}

}  // namespace datalink
