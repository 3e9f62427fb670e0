/*
 * Turns library reads, writes and commands into WGC requests and holds them. A library request is
 * judged by checkInstr, which looks at its parameter block without building anything;
 * createRequests builds the matching request and hands it to addBuilt, which stores it, ties it to
 * the library request and reads the addresses. After that combine sorts, buildAll writes the
 * messages and queueAll sets them going. The write container also puts a security request among
 * its writes, and that must exist before an ABLS write is constructed, because the write enrols
 * with it.
 */
#include "protocols/wgc/wgc_containers.h"

#include <new>

#include "api/device.h"
#include "api/library_request.h"
#include "datalink/access_key.h"
#include "datalink/wnx_status.h"
#include "protocols/wgc/wgc_params.h"
#include "protocols/wgc/wgc_requests.h"
#include "protocols/wgc/wgc_security.h"

namespace datalink {
namespace {

// ABLS types run from 0 to 3 and record types from 0 to 26: these are counts, one past the highest
// value, hence the >= tests.
constexpr uint32_t kAblsTypes = 4;
constexpr uint8_t kMaxParameterData = 16;
constexpr uint32_t kRecordTypes = 27;
// The command range matches the numbers commandCode has a code for; widening it here alone would
// let through a command whose request is then marked invalid.
constexpr int32_t kFirstCommand = 41;
constexpr int32_t kLastCommand = 43;

bool isParameterLength(uint8_t length) {
    return length >= 1 && length <= kMaxParameterData;
}

bool isRecordCount(uint8_t count) {
    return count >= 1 && count <= kWgcMaxRecordData;
}

// The checks of reads and writes alike: the status `earlier` stands unless a field is wrong;
// `record` checks the record fields.
template <class RecordCheck>
int32_t checkBlock(const WgcParams& p, int32_t earlier, int32_t unknownKind, RecordCheck record) {
    // A wrong field outranks a missing buffer: with `earlier` at kNullData, ABLS type 4 still
    // gives kInvalidOption, while type 3 gives kNullData.
    switch (p.kind) {
        case kWgcAbls:
            return p.ablsType >= kAblsTypes ? wnx::kInvalidOption : earlier;
        case kWgcParameter:
            return isParameterLength(p.parameterLength) ? earlier : wnx::kInvalidLength;
        case kWgcRecord:
            return record(p, earlier);
        default:
            return unknownKind;
    }
}

// Item 0x0100 becomes 0x0001 and item 0x0002 becomes 0x0200, so the sort puts 0x0100 ahead of
// 0x0002.
uint16_t exchanged(uint16_t v) {
    return uint16_t((v << 8) | (v >> 8));
}

// Where a write stands in the write container: ABLS writes, record writes, the rest. A whole
// order, with equal keys kept in place: answering "not in front" for every other pair is no
// order for the sort, which could then leave ABLS writes behind others.
struct WriteRank {
    int kind;
    uint16_t key;
};

WriteRank writeRank(const GenericRequest* request) {
    if (auto* abls = dynamic_cast<const WGC_ABLS_WriteReq*>(request))
        return {0, exchanged(abls->item())};
    if (auto* record = dynamic_cast<const WGC_Record_WriteReq*>(request))
        return {1, exchanged(record->offset())};
    return {2, 0};
}

bool writeOrder(const GenericRequest* a, const GenericRequest* b) {
    const WriteRank ra = writeRank(a), rb = writeRank(b);
    return ra.kind != rb.kind ? ra.kind < rb.kind : ra.key <= rb.key;
}

}  // namespace

// ---- the base ----

WGC_RequestContainer::~WGC_RequestContainer() {
    // Named in full because a virtual call from a destructor reaches no override below this class.
    WGC_RequestContainer::clear();
}

void WGC_RequestContainer::clear() {
    // The object is deleted first and its node dropped second: removeCurrent is the loop's step,
    // and the loop ends when current gives null.
    for (first(); GenericRequest* r = current(); removeCurrent()) delete r;
    Container::clear();
}

int32_t WGC_RequestContainer::combine(uint32_t) {
    // Without an order, as for reads and commands, requests stay as they were added.
    if (OrderBefore order = orderBefore()) sort(order);
    return 0;
}

void WGC_RequestContainer::cancelAll(int32_t status) {
    forEach([&](GenericRequest* r) { r->cancel(status); });
}

void WGC_RequestContainer::queueAll() {
    forEach([](GenericRequest* r) { r->queue(0); });
}

void WGC_RequestContainer::resetAll() {
    forEach([](GenericRequest* r) { r->resetTries(); });
}

bool WGC_RequestContainer::buildAll() {
    bool built = true;
    forEach([&](GenericRequest* r) {
        // The walk itself goes on after a failure, so the flag is what keeps later requests from
        // being built.
        if (built && !r->buildMessage()) built = false;
    });
    return built;
}

int32_t WGC_RequestContainer::addBuilt(GenericRequest* request, INSTR_STRUCT* instr,
                                       Device* device) {
    // Ownership passes in here: every failing path deletes the request, so the caller must not
    // touch it afterwards. A request whose constructor refused its arguments also gives kNoMemory;
    // the exact reason comes only from checkInstr.
    if (!request) return wnx::kNoMemory;
    if (!request->isValid()) {
        delete request;
        return wnx::kNoMemory;
    }
    last();
    next();  // in front of the sentinel: at the end
    if (!add(request)) {
        delete request;
        return wnx::kNoMemory;
    }
    if (!request->attachInstr(instr)) {
        // The request must leave the container before it is deleted, or clear would delete it a
        // second time.
        removeCurrent();
        delete request;
        return wnx::kNoMemory;
    }
    // Needed before the message is built, since appendMessage sends the remote address and answers
    // are matched against both.
    static_cast<WGC_Request*>(request)->readAddresses(device);
    return wnx::kSuccess;
}

// ---- reads ----

bool WGC_ReadReqCont::checkInstr(INSTR_STRUCT* instr, int32_t* status) {
    // A request of another kind leaves `status` alone, so the caller can offer it to the next
    // container.
    if (instr->type != kRequestRead) return false;
    *status = checkBlock(wgcParams(*instr), instr->buffer ? wnx::kSuccess : wnx::kNullData,
                         wnx::kInvalidReadType, [](const WgcParams& p, int32_t earlier) {
                             if (!isRecordReadType(p.recordType)) return wnx::kInvalidOption;
                             return isRecordCount(p.count) ? earlier : wnx::kInvalidLength;
                         });
    return true;
}

bool WGC_ReadReqCont::createRequests(Device* device, uint32_t, INSTR_STRUCT* instr,
                                     int32_t* status) {
    if (instr->type != kRequestRead) return false;
    // The constructors refuse a wrong ABLS or record type, but a read's parameter length and
    // record count are judged by checkInstr alone.
    const WgcParams p = wgcParams(*instr);
    GenericDevice* generic = devGetGenericDevice(device);
    const uint32_t timeout = instr->address.timeoutMs;
    const uint16_t tries = instr->address.tries;
    GenericRequest* made = nullptr;
    switch (p.kind) {
        case kWgcAbls:
            made = new (std::nothrow)
                WGC_ABLS_ReadReq(generic, timeout, tries, p.ablsItem, p.ablsType);
            break;
        case kWgcParameter:
            made = new (std::nothrow)
                WGC_Param_ReadReq(generic, timeout, tries, p.parameterLength, p.parameterNumber);
            break;
        case kWgcRecord:
            made = new (std::nothrow) WGC_Record_ReadReq(
                generic, timeout, tries, p.count, p.recordNumber, p.recordOffset, p.recordType);
            break;
        default:
            *status = wnx::kInvalidReadType;
            // True although it failed: the request was of this kind, and the caller must not offer
            // it to another container.
            return true;
    }
    *status = addBuilt(made, instr, device);
    return true;
}

// ---- writes ----

WGC_WriteReqCont::~WGC_WriteReqCont() {
    WGC_WriteReqCont::clear();
}

void WGC_WriteReqCont::clear() {
    WGC_RequestContainer::clear();
    // The security request was deleted with the rest just now; with the pointer cleared,
    // ensureSecurity makes a new one for the next write.
    security_ = nullptr;
}

bool WGC_WriteReqCont::checkInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestWrite) return false;
    *status = checkBlock(wgcParams(*instr), instr->data ? wnx::kSuccess : wnx::kNullData,
                         wnx::kInvalidWriteType, [](const WgcParams& p, int32_t earlier) {
                             // Types 4, 5, 7 and 10 are served by reads and refused here. A count
                             // of 0 passes for type 8 but gives kInvalidLength for type 11. Even
                             // with a count of 0, a null data pointer is reported as kNullData.
                             if (p.recordType >= kRecordTypes || isRecordReadType(p.recordType))
                                 return wnx::kInvalidOption;
                             // Whole-record writes have no count rule of their own, but one message
                             // carries at most ten data bytes.
                             const bool fits = isWholeRecordWrite(p.recordType)
                                                   ? p.count <= kWgcMaxRecordData
                                                   : isRecordCount(p.count);
                             return fits ? earlier : wnx::kInvalidLength;
                         });
    return true;
}

