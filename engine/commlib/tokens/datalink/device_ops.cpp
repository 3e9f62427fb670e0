// The device operators: commands (CMD, CCM), reads (DR#, DG#, VR#, VG# and their compound
// forms CR#, CG#, CX#, CT#) and writes (DW#, DP#, VW#, VP#, CW#, CP#, CY#, CL#). Each turns its
// operands into one data-link request queued into the executor's set, and the answer into
// its value in the next announcing cycle.
//
// An operator announces its device class in an announcing cycle, queues in the device cycle
// whose mask meets its class, and collects in the announcing cycle after it. Reads and writes
// longer than 14 bytes on the name protocols go as several requests of at most 14 bytes.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "commlib/chain_executor.h"
#include "commlib/device_tables.h"
#include "commlib/element_ctor.h"
#include "commlib/load_context.h"
#include "commlib/module_dla_check.h"
#include "commlib/operator.h"
#include "commlib/platform.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/port_tables.h"
#include "commlib/secured_sets.h"
#include "commlib/wnx_seam.h"
#include "quelt/quelt.h"
#include "secured_items.h"

namespace {

// The longest part of a split read or write on the name protocols.
constexpr uint16_t kPartSize = 14;

// Operand positions of one operator class; -1: none.
struct Layout {
    // Field order matters as much as the positions: cmd() and xfer() fill this struct by position,
    // so a field moved or inserted here silently shifts the operands of all the operator classes
    // at the end.
    int8_t component = -1;
    int8_t command = -1;
    int8_t data = -1;
    int8_t name = -1;
    int8_t offset = -1;
    int8_t protocol = -1;
    int8_t size = -1;
};

// Instructions 3 and 4 share the request tables of 0 and 2 but are not split: a 20-byte read on
// instruction 3 goes out as one request, on instruction 2 as parts of 14 and 6.
bool splitsOn(int32_t instruction) {
    return instruction == 0 || instruction == 1 || instruction == 2;
}

// Three bytes share code 2 with four. A length of 0 and lengths above 4 both give 3, so the code
// alone does not tell the exact length.
uint32_t sizeCode(uint16_t length) {
    if (length == 1) return 0;
    if (length == 2) return 1;
    if (length == 3 || length == 4) return 2;
    return 3;
}

class ComOp : public tvlOperator {
  public:
    // The buffer gets its full size once, from the operator's parameter, because the requests
    // later hand out pointers into it.
    ComOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t operandCount,
          uint32_t parameter, const Layout& layout)
        : tvlOperator(id, store, kind, operandCount, parameter), layout_(layout) {
        raiseFirstLevel(2);
        // The exception must not leave the constructor: the nothrow new in DeviceOpCtor::create()
        // covers only the memory of the object itself, not a throw from this vector. The failure
        // is kept and reported by registrationStatus().
        try {
            buffer_.assign(dataSize(), 0);
        } catch (const std::bad_alloc&) {
            bufferStatus_ = TVL_MEM_ERR;
        }
    }

    TVLStatus prepare(tvlEvalContext& ctx, short mode) override {
        // A request left uncollected by an earlier run is forgotten here. Otherwise the next
        // announcing cycle would collect tags that belong to that run instead of announcing the
        // class again.
        pending_ = false;
        TVLStatus s = tvlOperator::prepare(ctx, mode);
        if (s == TVL_NO_ERROR && mode != 0) {
            const uint32_t age = ctx.maximumAge();
            // A completed value is reused while it is young enough. With completion_ 1000 and an
            // age of 500, tick 1500 still reuses it and tick 1501 reads again. A completion_ of 0
            // means nothing has completed yet, and an age of 0 turns reuse off.
            if (completion_ != 0 && age != 0 && tvlTickCount() - completion_ <= age)
                return TVL_NO_ERROR;
            // Read again: what the last read could not read is not carried into this one.
            invalidate();
            setReadStatus(TVL_NO_ERROR);
            return TVL_NO_VAL;
        }
        return s;
    }

    // A failure of the base class goes first, so the buffer's status shows only when nothing else
    // is wrong.
    TVLStatus registrationStatus() const override {
        const TVLStatus s = tvlOperator::registrationStatus();
        return s != TVL_NO_ERROR ? s : bufferStatus_;
    }

  protected:
    // The parameter is cut to 16 bits. This is the size of buffer_ after construction and the
    // upper limit of requestLength_ when operands are read.
    uint16_t dataSize() const { return uint16_t(parameter()); }

    // Pass 0 is the announcing cycle; another pass is the class mask of a device cycle. pending_
    // links the two: it is set once queue() succeeds and makes the next pass 0 collect instead of
    // announcing. TVL_COMP_INC means the operator has to be computed again.
    TVLStatus compute(tvlEvalContext& ctx) override {
        auto* run = dynamic_cast<tvlChainExecutor*>(&ctx);
        if (run == nullptr) return TVL_INV_CTX;
        if (run->communicationOn() == 0) return TVL_DISABLED;
        const uint32_t pass = run->pass();
        if (pass == 0) {
            if (pending_) {
                // Cleared before collect(), so a failed collection is not repeated on the same
                // tags; a later announcing cycle starts over with a new request.
                pending_ = false;
                const TVLStatus s = collect(*run);
                // Only a successful answer is stamped, so a failed one cannot count as a young
                // value in prepare().
                if (s == TVL_NO_ERROR) completion_ = tvlTimeStamp();
                return s;
            }
            const uint32_t c = deviceClass();
            // A class of 0 means the operands leave nothing to transfer. The operator then
            // finishes in this cycle and needs neither a port nor a device cycle.
            if (c != 0) {
                run->raiseDeviceClasses(c);
                return TVL_COMP_INC;
            }
            return completeWithoutDevice();
        }
        // The pending_ test keeps an operator computed twice in the same device cycle from
        // queueing its request twice.
        if ((deviceClass() & pass) == 0 || pending_) return TVL_COMP_INC;
        // Old tags have to go before queue() appends new ones, or collectBase() would report the
        // failure of an earlier request as this one's.
        tags_.clear();
        if (run->context().port == nullptr) return TVL_NO_PORT;
        const TVLStatus s = queue(*run);
        if (s != TVL_NO_ERROR) return s;
        pending_ = true;
        return TVL_COMP_INC;
    }

