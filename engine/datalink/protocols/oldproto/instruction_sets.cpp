/*
 * Turns a caller's read, write and command instructions into linked protocol requests, kept in
 * lead sets that are queued directly and follow-up sets whose requests hang on a lead request as
 * its dependents. Adding an instruction only checks and stores it; prepare then calls the derived
 * class's buildRequests, binds the data and encodes the messages, and must succeed before start
 * queues the lead sets. Changes to the instruction list, and option changes under optionsMask,
 * discard the built requests, so the next prepare rebuilds them; otherwise they are only reset and
 * used again. The access state handed to the constructor carries the restricted-access flags to
 * the seed reads, restricted commands and secure writes.
 */
#include "protocols/oldproto/instruction_sets.h"

#include <new>

#include "api/library_request.h"
#include "datalink/old_mfp_codes.h"
#include "datalink/wnx_status.h"
#include "protocols/generic_proto_set.h"
#include "protocols/oldproto/access_state.h"
#include "protocols/oldproto/command_requests.h"
#include "protocols/oldproto/data_requests.h"
#include "protocols/oldproto/request_sets.h"
#include "protocols/oldproto/secure_write.h"

namespace datalink {

using namespace omfp;

namespace {

constexpr uint32_t kReadLimit = 1021;
constexpr uint32_t kWriteLimit = 1023;
constexpr uint32_t kWriteMethodPlain = 1;
constexpr uint32_t kWriteMethodSecure = 2;
// Both scratch methods need the wide protocol and follow the data write with a checksum write, a
// seed read and a restricted command. They differ only in the swap flag given to the checksum
// write.
constexpr uint32_t kWriteMethodScratch = 3;
constexpr uint32_t kWriteMethodScratchSwapped = 4;

// An item word that names the item itself, not an address through it.
bool plainItem(uint32_t word, uint32_t offset) {
    return word != kWordNoItem && offset == 0 && !(word & (kWordAddressOf | kWordPointer));
}

struct Timing {
    uint32_t timeout;
    uint16_t retries;
    int16_t wide;
    int16_t checksum;
};

// Protocol 0 gives narrow addresses with a checksum, 1 narrow without one, and 2 wide with one.
// Callers have already had other protocol numbers refused by addInstruction.
Timing timingOf(const INSTR_STRUCT* request) {
    const int32_t protocol = request->address.instructionProtocol;
    return {request->address.timeoutMs, request->address.tries, int16_t(protocol == 2 ? 1 : 0),
            int16_t(protocol == 1 ? 0 : 1)};
}

// Deletes what a failed build made and had not yet placed.
struct Unplaced {
    // One slot for each request a single instruction can make here. Whatever is still in a slot
    // when the build lambda returns is deleted, so an early return needs no cleanup of its own.
    GenericRequest* requests[4] = {};
    ~Unplaced() {
        for (GenericRequest* r : requests) delete r;
    }
    // Records the request before it is checked, so one that exists but reports itself invalid is
    // freed too. A null from a failed allocation may be stored as well, since deleting null does
    // nothing.
    template <class T>
    T* take(int i, T* request) {
        requests[i] = request;
        return request;
    }
    // To be called as soon as a set has accepted the request: from then on the set owns it, and
    // leaving it in the slot would delete it twice.
    void placed(int i) { requests[i] = nullptr; }
};

template <class T>
bool usable(T* request) {
    return request && request->isValid();
}

}  // namespace

// ---- OldMfpInstructionSet ----

OldMfpInstructionSet::OldMfpInstructionSet(uint32_t options, OldMfpAccessState* access)
    : options_(options), access_(access) {
    if (!instrs_.isValid()) valid_ = 0;
}

OldMfpInstructionSet::~OldMfpInstructionSet() = default;

// Takes ownership of the set, and deletes it if it is unusable. One missing set makes the whole
// instruction set invalid. The order of the calls matters, because placeRequest offers a request
// to the sets in this order.
void OldMfpInstructionSet::addSet(std::vector<std::unique_ptr<RequestSet>>& into, RequestSet* set) {
    if (!set || !set->isValid()) {
        delete set;
        valid_ = 0;
        return;
    }
    try {
        into.emplace_back(set);
    } catch (const std::bad_alloc&) {
        valid_ = 0;
    }
}

// The built requests are attached to the instructions, so they are dropped before the list
// changes.
void OldMfpInstructionSet::removeCurrent() {
    invalidate();
    instrs_.removeCurrent();
}

void OldMfpInstructionSet::clear() {
    invalidate();
    instrs_.clear();
}

void OldMfpInstructionSet::invalidate() {
    for (auto& set : lead_) set->clear();
    for (auto& set : follow_) set->clear();
    needsRebuild_ = 1;
}

// Checks everything that can be judged without building. The built requests are dropped first, so
// even a refused instruction costs a rebuild at the next prepare. A name carrying both the
// address-of and the pointer flag passes here and is refused by addressing during that build.
wnxStatus OldMfpInstructionSet::addInstruction(INSTR_STRUCT* request) {
    invalidate();
    const int32_t protocol = request->address.instructionProtocol;
    if (protocol < 0 || protocol > 2) return wnx::kInvalidInstructionProtocol;
    const bool wide = protocol == 2;
    uint32_t field = 2, limit = kWriteLimit, length = 0;
    auto addressRule = [&](uint32_t type, uint32_t word, uint32_t offset) {
        // Only the wide protocol has 4-byte fields, and only for items reached by address. Type 0
        // counts as such unless the word names an item with no offset and no flag, in which case
        // the 2-byte item number is enough.
        if (wide && (type == 3 || type == 4 || (type == 0 && !plainItem(word, offset)))) field = 4;
    };
    switch (request->type) {
        case kRequestRead: {
            const WNX_READ_PARAMS& read = request->descriptor.read;
            limit = kReadLimit;
            length = read.length;
            // Type 5 is refused as invalid; the types above it have no meaning on these
            // protocols, and are refused alike rather than read with a guessed address.
            if (read.readType >= 5) return wnx::kInvalidReadType;
            addressRule(read.readType, read.name, read.address);
            if (length == 0 || length > kLongItemLimit) return wnx::kInvalidLength;
            if (!request->buffer) return wnx::kNullData;
            break;
        }
        case kRequestWrite: {
            const WNX_WRITE_PARAMS& write = request->descriptor.write;
            length = write.length;
            // Write types above 4 have no meaning on these protocols: refused before the method
            // rules, except for a secure write, whose own rule refuses them with its code.
            if (write.writeType > 4 && write.writeMethod != kWriteMethodSecure)
                return wnx::kInvalidWriteType;
            addressRule(write.writeType, write.name, write.address);
            switch (write.writeMethod) {
                case kWriteMethodPlain:
                    break;
                case kWriteMethodSecure:
                    // For type 0 a secure write needs a real address: no item at all, an offset,
                    // or a pointer item. Item 7 at offset 4 passes, while item 7 at offset 0 is
                    // refused, even with the address-of flag.
                    if (wide || write.writeType == 1 || write.writeType == 2 ||
                        write.writeType > 4 ||
                        (write.writeType == 0 && write.name != kWordNoItem && write.address == 0 &&
                         !(write.name & kWordPointer)))
                        return wnx::kInvalidWriteMethod;
                    break;
                case kWriteMethodScratch:
                case kWriteMethodScratchSwapped:
                    if (!wide) return wnx::kInvalidWriteMethod;
                    break;
                default:
                    return wnx::kInvalidWriteMethod;
            }
            // One item carries at most 255 bytes; a secure write moves its data in chunks.
            if (write.writeMethod != kWriteMethodSecure && (length == 0 || length > kLongItemLimit))
                return wnx::kInvalidLength;
            // Only a secure write can get here with length 0, and it may then come without data.
            if (length && !request->data) return wnx::kNullData;
            break;
        }
        case kRequestCommand:
            if (!findCommand(request->descriptor.command.number)) return wnx::kInvalidCommand;
            break;
        default:
            return wnx::kInvalidOption;
    }
    // The short form holds the length in the opcode's low nibble, so 16 bytes or more need a
    // length byte. The limit below matters for secure writes, as the others are already held to
    // one item's maximum: 1023 - 3 - 4 lets 1016 bytes through and refuses 1017.
    if (length > 15) ++field;
    if (length > limit - field - 4) return wnx::kInvalidLength;
    return instrs_.add(request) ? wnx::kSuccess : wnx::kNoMemory;
}

// Translates the caller's item word, type and offset into the key and offset of a request. When
// resolve is set, the final address is known only at run time, and the caller must put an address
// read in front.
wnxStatus OldMfpInstructionSet::addressing(uint32_t word, uint32_t type, uint32_t offset,
                                           Addressing* out) {
    // The no-item word is left unmasked so that it still compares equal further down. In other
    // words, stray bits outside the flags and the item number are dropped.
    if (word != kWordNoItem) {
        word &= kWordAddressOf | kWordPointer | kItemMask;
        if ((word & kWordAddressOf) && (word & kWordPointer)) return wnx::kInvalidName;
    }
    const uint32_t item = word & kItemMask;
    *out = {};
    out->offset = offset;
    out->pointer = word != kWordNoItem && (word & kWordPointer);
    switch (type) {
        case 0:
            if (word == kWordNoItem) {
                // Type 0 picks the cheapest form that works. Item 5 at offset 0 is addressed by
                // its number; item 5 at offset 8 needs its address read first, then 8 added. The
                // pointer flag forces that read even at offset 0, while address-of alone does not.
                out->key = kKeyAbsolute;
            } else if (offset != 0 || (word & kWordPointer)) {
                out->key = kKeyRuntimeAddress + item;
                out->resolve = true;
            } else if (word & kWordAddressOf) {
                out->key = kKeyItemAddress + item;
                out->offset = 0;
            } else {
                out->key = item;
            }
            break;
        case 1:
            out->key = item;
            out->offset = 0;
            break;
        case 2:
            out->key = kKeyItemAddress + item;
            out->offset = 0;
            break;
        case 3:
            out->key = kKeyRuntimeAddress + item;
            out->resolve = true;
            break;
        default:
            // Type 4 ends here: the offset is the address itself and the item word plays no part
            // in the key.
            out->key = kKeyAbsolute;
            break;
    }
    return wnx::kSuccess;
}

RequestSet* OldMfpInstructionSet::placeRequest(
    GenericRequest* request, const std::vector<std::unique_ptr<RequestSet>>& sets) {
    if (!request) return nullptr;
    // The first set that accepts the request owns it. A null result means that no set took it and
    // the caller still has to delete it.
    for (const auto& set : sets)
        if (set->add(request)) return set.get();
    return nullptr;
}

// The instruction is attached to the last request of the link, the child if there is one, so that
// the caller's result follows the final step and not the preparatory read. Either the child or the
// instruction may be null.
bool OldMfpInstructionSet::linkRequests(GenericRequest* parent, GenericRequest* child,
                                        INSTR_STRUCT* request) {
    if (child && !parent->addSubRequest(child)) return false;
    if (request && !(child ? child : parent)->attachInstr(request)) return false;
    return true;
}

wnxStatus OldMfpInstructionSet::prepare(GenericDevice* device) {
    wnxStatus status = 0;
    if (!instrs_.isEmpty()) {
        // Refreshed on every prepare that has instructions, not just on a rebuild, so that an
        // option change which keeps the built requests still reaches the access state. An empty
        // instruction set leaves the flags alone.
        access_->restricted = (options_ & kOptNoRestrictedAccess) ? 0 : 1;
        access_->buffered = (options_ & kOptNoBufferedAccessCode) ? 0 : 1;
    }
    if (needsRebuild_ && !instrs_.isEmpty()) {
        // Counts left by an earlier build are cleared before requests are attached again.
        forEachInstr([](INSTR_STRUCT* r) { reqSetExpectedCount(r, 0); });
        status = buildRequests(device);
        bool ok = status == 0;
        for (auto& set : lead_)
            if (ok) ok = set->bindAll() && set->optimise() && set->buildAll();
        // All follow-up sets are bound before the first is built. A checksum write is computed
        // from another write's data, and that write may sit in a later set, so binding and
        // building set by set could encode it before its data are there.
        for (auto& set : follow_)
            if (ok) ok = set->bindAll();
        for (auto& set : follow_)
            if (ok) ok = set->buildAll();
        if (!ok) {
            // A half-built state is never kept. The rebuild flag stays set, so the next prepare
            // starts again from the stored instructions.
            invalidate();
            if (status == 0) status = wnx::kNoMemory;
        } else {
            needsRebuild_ = 0;
        }
    }
    if (status == 0) {
        // Runs after a rebuild and also when nothing changed, which lets the same built messages
        // be sent repeatedly.
        for (auto& set : lead_) set->resetAll();
        for (auto& set : follow_) set->resetAll();
    }
    return status;
}

void OldMfpInstructionSet::start() {
    forEachInstr([](INSTR_STRUCT* r) { reqResetStatus(r); });
    // Follow-up requests are not queued here: they depend on the answer or completion of the
    // request they are linked to.
    for (auto& set : lead_) set->queueAll();
}

void OldMfpInstructionSet::abortAll() {
    for (auto& set : lead_) set->abortAll();
    for (auto& set : follow_) set->abortAll();
}

wnxStatus OldMfpInstructionSet::setOptions(uint32_t options) {
    // The exclusive-or leaves the bits that differ, and only those under the mask force a rebuild.
    // Changes to other bits keep the built messages.
    if ((options ^ options_) & optionsMask()) invalidate();
    // Only the lead sets: the follow-up sets keep the word they were made with.
    for (auto& set : lead_) set->setOptions(options);
    options_ = options;
    return wnx::kSuccess;
}

// ---- Reads ----

OldMfpReadInstructionSet::OldMfpReadInstructionSet(uint32_t options, OldMfpAccessState* access)
    : OldMfpInstructionSet(options, access) {
    addSet(lead_, new (std::nothrow) XDNRequestSet(options));
    addSet(lead_, new (std::nothrow) XDARequestSet(options));
    addSet(lead_, new (std::nothrow) RANRequestSet(options));
    addSet(follow_, new (std::nothrow) XDORequestSet(options));
}

wnxStatus OldMfpReadInstructionSet::buildRequests(GenericDevice* device) {
    wnxStatus status = 0;
    // The first failure stops the build, as later instructions return at once while status is set.
    // prepare then clears whatever was already placed.
    forEachInstr([&](INSTR_STRUCT* instr) {
        if (status) return;
        const WNX_READ_PARAMS& params = instr->descriptor.read;
        Addressing a;
        if ((status = addressing(params.name, params.readType, params.address, &a))) return;
        const Timing t = timingOf(instr);
        // The caller's length is optional and receives the requested length at build time, before
        // any answer has come.
        if (instr->length) *instr->length = params.length;
        auto* buffer = static_cast<uint8_t*>(instr->buffer);
        // Assumed until the end of the lambda, so each bare return below reports lack of memory.
        status = wnx::kNoMemory;
        Unplaced made;
        auto* read =
            made.take(0, new (std::nothrow) OReadRequest(device, a.key, a.offset, params.length,
                                                         t.wide, t.checksum, t.timeout, t.retries));
        if (!usable(read)) return;
        if (a.resolve) {
            const uint32_t item = params.name & kItemMask;
            // A pointer item holds the wanted address as its value, so the item itself is read;
            // otherwise the item's own address is read. The answer has 4 bytes on the wide
            // protocol and 2 on the others.
            auto* resolver = made.take(
                1, new (std::nothrow) ORANRequest(device, a.pointer ? item : kKeyItemAddress + item,
                                                  0, t.wide ? 4 : 2, t.wide, t.timeout, t.retries));
            if (!usable(resolver) || !linkRequests(resolver, read, instr)) return;
            if (!placeRequest(resolver, lead_)) return;
            made.placed(1);
            RequestSet* taker = placeRequest(read, follow_);
            if (!taker) return;
            made.placed(0);
            // The buffer is bound through the set that took the read, under the read's key and
            // offset. If this fails, the read already belongs to the set and is not deleted here.
            if (!taker->attachData(buffer, params.length, read->key(), read->offset())) return;
        } else {
            if (!linkRequests(read, nullptr, instr)) return;
            RequestSet* taker = placeRequest(read, lead_);
            if (!taker) return;
            made.placed(0);
            if (!taker->attachData(buffer, params.length, read->key(), read->offset())) return;
        }
        status = 0;
    });
    return status;
}

// ---- Writes ----

OldMfpWriteInstructionSet::OldMfpWriteInstructionSet(uint32_t options, OldMfpAccessState* access)
    : OldMfpInstructionSet(options, access) {
    addSet(lead_, new (std::nothrow) SecureRequestSet(options));
    addSet(lead_, new (std::nothrow) XDNRequestSet(options));
    addSet(lead_, new (std::nothrow) XDARequestSet(options));
    addSet(lead_, new (std::nothrow) HANRequestSet(options));
    addSet(lead_, new (std::nothrow) RANRequestSet(options));
    addSet(follow_, new (std::nothrow) XDNRequestSet(options));
    addSet(follow_, new (std::nothrow) XCMDRequestSet(options));
    addSet(follow_, new (std::nothrow) XDORequestSet(options));
}

wnxStatus OldMfpWriteInstructionSet::buildRequests(GenericDevice* device) {
    wnxStatus status = 0;
    forEachInstr([&](INSTR_STRUCT* instr) {
        if (status) return;
        const WNX_WRITE_PARAMS& params = instr->descriptor.write;
        Addressing a;
        if ((status = addressing(params.name, params.writeType, params.address, &a))) return;
        const Timing t = timingOf(instr);
        auto* source = static_cast<uint8_t*>(const_cast<void*>(instr->data));
        status = wnx::kNoMemory;
        Unplaced made;
        // A secure write is a single request that receives its data and the access state in its
        // constructor, so it needs no resolver of its own here and no attachData call.
        if (params.writeMethod == kWriteMethodSecure) {
            auto* secure =
                made.take(0, new (std::nothrow) OSecureWriteRequest(
                                 device, a.key, a.pointer ? 1 : 0, a.offset, params.length, source,
                                 access_, t.checksum, t.timeout, t.retries));
            if (!usable(secure) || !linkRequests(secure, nullptr, instr)) return;
            if (!placeRequest(secure, lead_)) return;
            made.placed(0);
            status = 0;
            return;
        }
        auto* write = made.take(
            0, new (std::nothrow) OWriteRequest(device, a.key, a.offset, params.length, t.wide,
                                                t.checksum, t.timeout, t.retries));
        if (!usable(write)) return;
        const bool scratch = params.writeMethod == kWriteMethodScratch ||
                             params.writeMethod == kWriteMethodScratchSwapped;
        OCRCRequest* checksum = nullptr;
        ORACRequest* seed = nullptr;
        ORestCmdRequest* command = nullptr;
        if (scratch) {
            const CommandInfo* info = findCommand(kChecksumCommand);
            checksum = made.take(
                1,
                new (std::nothrow) OCRCRequest(
                    device, write, params.writeMethod == kWriteMethodScratchSwapped ? 1 : 0, 0, 0));
            seed = made.take(2, new (std::nothrow) ORACRequest(device, t.wide, access_, 0, 0));
            command = made.take(
                3, new (std::nothrow) ORestCmdRequest(device, kChecksumCommand, info->byte, access_,
                                                      0, 0, t.wide, write));
            if (!usable(checksum) || !usable(seed) || !usable(command)) return;
            // The chain runs write, checksum, seed, command. The instruction goes to the command,
            // so a scratch write is not reported done when merely its data have arrived.
            if (!linkRequests(write, checksum, nullptr) || !linkRequests(checksum, seed, nullptr) ||
                !linkRequests(seed, command, instr))
                return;
        } else if (!a.resolve && !linkRequests(write, nullptr, instr)) {
            return;
        }
        RequestSet* taker = nullptr;
        if (a.resolve) {
            const uint32_t item = params.name & kItemMask;
            // The resolver keeps the class's own timing.
            auto* resolver = new (std::nothrow) ORANRequest(
                device, a.pointer ? item : kKeyItemAddress + item, 0, t.wide ? 4 : 2, t.wide, 0, 0);
            // The resolver is outside the cleanup slots and is deleted by hand. Placement is the
            // last condition, so on failure no set owns it yet. A scratch write passes no
            // instruction, because its command already carries it.
            if (!usable(resolver) || !linkRequests(resolver, write, scratch ? nullptr : instr) ||
                !placeRequest(resolver, lead_)) {
                delete resolver;
                return;
            }
            taker = placeRequest(write, follow_);
        } else {
            taker = placeRequest(write, lead_);
        }
        if (!taker) return;
        made.placed(0);
        if (!taker->attachData(source, params.length, write->key(), write->offset())) return;
        // The three requests are placed in chain order, each released from its slot once a set has
        // it. If the seed cannot be placed, the checksum stays with its set while seed and command
        // are deleted.
        for (int i = 1; i <= 3 && scratch; ++i) {
            if (!placeRequest(made.requests[i], follow_)) return;
            made.placed(i);
        }
        status = 0;
    });
    return status;
}

// ---- Commands ----

OldMfpCommandSet::OldMfpCommandSet(uint32_t options, OldMfpAccessState* access)
    : OldMfpInstructionSet(options, access) {
    addSet(lead_, new (std::nothrow) XDNRequestSet(options));
    addSet(lead_, new (std::nothrow) XCMDRequestSet(options));
    addSet(follow_, new (std::nothrow) XCMDRequestSet(options));
}

wnxStatus OldMfpCommandSet::buildRequests(GenericDevice* device) {
    bool ok = true;
    forEachInstr([&](INSTR_STRUCT* instr) {
        if (!ok) return;
        const int32_t number = instr->descriptor.command.number;
        const CommandInfo* info = findCommand(number);
        const Timing t = timingOf(instr);
        ok = false;
        if (!info) return;
        // With restricted access switched off, a restricted command is sent plainly only if
        // plainWhenUnrestricted allows its number. Others keep the restricted form and still get a
        // seed request.
        const bool restricted = info->restricted && !(plainWhenUnrestricted(number) &&
                                                      (options_ & kOptNoRestrictedAccess));
        GenericRequest* request =
            restricted
                ? static_cast<GenericRequest*>(new (std::nothrow) ORestCmdRequest(
                      device, number, info->byte, access_, t.timeout, t.retries, t.wide, nullptr))
                : new (std::nothrow) OCmdRequest(device, number, info->byte, t.timeout, t.retries);
        // Plain commands can be sent at once and go to the lead sets; restricted ones wait in the
        // follow-up sets for their seed. Placement comes last, so a failed request is still ours
        // to delete.
        if (!usable(request) || !linkRequests(request, nullptr, instr) ||
            !placeRequest(request, restricted ? follow_ : lead_)) {
            delete request;
            return;
        }
        ok = true;
    });
    if (ok) {
        // Duplicates of a restricted command merge first, so that they share one seed read.
        for (auto& set : follow_) set->optimise();
        for (auto& set : follow_) {
            // One seed read is made for each restricted command left after merging: two equal
            // commands merged into one need a single seed read in the lead sets.
            set->forEach([&](GenericRequest* r) {
                auto* command = dynamic_cast<ORestCmdRequest*>(r);
                if (!ok || !command) return;
                auto* seed =
                    new (std::nothrow) ORACRequest(device, command->isWide(), access_, 0, 0);
                if (!usable(seed) || !placeRequest(seed, lead_)) {
                    delete seed;
                    ok = false;
                    return;
                }
                // The seed already belongs to a lead set here, so a failed link only clears the
                // flag and the cleanup below removes both requests.
                ok = linkRequests(seed, command, nullptr);
            });
        }
    }
    if (!ok) {
        for (auto& set : lead_) set->clear();
        for (auto& set : follow_) set->clear();
        return wnx::kNoMemory;
    }
    return wnx::kSuccess;
}

}  // namespace datalink