bool WGC_WriteReqCont::ensureSecurity(Device* device) {
    if (security_ && security_->isValid()) return true;
    // Kept for buildAll, which is given no device.
    device_ = device;
    auto* security =
        new (std::nothrow) WGC_Security(devGetGenericDevice(device), 0, 0, mfp::loadWgcKeyRule());
    if (!security || !security->isValid()) {
        delete security;
        return false;
    }
    last();
    next();
    if (!add(security)) {
        delete security;
        return false;
    }
    security->readAddresses(device);
    // Set only after the add has succeeded, so a failure above does not leave this pointing at the
    // object just deleted.
    security_ = security;
    return true;
}

bool WGC_WriteReqCont::createRequests(Device* device, uint32_t, INSTR_STRUCT* instr,
                                      int32_t* status) {
    if (instr->type != kRequestWrite) return false;
    // Has to come before the switch: the constructor of an ABLS write enrols with security_ and
    // marks the write invalid without it. Parameter and record writes bring the security request
    // along too.
    if (!ensureSecurity(device)) {
        *status = wnx::kNoMemory;
        return true;
    }
    const WgcParams p = wgcParams(*instr);
    const auto* data = static_cast<const uint8_t*>(instr->data);
    GenericDevice* generic = devGetGenericDevice(device);
    const uint32_t timeout = instr->address.timeoutMs;
    const uint16_t tries = instr->address.tries;
    GenericRequest* made = nullptr;
    switch (p.kind) {
        case kWgcAbls:
            made = new (std::nothrow)
                WGC_ABLS_WriteReq(generic, timeout, tries, p.ablsItem, p.ablsType, data, security_);
            break;
        case kWgcParameter:
            made = new (std::nothrow) WGC_Param_WriteReq(generic, timeout, tries, p.parameterLength,
                                                         p.parameterNumber, data);
            break;
        case kWgcRecord:
            made = new (std::nothrow)
                WGC_Record_WriteReq(generic, timeout, tries, p.count, p.recordNumber,
                                    p.recordOffset, p.recordType, data);
            break;
        default:
            *status = wnx::kInvalidWriteType;
            return true;
    }
    *status = addBuilt(made, instr, device);
    return true;
}