    // Asked both when announcing and in the device cycle, so it has to follow from the operands
    // alone. The result is a bit mask tested against the pass, or 0 for no device.
    virtual uint32_t deviceClass() = 0;
    // An implementation appends the tag of each request it puts in the set to tags_ and returns
    // success only when the whole transfer is queued, since that return sets pending_.
    virtual TVLStatus queue(tvlChainExecutor& run) = 0;
    virtual TVLStatus collect(tvlChainExecutor& run) = 0;
    virtual TVLStatus completeWithoutDevice() = 0;

    // The status of the requests of the last queue: success for all while the set was
    // processed whole, else the first failure of the tags in order.
    TVLStatus collectBase(tvlChainExecutor& run) {
        // A secured module's operator answers with its own item's outcome.
        if (run.module().secured)
            if (auto* owner = dynamic_cast<const tvlSecuredItemOwner*>(this))
                return run.securedSets() != nullptr ? run.securedSets()->outcomeOf(owner)
                                                    : TVL_DL_ERR;
        if (run.setProcessed() != 0) return TVL_NO_ERROR;
        tvlPort* port = run.context().port;
        if (port == nullptr) return TVL_NO_PORT;
        // On such a connection the tags are not asked one by one: a set that was not processed
        // whole fails the operator outright.
        if (port->obj() != nullptr && port->obj()->getIsVornConnection() != 0) return TVL_DL_ERR;
        // For a split transfer the first failed part decides the status; later parts are not
        // looked at.
        for (WNX_TAG tag : tags_) {
            // Taken out of the set after it succeeded: the library no longer knows it.
            if (run.succeededEarlier(tag)) continue;
            WNX_TAG asked = tag;
            const TVLStatus s =
                tvlMapWnxStatus(commlib::wnxSeam().getSetError(run.setHandle(), &asked, 2));
            if (s != TVL_NO_ERROR) return s;
        }
        return TVL_NO_ERROR;
    }

    // An operand's value as an unsigned number; 0 for an absent operand.
    TVLStatus operandNumber(int8_t index, unsigned long& v) const {
        v = 0;
        if (index < 0) return TVL_NO_ERROR;
        const tvlMARBELElem* e = operand(uint16_t(index));
        // A position the layout names but the operator does not hold is an error, unlike an absent
        // operand, which reads as 0.
        if (e == nullptr) return TVL_INV_CTX;
        return e->value().getValue(v);
    }

    // The module's address, or the entry of the component list; 0xFFFFFFFF as the link's
    // default for the instruction protocol.
    uint32_t addressFor(const tvlChainExecutor& run, unsigned long component, int32_t instruction,
                        bool writing) const {
        // A component number past the end of the list leaves the module's own address in force:
        // with three entries, component 2 picks the last one and component 3 falls back.
        const std::vector<uint32_t>& components = run.module().componentAddresses;
        uint32_t address = run.context().address;
        if (layout_.component >= 0 && component < components.size())
            address = components[component];
        // The test comes after the component lookup, so a list entry of 0xFFFFFFFF also asks for
        // the default. For instruction 9 the default is 171 when writing and 128 when reading;
        // instruction 6 has 171 for both.
        if (address != 0xFFFFFFFFu) return address;
        if (instruction == 6 || (instruction == 9 && writing)) return 171;
        if (instruction == 9 || instruction == 5) return 128;
        return linkProtocol(run) == kTvlLinkJ1939 ? 0 : 128;
    }

    // The same number selects the row in the command, read and write protocol tables and the
    // default address, so they all agree on the link.
    static int32_t linkProtocol(const tvlChainExecutor& run) {
        return tvlProtToWnx(TVLProtType(run.context().dl.protocol));
    }
    // A protocol number the operator's table lacks: the token file does not fit the module.
    static TVLStatus unrecognized(const char* kind, unsigned long protocol) {
        tvlError("%s operator using unrecognized protocol number [%lu]", kind, protocol);
        return TVL_FILE_FMT;
    }

    TVLStatus dataLink(tvlChainExecutor& run, uint32_t address, int32_t instruction,
                       WNX_DATA_LINK& link) const {
        // context().port is dereferenced without a test because compute() has already returned
        // TVL_NO_PORT for a null one. Any new caller has to make the same check first.
        tvlLocalPort* port =
            run.context().port->obj() != nullptr ? run.context().port->obj()->localImp() : nullptr;
        if (port == nullptr) return TVL_NO_PORT;
        WNX_DEVICE device = 0;
        const TVLStatus s = port->getDevice(&device, run.module().module, uint8_t(address));
        if (s != TVL_NO_ERROR) return s;
        // Requests in the set use the link as built here. resolveBase() takes its own copy of it,
        // so the tries it puts in do not reach them.
        link = WNX_DATA_LINK{device, instruction, run.context().dl.timeout, 1};
        return TVL_NO_ERROR;
    }

    // Stores the outcome of a command or write: 1 after success, else 0 without has-value.
    TVLStatus storeOutcome(TVLStatus s) {
        // Returns the given status on failure, so a caller can end with this call and still pass
        // the error on. Only the success path goes through the operator's own setValue().
        if (s == TVL_NO_ERROR) {
            valueRef().reset();
            return setValue(tvlValue(static_cast<unsigned char>(1)));
        }
        valueRef().reset();
        valueRef().setValue(tvlValue(static_cast<unsigned char>(0)));
        return s;
    }

