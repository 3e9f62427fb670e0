/*
 * Turns the caller's reads, writes, commands and monitors into protocol requests, with one
 * container per kind. A library request passes through checkInstr, then acceptInstr, then
 * createRequests, and this order matters: the later steps use pointers that only checkInstr has
 * tested, and reads and plain writes look up the buffers that acceptInstr registered. combine can
 * then merge neighbouring requests before they are built and queued. From checkInstr and
 * createRequests, false means the library request is of another kind, while true means it was
 * handled and *status holds the result, which may be an error.
 */
#include "protocols/newproto/request_containers.h"

#include <cstring>
#include <new>

#include "api/library_request.h"
#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "link/generic_device.h"
#include "protocols/generic_proto_set.h"
#include "protocols/newproto/nmfp_request.h"
#include "protocols/newproto/streamed_read.h"
#include "protocols/newproto/streamed_write.h"

namespace datalink {

using namespace mfp;

namespace {

// Upper bounds, not highest values: read types 0 to 6, write types 0 to 5 and commands 0 to 22
// pass the checks.
constexpr uint32_t kReadTypes = 7;
constexpr uint32_t kWriteTypes = 6;
constexpr uint32_t kCommands = 23;

// The ban on restricted access wins when both options are set. With neither, mode 1 starts without
// an access response and sends one only after the ECU asks.
int32_t accessModeFor(uint32_t options) {
    if (options & kOptNoRestrictedAccess) return 0;
    if (options & kOptNoUnrestrictedAccess) return 3;
    return 1;
}

bool streamed(const WNX_STREAM_PARAMS& stream) {
    return stream.callback != nullptr;
}

}  // namespace

// Gives each item the id and offset under which its buffer is registered and found again, so
// acceptInstr and createRequests must both derive it here. The name is cut to 16 bits before a
// type marker is added: type 1 with name 0x12345 gives id 0x2345. Type 2 has length 4 whatever the
// caller passed, and type 4 ignores the name, as the address alone identifies the item.
NMfp_ItemKey itemKey(uint32_t type, uint32_t name, uint32_t address, uint32_t length) {
    switch (type) {
        case 1:
            return {name & 0xFFFF, 0, length};
        case 2:
            return {(name & 0xFFFF) | kIdValue, 0, 4};
        case 3:
            return {(name & 0xFFFF) | kIdOffset, address, length};
        case 4:
            return {kIdAddress, address, length};
        case 5:
            return {(name & 0xFFFF) | kIdVariable, 0, length};
        default:
            return {name, address, length};
    }
}

// ---- the base ----

NMfp_RequestContainer::NMfp_RequestContainer(int32_t processIndex) : processIndex_(processIndex) {}

// Virtual calls no longer reach a derived class at this point, so a container with cleanup of its
// own in afterClear must call clear from its own destructor.
NMfp_RequestContainer::~NMfp_RequestContainer() {
    NMfp_RequestContainer::clear();
}

// The requests go first, since they hold positions in the chains of buffers_. afterClear runs
// last, when no registered buffer refers any more to memory it may free.
void NMfp_RequestContainer::clear() {
    for (first(); GenericRequest* r = current(); removeCurrent()) delete r;
    Container::clear();
    buffers_.clearAll();
    afterClear();
}

// Tries each request against its right neighbour only, which is why sorting comes first. After a
// merge removeCurrent steps past the absorbed item and previous steps back to the request that
// grew, so it is tried against the next one too: if A takes B, A meets C next. The absorbed
// request loses its node here but is not deleted by this loop.
int32_t NMfp_RequestContainer::combine(uint32_t options) {
    if (OrderBefore order = orderBefore()) sort(order);
    if (!first()) return 0;
    for (;;) {
        GenericRequest* a = current();
        if (!next()) break;
        if (a->absorb(current(), options)) {
            removeCurrent();
            previous();
        }
    }
    return 0;
}

// Takes ownership of the request in every case. A null pointer from the nothrow new and an invalid
// request both end as kNoMemory. If only attachInstr fails, the request is already in the list and
// stays there until clear deletes it.
int32_t NMfp_RequestContainer::addBuilt(GenericRequest* request, INSTR_STRUCT* instr) {
    if (!request) return wnx::kNoMemory;
    toHead();
    if (!request->isValid() || !add(request)) {
        delete request;
        return wnx::kNoMemory;
    }
    return request->attachInstr(instr) ? 0 : wnx::kNoMemory;
}

void NMfp_RequestContainer::cancelAll(int32_t status) {
    forEach([&](GenericRequest* r) { r->cancel(status); });
}

void NMfp_RequestContainer::queueAll() {
    forEach([](GenericRequest* r) { r->queue(0); });
}

void NMfp_RequestContainer::resetAll() {
    forEach([](GenericRequest* r) { r->resetTries(); });
}

bool NMfp_RequestContainer::buildAll() {
    bool built = true;
    // forEach cannot stop early, so after the first failure the && skips the remaining builds.
    forEach([&](GenericRequest* r) { built = built && r->buildMessage(); });
    return built;
}

// ---- reads ----

NMfp_ReadReqCont::NMfp_ReadReqCont(int32_t processIndex) : NMfp_RequestContainer(processIndex) {
    // The base constructor cannot reach this override, so the seed buffer is registered here the
    // first time; later clear does it after emptying buffers_.
    afterClear();
}

// The seed read's name always has a buffer, so that its answer lands somewhere of the set's.
void NMfp_ReadReqCont::afterClear() {
    if (!buffers_.registerBuffer(kSeedName, 0, scratch_, sizeof scratch_)) valid_ = 0;
}

bool NMfp_ReadReqCont::checkInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestRead) return false;
    const WNX_READ_PARAMS& p = instr->descriptor.read;
    // The first failing test decides the status. Only type 5 may ask for length 0, and only type 5
    // has an upper limit.
    if (p.readType >= kReadTypes)
        *status = wnx::kInvalidReadType;
    else if (p.readType == 5 && p.length > kVariableLengthLimit)
        *status = wnx::kInvalidLength;
    else if (!instr->buffer)
        *status = wnx::kNullData;
    else if (p.length == 0 && p.readType != 5)
        *status = wnx::kInvalidLength;
    else
        *status = 0;
    return true;
}