Container<GenericRequest>::OrderBefore WGC_WriteReqCont::orderBefore() const {
    return writeOrder;
}

int32_t WGC_WriteReqCont::combine(uint32_t options) {
    const int32_t r = WGC_RequestContainer::combine(options);
    // Moving each write to the end in sorted order leaves the whole line in that order. With A, B,
    // C enrolled and C, A, B sorted, the line goes from A B C to A B C, then B C A, then C A B.
    if (security_)
        forEach([&](GenericRequest* request) {
            if (auto* write = dynamic_cast<WGC_ABLS_WriteReq*>(request))
                if (write->lineNode()) security_->moveToEnd(write->lineNode());
        });
    return r;
}

void WGC_WriteReqCont::queueAll() {
    // Two passes, so that every request is armed before the first is queued: the ABLS writes are
    // then ready when the security request comes to release them.
    forEach([](GenericRequest* r) { r->arm(); });
    forEach([](GenericRequest* r) {
        if (!dynamic_cast<WGC_ABLS_WriteReq*>(r)) r->queue(0);
    });
}

bool WGC_WriteReqCont::buildAll() {
    // A set without writes gets no security request.
    if (isEmpty()) return true;
    if (!ensureSecurity(device_)) return false;
    return WGC_RequestContainer::buildAll();
}

// ---- commands ----

bool WGC_CmdReqCont::checkInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestCommand) return false;
    const int32_t number = instr->descriptor.command.number;
    *status =
        number >= kFirstCommand && number <= kLastCommand ? wnx::kSuccess : wnx::kInvalidCommand;
    return true;
}

bool WGC_CmdReqCont::createRequests(Device* device, uint32_t, INSTR_STRUCT* instr,
                                    int32_t* status) {
    // For an unlisted number the constructor marks the request invalid and addBuilt answers
    // kNoMemory; kInvalidCommand comes from checkInstr.
    if (instr->type != kRequestCommand) return false;
    *status = addBuilt(new (std::nothrow)
                           WGC_CommandReq(devGetGenericDevice(device), instr->address.timeoutMs,
                                          instr->address.tries, instr->descriptor.command.number),
                       instr, device);
    return true;
}

}  // namespace datalink