    // A 4-byte read of the name's address (read type 2), outside the set.
    TVLStatus resolveBase(tvlChainExecutor& run, WNX_DATA_LINK link, uint32_t name,
                          uint32_t& base) {
        // The read has to be complete when the call returns, because the caller computes the part
        // addresses from base at once. That is why it gets set handle 0 and its own number of
        // tries, with 3 in place of a configured 0.
        const uint16_t tries = run.context().dl.tries;
        link.tries = tries != 0 ? tries : 3;
        WNX_READ_PARAMS params{};
        params.length = 4;
        params.readType = 2;
        params.name = name;
        uint8_t bytes[4] = {};
        uint32_t length = 4;
        WNX_TAG tag = nullptr;
        const TVLStatus s =
            tvlMapWnxStatus(commlib::wnxSeam().read(&link, &params, bytes, &length, 0, &tag));
        if (s != TVL_NO_ERROR) return s;
        // The lowest byte comes first: the bytes 10 20 30 40 (hex) give the base 0x40302010.
        base = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
        return TVL_NO_ERROR;
    }

    Layout layout_;
    // Set anew by each queue() of a read or write. A write uses it before sending, a read only
    // when the answer is collected, so it has to survive between the two cycles.
    bool swap_ = false;
    // The bytes asked for by the current request, which a size operand can make fewer than
    // dataSize(). Collection uses it to know how much of buffer_ counts.
    uint16_t requestLength_ = 0;
    std::vector<WNX_TAG> tags_;
    // Queued reads hold pointers into this storage until the set has been processed, so it must
    // not be resized between queue() and collect().
    std::vector<uint8_t> buffer_;
    bool pending_ = false;
    TVLStatus bufferStatus_ = TVL_NO_ERROR;
    // The time stamp of the last successful collection, or 0 before the first.
    uint32_t completion_ = 0;
};

// Exact type, not promotable: protocol and component operands have to be unsigned chars already,
// which is why queue() can cut the protocol to uint8_t without loss.
bool isUcharOperand(const tvlMARBELElem* e) {
    return e != nullptr && e->value().getRawType().normal().type == TVL_UCHAR;
}
bool isUnsignedOperand(const tvlMARBELElem* e) {
    return e != nullptr && e->value().getRawType().isUnsigned();
}
bool promotes(const tvlMARBELElem* e, TVLDataType type) {
    return e != nullptr && e->value().getRawType().promotableTo(tvlTypeSize(type));
}

// ---- Commands ------------------------------------------------------------------------------

class CommandBaseOp : public ComOp {
  public:
    CommandBaseOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t parameter,
                  const Layout& layout)
        : ComOp(id, store, kind, n, parameter, layout) {
        setType(tvlTypeSize(TVL_UCHAR));
    }

  protected:
    // An absent position of -1 matches no operand, because the unsigned index widens to a
    // non-negative int. The same tests therefore serve the forms with and without a component.
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        if (index == layout_.component || index == layout_.protocol)
            return isUcharOperand(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
        // The full width of an unsigned long is needed, since instruction 6 packs data bytes above
        // the command's low byte.
        if (index == layout_.command) return promotes(e, TVL_ULONG) ? TVL_NO_ERROR : TVL_INV_TYPE;
        return TVL_NO_ERROR;
    }
    uint32_t deviceClass() override { return tvlChainExecutor::kCommandClass; }
    TVLStatus completeWithoutDevice() override { return storeOutcome(TVL_NO_ERROR); }

    TVLStatus queue(tvlChainExecutor& run) override {
        unsigned long command = 0, protocol = 0, component = 0;
        TVLStatus s;
        if ((s = operandNumber(layout_.command, command)) != TVL_NO_ERROR ||
            (s = operandNumber(layout_.protocol, protocol)) != TVL_NO_ERROR ||
            (s = operandNumber(layout_.component, component)) != TVL_NO_ERROR)
            return s;
        const std::optional<int32_t> instruction =
            tvlCommandProtocol(linkProtocol(run), uint8_t(protocol));
        if (!instruction) return unrecognized("Command", protocol);
        // The whole command number is looked up first. Instructions 5 and 6 try again with a
        // masked number, so an exact table entry wins over a command that carries data in its
        // bits.
        std::optional<int32_t> wnx = tvlWnxCommand(uint8_t(protocol), uint32_t(command));
        uint8_t data[2] = {};
        uint16_t length = 0;
        switch (*instruction) {
            case 0:
            case 2:
            case 3:
            case 4:
                if (!wnx) return TVL_COMP_ERR;
                // Commands 3 and 4 of instruction 3 are the only ones in this group that carry
                // data. The rest keep length 0 and are sent with a null data pointer.
                if (*instruction == 3 && (*wnx == 3 || *wnx == 4)) {
                    data[0] = data[1] = 0xFE;
                    length = 2;
                }
                break;
            case 5:
                // The retry keeps only bits 14 and 15: command 0x8012 is looked up as 0x8000. If
                // that maps to 40, the low byte 0x12 of the original number goes along as data.
                if (!wnx) wnx = tvlWnxCommand(uint8_t(protocol), uint32_t(command & 0xC000));
                if (!wnx) return TVL_COMP_ERR;
                if (*wnx == 40) {
                    data[0] = uint8_t(command);
                    length = 1;
                }
                break;
            case 6:
                // The low byte selects the command and the upper bytes are its data. For
                // 0x44332211 the retry looks up 0x11; command 35 then sends 0x33 and 0x44, while
                // 38 and 39 send only 0x22.
                if (!wnx) wnx = tvlWnxCommand(uint8_t(protocol), uint32_t(command & 0xFF));
                if (!wnx) return TVL_COMP_ERR;
                if (*wnx == 35) {
                    data[0] = uint8_t(command >> 16);
                    data[1] = uint8_t(command >> 24);
                    length = 2;
                } else if (*wnx == 38 || *wnx == 39) {
                    data[0] = uint8_t(command >> 8);
                    length = 1;
                } else {
                    // A table entry alone is not enough on instruction 6: a command whose data
                    // layout is not handled above is refused rather than sent without its bytes.
                    return TVL_COMP_ERR;
                }
                break;
            case 9:
                if (!wnx) return TVL_COMP_ERR;
                break;
            default:
                return TVL_COMP_ERR;
        }
        WNX_DATA_LINK dl{};
        // Commands count as not writing, so on instruction 9 a missing address becomes 128 rather
        // than 171.
        if ((s = dataLink(run, addressFor(run, component, *instruction, false), *instruction,
                          dl)) != TVL_NO_ERROR)
            return s;
        WNX_TAG tag = nullptr;
        s = tvlMapWnxStatus(commlib::wnxSeam().command(&dl, *wnx, length != 0 ? data : nullptr,
                                                       length, run.setHandle(), &tag));
        // A tag is kept only when the request was accepted, so collectBase() asks only about
        // requests that are in the set.
        if (s == TVL_NO_ERROR) tags_.push_back(tag);
        return s;
    }

    TVLStatus collect(tvlChainExecutor& run) override {
        const TVLStatus s = collectBase(run);
        // A command need not be answered.
        if (s == TVL_DL_TIME) {
            // A timeout ends as a normal result of 0 with a value, and the status is that of
            // setValue(). Other failures return their own status and leave the 0 without a value.
            storeOutcome(s);
            valueRef().reset();
            return setValue(tvlValue(static_cast<unsigned char>(0)));
        }
        return storeOutcome(s);
    }
};