// The registered buffer is the caller's own memory, so it must stay valid for as long as the
// requests use it.
bool NMfp_ReadReqCont::acceptInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestRead) return false;
    const WNX_READ_PARAMS& p = instr->descriptor.read;
    const NMfp_ItemKey key = itemKey(p.readType, p.name, p.address, p.length);
    auto* data = static_cast<uint8_t*>(instr->buffer);
    if (streamed(p.stream)) {
        // The decoded-message head of what the stream will bring, ahead of its data.
        std::memset(data, 0, kDecodedHeadBytes);
        // Fields of the record lie unaligned, hence the memcpy calls: the type at byte 5, the name
        // at 9, the offset at 11 and the length at 15. Bytes 0 to 4 stay zero.
        std::memcpy(data + 5, &p.readType, 4);
        const uint16_t name = uint16_t(p.name);
        if (p.readType == 4) {
            std::memcpy(data + 9, &p.address, 4);
        } else if (p.readType == 5) {
            std::memcpy(data + 9, &name, 2);
        } else if (p.readType >= 1 && p.readType <= 3) {
            std::memcpy(data + 9, &name, 2);
            std::memcpy(data + 11, &p.address, 4);
        }
        std::memcpy(data + 15, &p.length, 4);
        if (instr->length) *instr->length = kDecodedReportedLength;
        // The registered range starts behind the 19-byte head, so arriving data cannot overwrite
        // it.
        data += kDecodedHeadBytes;
    } else if (instr->length) {
        *instr->length = p.length;
    }
    *status = buffers_.registerBuffer(key.id, key.offset, data, key.length) ? 0 : wnx::kNoMemory;
    return true;
}