// ---- Reads and writes ----------------------------------------------------------------------

// What reads and writes share: their operands and the request length, and the set items of a
// secured module.
class TransferOp : public ComOp, public tvlSecuredItemOwner {
  public:
    using ComOp::ComOp;

    // By default an operator needs only the outcome of its secured item. ReadBaseOp overrides
    // these three for the one kind that also takes data.
    bool takesSecuredData() const override { return false; }
    TVLStatus takeSecuredData(IQzCalAddressableEntity*) override { return TVL_NO_ERROR; }
    void securedDataNotRead() override {}

  protected:
    // The fields for operands the layout lacks stay 0, so the request code can read them all
    // without asking which form it serves.
    struct Operands {
        unsigned long name = 0, offset = 0, protocol = 0, component = 0, size = 0;
    };

    TVLStatus readOperands(Operands& o) {
        TVLStatus s;
        if ((s = operandNumber(layout_.name, o.name)) != TVL_NO_ERROR ||
            (s = operandNumber(layout_.offset, o.offset)) != TVL_NO_ERROR ||
            (s = operandNumber(layout_.protocol, o.protocol)) != TVL_NO_ERROR ||
            (s = operandNumber(layout_.component, o.component)) != TVL_NO_ERROR)
            return s;
        // The size operand can shorten a transfer but not lengthen it. With a dataSize() of 8, a
        // size of 5 gives 5 bytes and a size of 12 still gives 8, which keeps the request within
        // buffer_.
        requestLength_ = dataSize();
        if (layout_.size >= 0) {
            if ((s = operandNumber(layout_.size, o.size)) != TVL_NO_ERROR) return s;
            if (o.size <= requestLength_) requestLength_ = uint16_t(o.size);
        }
        return TVL_NO_ERROR;
    }

    // The size operand's value is 0: nothing to send.
    bool emptyTransfer() const {
        if (layout_.size < 0) return false;
        const tvlMARBELElem* e = operand(uint16_t(layout_.size));
        // A size operand without a value does not count as empty: the device class is still
        // announced, and readOperands() deals with the operand in the device cycle.
        return e != nullptr && e->hasValue() && e->value().asUint32() == 0;
    }

    // handled tells the caller whether the index belonged to a shared operand. When it is false
    // the returned success means nothing yet, and WriteBaseOp goes on to check its data operand.
    TVLStatus checkCommon(uint16_t index, tvlMARBELElem* e, bool& handled) {
        handled = true;
        if (index == layout_.component || index == layout_.protocol)
            return isUcharOperand(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
        if (index == layout_.name || index == layout_.offset)
            return isUnsignedOperand(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
        if (index == layout_.size) return promotes(e, TVL_USHORT) ? TVL_NO_ERROR : TVL_INV_TYPE;
        handled = false;
        return TVL_NO_ERROR;
    }

    // The name and address words of a read or write type: by name and offset (type 3, which
    // needs an offset operand), by address (4: the name is the address) or by name. A class
    // with an offset operand fits type 3 alone.
    TVLStatus nameAndAddress(uint8_t type, const Operands& o, const char* Kind, const char* kind,
                             uint32_t& name, uint32_t& address) const {
        // Type 3 fills both words: name 5 with offset 16 gives name 5 and address 16. Type 4 moves
        // the name operand into the address word instead and marks the name word as unused with
        // 0xFFFFFFFF.
        if (type == 3) {
            if (layout_.offset < 0) {
                tvlError("%s operator incompatible with NTN/Offset protocol [%lu]", Kind,
                         o.protocol);
                return TVL_FILE_FMT;
            }
            name = uint32_t(o.name);
            address = uint32_t(o.offset);
        } else if (layout_.offset >= 0) {
            tvlError("NTN/Offset %s operator incompatible with protocol [%lu]", kind, o.protocol);
            return TVL_FILE_FMT;
        } else if (type == 4) {
            name = 0xFFFFFFFFu;
            address = uint32_t(o.name);
        } else {
            // The address word is left untouched, so the caller has to pass in parameters that are
            // already zeroed.
            name = uint32_t(o.name);
        }
        return TVL_NO_ERROR;
    }

    // True only for a variable that holds the value at the moment of the check; an operand
    // computed by another operator does not match, whatever it will yield.
    static bool isConstant(const tvlMARBELElem* e, unsigned long v) {
        return e != nullptr && dynamic_cast<const tvlVariable*>(e) != nullptr && e->hasValue() &&
               e->value().asUint32() == v;
    }
};

class ReadBaseOp : public TransferOp {
  public:
    ReadBaseOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t parameter,
               const Layout& layout)
        : TransferOp(id, store, kind, n, parameter, layout) {
        setType(resultType());
    }

  protected:
    // Three bytes are widened to a ULONG and lengths above four become a binary of that size. A
    // size of 0 falls in with 1 as a UCHAR.
    tvlTypeSize resultType() const {
        const uint16_t size = dataSize();
        if (size <= 1) return tvlTypeSize(TVL_UCHAR);
        if (size == 2) return tvlTypeSize(TVL_USHORT);
        if (size <= 4) return tvlTypeSize(TVL_ULONG);
        return tvlTypeSize(TVL_BINARY, short(size));
    }

    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        // Protocol 70 overrides the type derived from the size in the constructor. This works only
        // if the protocol is known when operands are checked; otherwise the constructor's type
        // stays.
        if (index == layout_.protocol && isConstant(e, 70)) setType(tvlTypeSize(TVL_FLOAT));
        bool handled = false;
        return checkCommon(index, e, handled);
    }
    // A read with size 0 has no class, so compute() sends it to completeWithoutDevice(), which
    // gives a value made from the result type without touching the buffer.
    uint32_t deviceClass() override { return emptyTransfer() ? 0 : tvlChainExecutor::kReadClass; }
    TVLStatus completeWithoutDevice() override {
        valueRef().reset();
        return setValue(tvlValue(resultType()));
    }

    // Builds the parameter words by instruction, then queues one request or several parts.
    // readOperands() comes first because the words below depend on requestLength_.
    TVLStatus queue(tvlChainExecutor& run) override {
        Operands o;
        TVLStatus s = readOperands(o);
        if (s != TVL_NO_ERROR) return s;
        const int32_t link = linkProtocol(run);
        const std::optional<int32_t> instruction = tvlReadProtocol(link, uint8_t(o.protocol));
        if (!instruction) return unrecognized("Read", o.protocol);
        WNX_READ_PARAMS params{};
        uint8_t readType = 0;
        swap_ = false;
        switch (*instruction) {
            case 0:
            case 2:
            case 3:
            case 4: {
                const std::optional<tvlReadTypeRow> row = tvlReadTypeOf(uint8_t(o.protocol));
                if (!row) return TVL_COMP_ERR;
                swap_ = row->swap;
                readType = row->readType;
                params.length = requestLength_;
                params.readType = readType;
                if ((s = nameAndAddress(readType, o, "Read", "read", params.name,
                                        params.address)) != TVL_NO_ERROR)
                    return s;
                break;
            }
            case 5:
                // Here the read type word carries the low 16 bits of the name; the name and
                // address words stay 0.
                params.length = requestLength_;
                params.readType = uint32_t(o.name & 0xFFFF);
                break;
            case 6:
                // Length and name share one word: 4 bytes of name 0x1234 give 0x12340004.
                params.length = uint32_t(requestLength_) | uint32_t(o.name & 0xFFFF) << 16;
                break;
            case 9:
                if (o.protocol == 51) {
                    // The size code sits above the 16-bit name: 4 bytes of name 0x1234 give
                    // 0x00021234.
                    params.readType = uint32_t(o.name & 0xFFFF) | sizeCode(requestLength_) << 16;
                } else if (o.protocol == 52) {
                    // The length word is fixed at 1 and the real byte count moves into the name
                    // word: 5 bytes of name 0x12 give 0x12050000.
                    params.length = 1;
                    params.name = uint32_t(requestLength_ & 0xFF) << 16 | uint32_t(o.name & 0xFF)
                                                                              << 24;
                } else {
                    return TVL_COMP_ERR;
                }
                break;
            case kTvlSecuredRead:
                // An item of the module's calibration data server.
                secured_ = Secured::Pending;
                // Kept because takeSecuredData() runs later and receives only the entity. This
                // path leaves tags_ empty and needs no data link.
                securedProtocol_ = uint8_t(o.protocol);
                return tvlQueueSecuredRead(run, this, uint8_t(o.protocol), uint32_t(o.name));
            default:
                return TVL_COMP_ERR;
        }
        WNX_DATA_LINK dl{};
        if ((s = dataLink(run, addressFor(run, o.component, *instruction, false), *instruction,
                          dl)) != TVL_NO_ERROR)
            return s;
        // Bytes that the answer does not fill then read as 0 instead of showing the previous
        // answer.
        std::fill(buffer_.begin(), buffer_.end(), 0);
        commlib::WnxSeam& wnx = commlib::wnxSeam();
        // The library reports each read's length when the set is processed, so the lengths
        // live in the operator, sized before the first request and untouched until collected.
        if (requestLength_ > kPartSize && splitsOn(*instruction)) {
            // Parts are addressed by number (type 4), since a name cannot point into the middle of
            // its data. A name of read type 1 is therefore turned into its address first, at the
            // cost of one immediate read.
            uint32_t base = uint32_t(o.name);
            if (readType == 1 && (s = resolveBase(run, dl, uint32_t(o.name), base)) != TVL_NO_ERROR)
                return s;
            // The division rounds up: 30 bytes give (30 + 13) / 14 = 3 parts, read at offsets 0,
            // 14 and 28 with lengths 14, 14 and 2.
            answered_.assign((requestLength_ + kPartSize - 1) / kPartSize, 0);
            for (uint16_t at = 0; at < requestLength_; at = uint16_t(at + kPartSize)) {
                WNX_READ_PARAMS part{};
                part.length = std::min<uint16_t>(kPartSize, uint16_t(requestLength_ - at));
                part.readType = 4;
                part.name = 0xFFFFFFFFu;
                part.address = base + at;
                uint32_t& length = answered_[at / kPartSize];
                // The length goes in as the room available for this part, which keeps the
                // library's answer inside the part's own slice of buffer_.
                length = part.length;
                WNX_TAG tag = nullptr;
                s = tvlMapWnxStatus(
                    wnx.read(&dl, &part, buffer_.data() + at, &length, run.setHandle(), &tag));
                if (s != TVL_NO_ERROR) return s;
                tags_.push_back(tag);
            }
            return TVL_NO_ERROR;
        }
        answered_.assign(1, requestLength_);
        WNX_TAG tag = nullptr;
        s = tvlMapWnxStatus(
            wnx.read(&dl, &params, buffer_.data(), &answered_[0], run.setHandle(), &tag));
        if (s == TVL_NO_ERROR) tags_.push_back(tag);
        return s;
    }