// One read makes one request whatever its length; only writes are split into chunks.
bool NMfp_ReadReqCont::createRequests(const NMfp_BuildContext& c, INSTR_STRUCT* instr,
                                      int32_t* status) {
    if (instr->type != kRequestRead) return false;
    const WNX_READ_PARAMS& p = instr->descriptor.read;
    const NMfp_ItemKey key = itemKey(p.readType, p.name, p.address, p.length);
    DataPosition position;
    if (!buffers_.position(key.id, key.offset, &position)) {
        *status = wnx::kNoMemory;
        return true;
    }
    if (streamed(p.stream)) {
        *status = addBuilt(new (std::nothrow) MfpT_ReadReq(
                               c.device, c.access, accessModeFor(c.options),
                               instr->address.timeoutMs, instr->address.tries, c.processIndex,
                               key.id, key.offset, key.length, position, c.registry),
                           instr);
        return true;
    }
    *status = addBuilt(new (std::nothrow)
                           NMfp_ReadReq(c.device, c.access, accessModeFor(c.options),
                                        instr->address.timeoutMs, instr->address.tries,
                                        c.processIndex, key.id, key.offset, key.length, position),
                       instr);
    return true;
}

namespace {

// Sorts by id, then offset, then longest first, so that requests for adjoining or overlapping
// ranges become neighbours for combine. At equal offsets a length of 8 comes before a length of 4,
// and the longer one is asked to absorb the shorter. The casts are unchecked: a container using
// this order may hold nothing but NMfp_DexReq objects.
bool dexOrderBefore(const GenericRequest* ga, const GenericRequest* gb) {
    auto* a = static_cast<const NMfp_DexReq*>(ga);
    auto* b = static_cast<const NMfp_DexReq*>(gb);
    if (a->id() != b->id()) return b->id() >= a->id();
    if (a->offset() != b->offset()) return b->offset() >= a->offset();
    return a->length() >= b->length();
}

bool commandOrderBefore(const GenericRequest* ga, const GenericRequest* gb) {
    auto* a = static_cast<const NMfp_CmdReq*>(ga);
    auto* b = static_cast<const NMfp_CmdReq*>(gb);
    if (a->command() != b->command()) return b->command() >= a->command();
    auto* ba = dynamic_cast<const NMfp_BcastCmdReq*>(a);
    auto* bb = dynamic_cast<const NMfp_BcastCmdReq*>(b);
    // Returning true in both directions marks a tie, and the stable sort then keeps such commands
    // in the order they were added.
    if (!ba || !bb) return true;
    // By the first parameter byte, then the second: comparing the second also when the first
    // already decides is no order, and equal broadcasts could end up apart and not merge.
    if (ba->p1() != bb->p1()) return bb->p1() > ba->p1();
    return bb->p2() >= ba->p2();
}

}  // namespace

NMfp_RequestContainer::OrderBefore NMfp_ReadReqCont::orderBefore() const {
    return dexOrderBefore;
}

// ---- writes ----

bool NMfp_WriteReqCont::checkInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestWrite) return false;
    const WNX_WRITE_PARAMS& p = instr->descriptor.write;
    // Methods 0, 1, 2 and 5 pass. A streamed write skips the length and data tests, since its
    // provider supplies the data later.
    const uint32_t method = p.writeMethod;
    if (p.writeType >= kWriteTypes)
        *status = wnx::kInvalidWriteType;
    else if (method == 3 || method == 4 || method > 5)
        *status = wnx::kInvalidWriteMethod;
    else if (streamed(p.stream))
        *status = 0;
    else if (p.length == 0 || (p.writeType == 5 && p.length > kVariableLengthLimit))
        *status = wnx::kInvalidLength;
    else if (!instr->data)
        *status = wnx::kNullData;
    else
        *status = 0;
    return true;
}

NMfp_WriteReqCont::NMfp_WriteReqCont(int32_t processIndex)
    : NMfp_RequestContainer(processIndex), copies_(listCreate()) {
    if (!copies_) valid_ = 0;
}

NMfp_WriteReqCont::~NMfp_WriteReqCont() {
    // Needed here although the base destructor clears too: by then the override of afterClear is
    // out of reach and the copies would leak.
    clear();
    listDestroy(&copies_);
}

void NMfp_WriteReqCont::afterClear() {
    if (!copies_) return;
    while (!listIsEmpty(copies_)) {
        delete[] static_cast<uint8_t*>(copies_->next->data);
        listUnlink(copies_->next);
    }
}