    bool takesSecuredData() const override { return kind() == kDataReadKind; }

    // The result is only parked in securedResult_ here. The operator's value is set by
    // collectSecured(), in the same announcing cycle in which an ordinary read is collected.
    TVLStatus takeSecuredData(IQzCalAddressableEntity* entity) override {
        const TVLStatus s = tvlTakeSecuredRead(entity, securedProtocol_, securedResult_);
        if (s != TVL_NO_ERROR) {
            invalidate();
            return s;
        }
        secured_ = Secured::Taken;
        return TVL_NO_ERROR;
    }
    void securedDataNotRead() override { secured_ = Secured::NotRead; }

    TVLStatus collect(tvlChainExecutor& run) override {
        // The outcome is checked before any data is looked at, so a failed read does not turn the
        // buffer's zeros into a value.
        const TVLStatus s = collectBase(run);
        if (s != TVL_NO_ERROR) return s;
        if (secured_ != Secured::None) return collectSecured();
        return collectBuffer();
    }

  private:
    // The read of a DR# of token protocol 100: the float or the bytes its item gave, or a
    // TVL_SHORT 0 that was not read.
    TVLStatus collectSecured() {
        // The state goes back to None as it is read, so a later read over an ordinary protocol is
        // not collected as a secured one.
        const Secured state = std::exchange(secured_, Secured::None);
        valueRef().reset();
        if (state == Secured::NotRead) {
            setType(tvlTypeSize(TVL_SHORT));
            const TVLStatus s = setValue(tvlValue(short(0)));
            valueRef().setReadStatus(TVL_NOT_READ);
            return s;
        }
        if (securedResult_.isFloat) {
            setType(tvlTypeSize(TVL_FLOAT));
            return setValue(tvlValue(securedResult_.scaled));
        }
        const std::vector<uint8_t>& bytes = securedResult_.bytes;
        // More than four bytes become a binary of the item's real length. Up to four keep the
        // declared type: 2 bytes for an operator of size 4 give a ULONG with zeros in its upper
        // half.
        setType(bytes.size() > 4 ? tvlTypeSize(TVL_BINARY, short(bytes.size())) : resultType());
        buffer_.assign(std::max<size_t>(bytes.size(), dataSize()), 0);
        std::copy(bytes.begin(), bytes.end(), buffer_.begin());
        // At least 1, so that an item without bytes still goes through collectBuffer() as a short
        // read of zeros.
        requestLength_ = uint16_t(std::max<size_t>(bytes.size(), 1));
        // The item's bytes are used in the order it gave them, whatever an earlier request left in
        // swap_.
        swap_ = false;
        return collectBuffer();
    }

    TVLStatus collectBuffer() {
        const uint16_t n = std::min<uint16_t>(requestLength_, uint16_t(buffer_.size()));
        // Only the requested bytes are reversed, not the whole buffer. With 2 of 4 bytes read as
        // 12 34 (hex), the buffer becomes 34 12 00 00 and the number is 0x1234.
        if (swap_) std::reverse(buffer_.begin(), buffer_.begin() + n);
        // A read shorter than its number type (three bytes are a ULONG) gives zeros above
        // what it read.
        uint8_t b[4] = {};
        // Copied through a fixed array because buffer_ may hold fewer than four bytes, and the
        // ULONG case reads all four.
        std::copy_n(buffer_.begin(), std::min<size_t>(buffer_.size(), sizeof b), b);
        tvlValue v;
        switch (normalType().type) {
            case TVL_UCHAR:
                v = tvlValue(static_cast<unsigned char>(n >= 1 ? b[0] : 0));
                break;
            case TVL_USHORT:
                v = tvlValue(static_cast<unsigned short>(b[0] | b[1] << 8));
                break;
            case TVL_ULONG:
                // The casts come before the shifts: a uint8_t would be promoted to a signed int,
                // and a top byte of 0x80 or more shifted by 24 would run into its sign bit.
                v = tvlValue(static_cast<unsigned long>(uint32_t(b[0]) | uint32_t(b[1]) << 8 |
                                                        uint32_t(b[2]) << 16 |
                                                        uint32_t(b[3]) << 24));
                break;
            default:
                // A binary takes the length of this request rather than of the buffer, so a size
                // operand of 6 on a 20-byte operator gives a 6-byte value.
                v = tvlValue(buffer_.data(), n);
                break;
        }
        valueRef().reset();
        return setValue(v);
    }

    // DR#: the one read that takes data from a secured item.
    static constexpr int32_t kDataReadKind = 48;
    // queue() sets Pending, the data server's answer turns it into Taken or NotRead, and
    // collectSecured() returns it to None. Anything but None sends collect() away from the
    // ordinary buffer path.
    enum class Secured { None, Pending, Taken, NotRead };

    // The lengths the library writes back into while the set is processed.
    std::vector<uint32_t> answered_;
    Secured secured_ = Secured::None;
    uint8_t securedProtocol_ = 0;
    tvlSecuredReadResult securedResult_;
};

class WriteBaseOp : public TransferOp {
  public:
    WriteBaseOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t parameter,
                const Layout& layout)
        : TransferOp(id, store, kind, n, parameter, layout) {
        setType(tvlTypeSize(TVL_UCHAR));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        // The data check below depends on this number, so the protocol operand has to be checked
        // before the data operand. The write layouts keep to this by giving the protocol the lower
        // position.
        if (index == layout_.protocol && e != nullptr && e->hasValue())
            protocolNumber_ = uint8_t(e->value().asUint32());
        bool handled = false;
        const TVLStatus s = checkCommon(index, e, handled);
        if (handled) return s;
        if (index == layout_.data) {
            // Protocol 70 accepts any number that promotes to a double; the other protocols take
            // only integers and binaries, whose bytes can be sent as they are.
            if (protocolNumber_ == 70) return promotes(e, TVL_DOUBLE) ? TVL_NO_ERROR : TVL_INV_TYPE;
            const tvlTypeSize t = e != nullptr ? e->value().getRawType() : tvlTypeSize();
            return t.isInteger() || t.isBinary() ? TVL_NO_ERROR : TVL_INV_TYPE;
        }
        return TVL_NO_ERROR;
    }
    uint32_t deviceClass() override { return emptyTransfer() ? 0 : tvlChainExecutor::kWriteClass; }
    // A write of size 0 counts as done and gives 1, the same value as a write the device accepted.
    TVLStatus completeWithoutDevice() override { return storeOutcome(TVL_NO_ERROR); }

    TVLStatus queue(tvlChainExecutor& run) override {
        Operands o;
        TVLStatus s = readOperands(o);
        if (s != TVL_NO_ERROR) return s;
        // Cleared first, so that data shorter than the buffer is followed by zeros and not by
        // bytes of the previous write.
        std::fill(buffer_.begin(), buffer_.end(), 0);
        if (const tvlMARBELElem* d = operand(uint16_t(layout_.data)); d != nullptr)
            d->value().getValue(buffer_.data(), uint16_t(buffer_.size()));
        const int32_t link = linkProtocol(run);
        const std::optional<int32_t> instruction = tvlWriteProtocol(link, uint8_t(o.protocol));
        if (!instruction) return unrecognized("Write", o.protocol);
        WNX_WRITE_PARAMS params{};
        uint8_t writeType = 0;
        swap_ = false;
        switch (*instruction) {
            case 0:
            case 2:
            case 3:
            case 4: {
                const std::optional<tvlWriteTypeRow> row = tvlWriteTypeOf(uint8_t(o.protocol));
                if (!row) return TVL_COMP_ERR;
                swap_ = row->swap;
                writeType = row->writeType;
                uint8_t method = row->writeMethod;
                // Off J1708 these four protocols use method 2 whatever their table row says. As
                // this runs before the next test, they are no longer open to the module's change
                // from 3 to 4.
                if (link != kTvlLinkJ1708 &&
                    (o.protocol == 14 || o.protocol == 19 || o.protocol == 20 || o.protocol == 21))
                    method = 2;
                if (method == 3 && run.module().writeMethod != 0) method = 4;
                params.length = requestLength_;
                params.writeType = writeType;
                params.writeMethod = method;
                if ((s = nameAndAddress(writeType, o, "Write", "write", params.name,
                                        params.address)) != TVL_NO_ERROR)
                    return s;
                break;
            }
            case 6:
                // The write packs its word differently from the read: the length has only the low
                // byte and the name starts at bit 8, so 4 bytes of name 0x1234 give 0x00123404.
                params.length = uint32_t(requestLength_ & 0xFF) | uint32_t(o.name & 0xFFFF) << 8;
                break;
            case 9: {
                // The 16-bit name lies below the size code: 2 bytes of name 0x1234 give
                // 0x00011234. The codes run from 0 to 3, so their upper half, stored in the name
                // word, is 0.
                const uint32_t code = sizeCode(requestLength_);
                params.writeType = uint32_t(o.name & 0xFFFF) | (code & 0xFFFF) << 16;
                params.name = code >> 16;
                break;
            }
            case kTvlSecuredWrite: {
                // An item of the module's calibration data server.
                const tvlMARBELElem* d = operand(uint16_t(layout_.data));
                // Both the value and its first requestLength_ bytes are handed over. This returns
                // before the reversal below, so the bytes are in the order getValue() left them.
                return tvlQueueSecuredWrite(
                    run, this, uint8_t(o.protocol), uint32_t(o.name),
                    d != nullptr ? d->value() : tvlValue(),
                    std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + requestLength_));
            }
            default:
                return TVL_COMP_ERR;
        }
        WNX_DATA_LINK dl{};
        if ((s = dataLink(run, addressFor(run, o.component, *instruction, true), *instruction,
                          dl)) != TVL_NO_ERROR)
            return s;
        // The reversal covers the whole transfer and has to come before the split; reversing each
        // part by itself would leave the parts in the wrong order at the device.
        if (swap_) std::reverse(buffer_.begin(), buffer_.begin() + requestLength_);
        commlib::WnxSeam& wnx = commlib::wnxSeam();
        if (requestLength_ > kPartSize && splitsOn(*instruction)) {
            uint32_t base = uint32_t(o.name);
            if (writeType == 1 &&
                (s = resolveBase(run, dl, uint32_t(o.name), base)) != TVL_NO_ERROR)
                return s;
            for (uint16_t at = 0; at < requestLength_; at = uint16_t(at + kPartSize)) {
                // Copied from params, unlike the parts of a read, so that each part keeps the
                // write method chosen above. Length, type, name and address are then replaced.
                WNX_WRITE_PARAMS part = params;
                part.length = std::min<uint16_t>(kPartSize, uint16_t(requestLength_ - at));
                part.writeType = 4;
                part.name = 0xFFFFFFFFu;
                // A 20-byte write at 0x1000 goes out as 14 bytes at 0x1000 and 6 bytes at 0x100E.
                part.address = base + at;
                WNX_TAG tag = nullptr;
                s = tvlMapWnxStatus(
                    wnx.write(&dl, &part, buffer_.data() + at, run.setHandle(), &tag));
                if (s != TVL_NO_ERROR) return s;
                tags_.push_back(tag);
            }
            return TVL_NO_ERROR;
        }
        WNX_TAG tag = nullptr;
        // Protocol 62 is sent as a command with the data as its bytes. The name operand only
        // chooses between command 37 and, for 0, command 36; params is not used.
        if (o.protocol == 62) {
            s = tvlMapWnxStatus(wnx.command(&dl, o.name != 0 ? 37 : 36, buffer_.data(),
                                            requestLength_, run.setHandle(), &tag));
        } else {
            s = tvlMapWnxStatus(wnx.write(&dl, &params, buffer_.data(), run.setHandle(), &tag));
        }
        if (s == TVL_NO_ERROR) tags_.push_back(tag);
        return s;
    }

    // A timeout is a failure here, unlike for commands.
    TVLStatus collect(tvlChainExecutor& run) override { return storeOutcome(collectBase(run)); }

  private:
    uint8_t protocolNumber_ = 0;
};