// A plain write is copied, so the requests send the data as it was at this call, whatever the
// caller does with its buffer afterwards. A streamed write has nothing to copy yet.
bool NMfp_WriteReqCont::acceptInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestWrite) return false;
    const WNX_WRITE_PARAMS& p = instr->descriptor.write;
    *status = 0;
    if (streamed(p.stream)) return true;
    const NMfp_ItemKey key = itemKey(p.writeType, p.name, p.address, p.length);
    auto* copy = new (std::nothrow) uint8_t[key.length];
    if (!copy || !copies_ || !listAppend(copies_, copy)) {
        delete[] copy;
        *status = wnx::kNoMemory;
        return true;
    }
    std::memcpy(copy, instr->data, key.length);
    // If this fails, the copy is already in copies_ and afterClear frees it.
    if (!buffers_.registerBuffer(key.id, key.offset, copy, key.length)) *status = wnx::kNoMemory;
    return true;
}

bool NMfp_WriteReqCont::createRequests(const NMfp_BuildContext& c, INSTR_STRUCT* instr,
                                       int32_t* status) {
    if (instr->type != kRequestWrite) return false;
    const WNX_WRITE_PARAMS& p = instr->descriptor.write;
    const NMfp_ItemKey key = itemKey(p.writeType, p.name, p.address, p.length);
    // Largest piece one request may carry. Without packing the device decides: its transport
    // limit, or its frame limit when the former is 0. A result of 0 is refused below, because the
    // split loop would never advance.
    uint32_t most = kPackedWriteLimit;
    if (c.options & kOptNoPackedRequests) {
        most = c.device ? c.device->getMaxTransportData() : 0;
        if (most == 0 && c.device) most = c.device->getMaxFrameData();
    }
    DataPosition position;
    if (!buffers_.position(key.id, key.offset, &position) || most == 0) {
        *status = wnx::kNoMemory;
        return true;
    }
    if (streamed(p.stream)) {
        // One transfer for the whole write, whatever its length: the provider gives the data.
        *status = addBuilt(new (std::nothrow) MfpT_WriteReq(
                               c.device, c.access, accessModeFor(c.options),
                               instr->address.timeoutMs, instr->address.tries, c.processIndex,
                               key.id, key.offset, position, p.writeMethod, c.registry),
                           instr);
        return true;
    }
    *status = 0;
    // With a length of 2500 and a limit of 1000 this makes chunks of 1000, 1000 and 500 at offsets
    // 0, 1000 and 2000 from the item's start. All are attached to the same library request. The
    // first failure stops the loop, and chunks already added stay in the container.
    for (uint32_t covered = 0; covered < key.length && *status == 0;) {
        const uint32_t chunk = key.length - covered < most ? key.length - covered : most;
        position.at = position.chain->seek(key.offset + covered);
        *status = addBuilt(new (std::nothrow) NMfp_WriteReq(
                               c.device, c.access, accessModeFor(c.options),
                               instr->address.timeoutMs, instr->address.tries, c.processIndex,
                               key.id, key.offset + covered, chunk, position, p.writeMethod),
                           instr);
        covered += chunk;
    }
    return true;
}

NMfp_RequestContainer::OrderBefore NMfp_WriteReqCont::orderBefore() const {
    return dexOrderBefore;
}

// ---- commands ----

bool NMfp_CmdReqCont::checkInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestCommand) return false;
    const CommandBlock& c = instr->descriptor.command;
    *status = 0;
    if (c.number < 0 || c.number >= int32_t(kCommands)) {
        *status = wnx::kInvalidCommand;
    } else if (c.number == 22) {
        const uint8_t selector = c.data[0];
        // Bytes the selector needs from the fixed command block. An unknown selector yields 0 and
        // passes here; its request then turns out invalid, and addBuilt reports kNoMemory.
        const uint32_t needed = selector == 252   ? 2u * c.data[1] + 1
                                : selector == 253 ? 5
                                : selector == 254 ? 1
                                                  : 0;
        if (needed > kCommandDataBytes) *status = wnx::kInvalidLength;
    }
    return true;
}