// One operator class: its family and its operand positions.
template <class Family, Layout L>
class DeviceOp final : public Family {
  public:
    // The layout is a template argument, so each alias below is a type of its own with its
    // positions fixed at compile time. For that, Layout has to keep to public members of simple
    // types.
    DeviceOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t parameter)
        : Family(id, store, kind, n, parameter, L) {}
};

// The descriptor of a device operator class: every field from the table row of `Code`.
template <class Op, uint8_t Code>
class DeviceOpCtor final : public tvlOperatorCtor {
  public:
    // The row is dereferenced without a test while the constants below are initialized, so Code
    // has to be present in the element table.
    DeviceOpCtor() : tvlOperatorCtor(*tvlElementRowByCode(Code)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        // Gives null when there is no memory for the object. A failed buffer still gives an
        // object, whose registrationStatus() tells of it.
        return new (std::nothrow) Op(id, &ctx.store(), kind(), operandCount(parameter), parameter);
    }
};

constexpr Layout cmd(int8_t component, int8_t command, int8_t protocol) {
    return Layout{component, command, -1, -1, -1, protocol, -1};
}
// The arguments come in the order of Layout's fields, not of the operands. For example, xfer(0, 4,
// 3, 2, 1, -1) means operand 0 is the component, then protocol, offset, name and data, with no
// size.
constexpr Layout xfer(int8_t component, int8_t data, int8_t name, int8_t offset, int8_t protocol,
                      int8_t size) {
    return Layout{component, -1, data, name, offset, protocol, size};
}

using CommandOp = DeviceOp<CommandBaseOp, cmd(-1, 1, 0)>;
using CompCommandOp = DeviceOp<CommandBaseOp, cmd(0, 2, 1)>;
using DataReadOp = DeviceOp<ReadBaseOp, xfer(-1, -1, 1, -1, 0, -1)>;
using DataGetOp = DeviceOp<ReadBaseOp, xfer(-1, -1, 2, 1, 0, -1)>;
using CompDataReadOp = DeviceOp<ReadBaseOp, xfer(0, -1, 2, -1, 1, -1)>;
using CompDataGetOp = DeviceOp<ReadBaseOp, xfer(0, -1, 3, 2, 1, -1)>;
using VarSizeReadOp = DeviceOp<ReadBaseOp, xfer(-1, -1, 1, -1, 0, 2)>;
using VarSizeGetOp = DeviceOp<ReadBaseOp, xfer(-1, -1, 2, 1, 0, 3)>;
using CompVarSizeReadOp = DeviceOp<ReadBaseOp, xfer(0, -1, 2, -1, 1, 3)>;
using CompVarSizeTakeOp = DeviceOp<ReadBaseOp, xfer(0, -1, 3, 2, 1, 4)>;
using DataWriteOp = DeviceOp<WriteBaseOp, xfer(-1, 2, 1, -1, 0, -1)>;
using DataPutOp = DeviceOp<WriteBaseOp, xfer(-1, 3, 2, 1, 0, -1)>;
using CompDataWriteOp = DeviceOp<WriteBaseOp, xfer(0, 3, 2, -1, 1, -1)>;
using CompDataPutOp = DeviceOp<WriteBaseOp, xfer(0, 4, 3, 2, 1, -1)>;
using VarSizeWriteOp = DeviceOp<WriteBaseOp, xfer(-1, 3, 1, -1, 0, 2)>;
using VarSizePutOp = DeviceOp<WriteBaseOp, xfer(-1, 4, 2, 1, 0, 3)>;
using CompVarSizeWriteOp = DeviceOp<WriteBaseOp, xfer(0, 4, 2, -1, 1, 3)>;
using CompVarSizeLeaveOp = DeviceOp<WriteBaseOp, xfer(0, 5, 3, 2, 1, 4)>;

// Each number picks the table row that supplies the kind and operand count, so the positions in
// the class's layout have to lie within that row's operands.
const DeviceOpCtor<CommandOp, 30> theCommandCtor;
const DeviceOpCtor<CompCommandOp, 31> theCompCommandCtor;
// The 39 is the table code. ReadBaseOp recognizes this operator by its kind, kDataReadKind, which
// is a different number, so changing one does not change the other.
const DeviceOpCtor<DataReadOp, 39> theDataReadCtor;
const DeviceOpCtor<DataGetOp, 97> theDataGetCtor;
const DeviceOpCtor<CompDataReadOp, 32> theCompDataReadCtor;
const DeviceOpCtor<CompDataGetOp, 93> theCompDataGetCtor;
const DeviceOpCtor<VarSizeReadOp, 85> theVarSizeReadCtor;
const DeviceOpCtor<VarSizeGetOp, 99> theVarSizeGetCtor;
const DeviceOpCtor<CompVarSizeReadOp, 34> theCompVarSizeReadCtor;
const DeviceOpCtor<CompVarSizeTakeOp, 96> theCompVarSizeTakeCtor;
const DeviceOpCtor<DataWriteOp, 40> theDataWriteCtor;
const DeviceOpCtor<DataPutOp, 98> theDataPutCtor;
const DeviceOpCtor<CompDataWriteOp, 33> theCompDataWriteCtor;
const DeviceOpCtor<CompDataPutOp, 94> theCompDataPutCtor;
const DeviceOpCtor<VarSizeWriteOp, 86> theVarSizeWriteCtor;
const DeviceOpCtor<VarSizePutOp, 100> theVarSizePutCtor;
const DeviceOpCtor<CompVarSizeWriteOp, 35> theCompVarSizeWriteCtor;
const DeviceOpCtor<CompVarSizeLeaveOp, 95> theCompVarSizeLeaveCtor;

}  // namespace