bool NMfp_CmdReqCont::acceptInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestCommand) return false;
    *status = 0;
    return true;
}

bool NMfp_CmdReqCont::createRequests(const NMfp_BuildContext& c, INSTR_STRUCT* instr,
                                     int32_t* status) {
    if (instr->type != kRequestCommand) return false;
    const CommandBlock& cmd = instr->descriptor.command;
    // The ping is never restricted, command 12 always is.
    int32_t mode = accessModeFor(c.options);
    // These two override the mode chosen from the options, so they must follow accessModeFor.
    if (cmd.number == 11) mode = 0;
    if (cmd.number == 12) mode = 3;
    const uint32_t timeout = instr->address.timeoutMs;
    const uint16_t tries = instr->address.tries;
    GenericRequest* request = nullptr;
    if (cmd.number == 3 || cmd.number == 4) {
        request = new (std::nothrow)
            NMfp_BcastCmdReq(c.device, c.access, mode, timeout, tries, c.processIndex, cmd.number,
                             cmd.data[0], cmd.data[1]);
    } else if (cmd.number == 21) {
        uint32_t value;
        // Copied bytewise because the command data need not be aligned for a 32-bit read.
        std::memcpy(&value, cmd.data, 4);
        request = new (std::nothrow)
            NMfp_JumpCmdReq(c.device, c.access, mode, timeout, tries, c.processIndex, value);
    } else if (cmd.number == 22) {
        request = new (std::nothrow) NMfp_EBMCmdReq(c.device, c.access, mode, timeout, tries,
                                                    c.processIndex, cmd.data[0], cmd.data);
    } else {
        request = new (std::nothrow)
            NMfp_CmdReq(c.device, c.access, mode, timeout, tries, c.processIndex, cmd.number);
    }
    *status = addBuilt(request, instr);
    return true;
}

NMfp_RequestContainer::OrderBefore NMfp_CmdReqCont::orderBefore() const {
    return commandOrderBefore;
}

// ---- monitors ----

bool NMfp_MonReqCont::checkInstr(INSTR_STRUCT* instr, int32_t* status) {
    if (instr->type != kRequestMonitor) return false;
    const WNX_MON_PARAMS& p = instr->descriptor.monitor;
    // Equal limits are allowed and ask for one exact length. Direction and kind must be the same
    // in mask and filter.
    if (p.minLength > p.maxLength)
        *status = wnx::kInvalidLength;
    else if (p.mask.direction != p.filter.direction || p.mask.kind != p.filter.kind)
        *status = wnx::kInvalidOption;
    else if (!instr->buffer)
        *status = wnx::kNullData;
    else
        *status = 0;
    return true;
}

// Nothing is registered, as the monitor request gets the caller's buffer directly in
// createRequests.
bool NMfp_MonReqCont::acceptInstr(INSTR_STRUCT*, int32_t* status) {
    *status = 0;
    return true;
}

bool NMfp_MonReqCont::createRequests(const NMfp_BuildContext& c, INSTR_STRUCT* instr,
                                     int32_t* status) {
    if (instr->type != kRequestMonitor) return false;
    const WNX_MON_PARAMS& p = instr->descriptor.monitor;
    if (streamed(p.stream)) {
        *status =
            addBuilt(new (std::nothrow) MfpT_MonitorRequest(
                         c.device, instr->address.timeoutMs, instr->address.tries, c.processIndex,
                         p, static_cast<uint8_t*>(instr->buffer), instr->length, c.registry),
                     instr);
        // The reported length is reset only once the request is in place; after a failure the
        // caller's value is left alone.
        if (*status == 0 && instr->length) *instr->length = 0;
        return true;
    }
    *status = addBuilt(new (std::nothrow) NMfp_MonitorRequest(
                           c.device, instr->address.timeoutMs, instr->address.tries, c.processIndex,
                           p, static_cast<uint8_t*>(instr->buffer), instr->length),
                       instr);
    if (*status == 0 && instr->length) *instr->length = 0;
    return true;
}

}  // namespace datalink
