// The descriptor registry, the code table and the operator build.
#include "commlib/element_ctor.h"

#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "commlib/load_context.h"
#include "commlib/operator.h"
#include "quelt/quelt.h"

namespace {

// The process-wide registry. The code table is rebuilt on the first lookup after a
// descriptor came or went; until then lookups share it under the lock.
struct Registry {
    // Guards the list, the table and the flag together; each function below that touches them
    // takes it first, and buildTableLocked() expects it to be held already.
    std::mutex mutex;
    std::list<const tvlElementCtor*> descriptors;
    std::vector<const tvlElementCtor*> codeTable;
    bool tableBuilt = false;

    // A function-local static exists from the first call on, so descriptors that are static
    // objects in other source files can register in whatever order those files are initialized. It
    // is also complete before the first descriptor's constructor ends, and is therefore destroyed
    // after the static descriptors, whose destructors still use it.
    static Registry& get() {
        static Registry registry;
        return registry;
    }

    // With a duplicate code the table is left unbuilt, so the next lookup reports it again.
    void buildTableLocked() {
        // Starting at -1 makes an empty registry give a table of size 0. With codes 50, 51, 80 and
        // 81 the highest is 81, so the table gets 82 slots and the codes in between stay null.
        int highest = -1;
        for (const tvlElementCtor* d : descriptors) {
            if (d->code() != kTvlNoCode && d->code() > highest) highest = d->code();
        }
        std::vector<const tvlElementCtor*> table(size_t(highest + 1), nullptr);
        for (const tvlElementCtor* d : descriptors) {
            if (d->code() == kTvlNoCode) continue;
            if (const tvlElementCtor* taken = table[d->code()]; taken != nullptr) {
                tvlError("Error: tvlElementCtor objects '%s' and '%s' have the same code (0x%02lX)",
                         taken->symbol(), d->symbol(), static_cast<unsigned long>(d->code()));
                // A single clash disables the whole table: lookup() then returns null for each
                // code, not just for the one used twice.
                codeTable.clear();
                tableBuilt = false;
                return;
            }
            table[d->code()] = d;
        }
        codeTable = std::move(table);
        tableBuilt = true;
    }
};

}  // namespace

// Registers the descriptor in symbol order, after those with an equal symbol, so equal symbols
// keep their order of registration. A symbol that does not fit is cut to sizeof symbol_ - 1
// characters before it is compared, and a null one is not copied.
tvlElementCtor::tvlElementCtor(int32_t kind, uint8_t code, uint8_t flags, const char* symbol)
    : kind_(kind), code_(code), flags_(flags) {
    if (symbol != nullptr) std::strncpy(symbol_, symbol, sizeof symbol_ - 1);
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    auto it = r.descriptors.begin();
    while (it != r.descriptors.end() &&
           std::strcmp((*it)->symbol(), symbol_) <= 0) {  // bytes compare as unsigned
        ++it;
    }
    r.descriptors.insert(it, this);
    // The old table may stay in place, since lookup() rebuilds it before reading it while this
    // flag is false.
    r.tableBuilt = false;
}

tvlElementCtor::~tvlElementCtor() {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    r.descriptors.remove(this);
    // Unlike on registration, the table is emptied at once, so that no pointer to the descriptor
    // being destroyed remains in it.
    r.codeTable.clear();
    r.tableBuilt = false;
}

void tvlElementCtor::setFigures(int32_t lower, int32_t upper, int32_t mark, uint16_t flag) {
    lower_ = lower;
    upper_ = upper;
    mark_ = mark;
    operatorFlag_ = flag;
}

// Default for a descriptor that cannot build an element from a file: the record counts as a format
// error.
TVLStatus tvlElementCtor::build(tvlLoadContext&, uint16_t) const {
    return TVL_FILE_FMT;
}

// Returns null for a code above the highest one registered, for a gap between codes, and for every
// code while two descriptors clash. The pointer is used after the lock is gone, so the descriptor
// has to outlive that use.
const tvlElementCtor* tvlElementCtor::lookup(uint8_t code) {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    if (!r.tableBuilt) r.buildTableLocked();
    if (!r.tableBuilt || code >= r.codeTable.size()) return nullptr;
    return r.codeTable[code];
}

// Searches the list rather than the table, so it also finds descriptors without a code and still
// works when two codes clash. If several share a kind, the first in symbol order wins.
const tvlElementCtor* tvlElementCtor::findKind(int32_t kind) {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    for (const tvlElementCtor* d : r.descriptors) {
        if (d->kind() == kind) return d;
    }
    return nullptr;
}

// ---- Operators ------------------------------------------------------------------------------

tvlOperatorCtor::tvlOperatorCtor(int32_t kind, uint16_t arity, const char* symbol, uint8_t code,
                                 uint8_t flags, tvlArityRule rule)
    : tvlElementCtor(kind, code, flags, symbol), arity_(arity), rule_(rule) {
    setFigures(-1, -1, 0, 1);
}

tvlOperatorCtor::tvlOperatorCtor(const tvlElementRow& row)
    : tvlElementCtor(row.kind, row.code, row.encoding, row.symbol),
      arity_(row.arity),
      rule_(row.arityRule) {
    setFigures(row.lower, row.upper, row.mark, row.operatorFlag);
}

// Consumes the part of the record between the code byte and the ids, in a fixed order: one type
// byte, two dropped bytes, then the parameter. A record with all three and a two-byte parameter,
// such as TL#, takes 1 + 2 + 2 = 5 bytes. The parameter is reset to 0 first, which is what an
// operator without one reports.
TVLStatus tvlOperatorCtor::readParameter(tvlLoadContext& ctx, uint32_t& parameter) const {
    tvlInputStream& in = ctx.stream();
    parameter = 0;
    TVLStatus s = TVL_NO_ERROR;
    if ((flags() & kTvlEncType) != 0 && (s = in.read(nullptr, 1)) != TVL_NO_ERROR) return s;
    if ((flags() & kTvlEncDropped) != 0 && (s = in.read(nullptr, 2)) != TVL_NO_ERROR) return s;
    switch (flags() & kTvlEncParamMask) {
        case kTvlEncParam1: {
            uint8_t v = 0;
            s = in.readUint8(v);
            parameter = v;
            break;
        }
        case kTvlEncParam2: {
            uint16_t v = 0;
            s = in.readUint16(v);
            parameter = v;
            break;
        }
        case kTvlEncParam4:
            s = in.readUint32(parameter);
            break;
        default:
            break;
    }
    if (s != TVL_NO_ERROR) return s;
    return checkCount(ctx, parameter);
}

// A count read from the file must leave the operator something to compute from and must fit
// the 16 bits operands are counted in: an extreme without operands, a table without an entry
// before its key or selector (a selector clamps to entry P-1) or a count that wraps to 0 would
// load and then read an operand that is not there.
TVLStatus tvlOperatorCtor::checkCount(tvlLoadContext& ctx, uint32_t parameter) const {
    const char* fault = nullptr;
    switch (rule_) {
        case tvlArityRule::Parameter:
            if (parameter == 0) fault = "without operands";
            else if (parameter > 0xFFFF) fault = "with too many operands";
            break;
        case tvlArityRule::ParameterPlusOne:
            if (parameter == 0) fault = "without entries";
            else if (parameter >= 0xFFFF) fault = "with too many operands";
            break;
        case tvlArityRule::Fixed:
            break;
    }
    if (fault == nullptr) return TVL_NO_ERROR;
    tvlString name = ctx.fileName();
    tvlError("%s[0x%04lX]: %s operator %s", name.at(0), static_cast<unsigned long>(ctx.position()),
             symbol(), fault);
    return TVL_FILE_FMT;
}

// The casts lose nothing for a parameter that checkCount() accepted: under ParameterPlusOne, 3
// gives 4 operands and the largest accepted value, 0xFFFE, gives 65535. Under the fixed rule the
// parameter has no influence on the count.
uint16_t tvlOperatorCtor::operandCount(uint32_t parameter) const {
    switch (rule_) {
        case tvlArityRule::Parameter:
            return uint16_t(parameter);
        case tvlArityRule::ParameterPlusOne:
            return uint16_t(parameter + 1);
        case tvlArityRule::Fixed:
            break;
    }
    return arity_;
}

TVLStatus tvlOperatorCtor::readSlaves(tvlLoadContext&, std::vector<uint16_t>&) const {
    return TVL_NO_ERROR;
}

namespace {

// Holds build()'s own reference to the new operator, so that each early return frees it unless
// something else has taken a reference by then.
struct BuiltRef {
    tvlOperator* op;
    ~BuiltRef() {
        if (op != nullptr) op->release(0);
    }
};

// The element comes back without a reference from the stack, so the caller must hand it to an
// owner or free it; on failure e is null.
TVLStatus loadAndPop(tvlLoadContext& ctx, uint16_t id, tvlMARBELElem*& e) {
    TVLStatus s = tvlLoadElement(ctx, id);
    e = s == TVL_NO_ERROR ? ctx.stack().pop() : nullptr;
    return s;
}

}  // namespace

// Builds one operator from its record and leaves it on the stack. The stream is shared with the
// nested loads, so the ids are read in full before anything they name is loaded. The operator is
// created before its slaves and operands, which puts it in the store where a slave looks for its
// master.
TVLStatus tvlOperatorCtor::build(tvlLoadContext& ctx, uint16_t id) const {
    tvlInputStream& in = ctx.stream();
    uint32_t parameter = 0;
    TVLStatus s = readParameter(ctx, parameter);
    if (s != TVL_NO_ERROR) return s;

    tvlMARBELElem* master = nullptr;
    if (isSlave()) {
        uint16_t masterId = 0;
        if ((s = in.readUint16(masterId)) != TVL_NO_ERROR) return s;
        master = ctx.store().find(masterId);
        if (master == nullptr) {
            // Loading the master reads its slave list, which may build this very slave.
            ctx.building_.back().awaitingMaster = true;
            // For an EN# read before its ERC, this load creates the ERC, whose slave list leads to
            // a second build of the same EN#. That one finds the ERC in the store and completes,
            // and the outer build then picks up the finished EN# below.
            s = tvlLoadElement(ctx, masterId);
            ctx.building_.back().awaitingMaster = false;
            if (s != TVL_NO_ERROR) return s;
            master = ctx.stack().pop();
            // Held until the load ends: an element read after this slave may name the master
            // (an ERC after its EN#); one that nothing names by then is freed, not leaked.
            if ((s = ctx.stack().keep(master)) != TVL_NO_ERROR) {
                master->addRef();
                master->release(0);
                return s;
            }
            // Creating the slave a second time would be refused, as its identifier is already
            // taken in the store.
            if (tvlMARBELElem* built = ctx.store().find(id); built != nullptr) {
                return ctx.stack().push(built);
            }
            // The master's record has been read: back to the rest of this one.
            if ((s = ctx.seekElement(id)) != TVL_NO_ERROR) return s;
            // The record is read again from its code byte; the code and the master id are
            // discarded, and reading them only moves the stream on to the operand ids.
            uint8_t code = 0;
            uint16_t again = 0;
            if ((s = in.readUint8(code)) != TVL_NO_ERROR ||
                (s = readParameter(ctx, parameter)) != TVL_NO_ERROR ||
                (s = in.readUint16(again)) != TVL_NO_ERROR) {
                return s;
            }
        }
        // Anything but a master leaves the slave without one, which its check reports.
        if (dynamic_cast<tvlMasterOp*>(master) == nullptr) master = nullptr;
    }

    const uint16_t n = operandCount(parameter);
    std::vector<uint16_t> operandIds(n, 0);
    for (uint16_t& operandId : operandIds) {
        if ((s = in.readUint16(operandId)) != TVL_NO_ERROR) return s;
    }
    std::vector<uint16_t> slaveIds;
    if ((s = readSlaves(ctx, slaveIds)) != TVL_NO_ERROR) return s;

    BuiltRef built{create(ctx, id, parameter, master)};
    if (built.op == nullptr) return TVL_MEM_ERR;
    built.op->addRef();
    if ((s = built.op->registrationStatus()) != TVL_NO_ERROR) return s;

    for (uint16_t slaveId : slaveIds) {
        // Id 0 marks an unused slot: with three slots holding 5, 0 and 7, only 5 and 7 are loaded.
        if (slaveId == 0) continue;
        tvlMARBELElem* slave = nullptr;
        if ((s = loadAndPop(ctx, slaveId, slave)) != TVL_NO_ERROR) return s;
    }
    for (uint16_t j = 0; j < n; ++j) {
        tvlMARBELElem* e = nullptr;
        if ((s = loadAndPop(ctx, operandIds[j], e)) != TVL_NO_ERROR) return s;
        if ((s = built.op->setOperand(j, e)) != TVL_NO_ERROR) {
            // The popped element is kept by nobody now.
            e->addRef();
            e->release(0);
            return s;
        }
    }
    // The scope is closed only once slaves and operands are all in place; for an operator that is
    // not a master the cast gives null and the step is skipped.
    if (auto* m = dynamic_cast<tvlMasterOp*>(built.op); m != nullptr) {
        if ((s = m->closeScope()) != TVL_NO_ERROR) return s;
    }
    // The push takes the stack's reference before BuiltRef gives up its own on return, so the
    // operator survives; if the push fails, that release frees it.
    return ctx.stack().push(built.op);
}

// ---- Masters, slaves, commutative operators ------------------------------------------------

tvlMasterOpCtor::tvlMasterOpCtor(int32_t kind, uint16_t slaveCount, uint16_t arity,
                                 const char* symbol, uint8_t code, uint8_t flags, uint16_t mask)
    : tvlOperatorCtor(kind, arity, symbol, code, flags), slaveCount_(slaveCount), mask_(mask) {}

tvlMasterOpCtor::tvlMasterOpCtor(const tvlElementRow& row)
    : tvlOperatorCtor(row), slaveCount_(row.slaveCount), mask_(row.parameterMask) {}

// Reads a fixed number of ids, unused slots included, since the record carries no count of its
// own. They follow the operand ids, so build() must call this after reading those.
TVLStatus tvlMasterOpCtor::readSlaves(tvlLoadContext& ctx, std::vector<uint16_t>& ids) const {
    ids.assign(slaveCount_, 0);
    for (uint16_t& id : ids) {
        if (TVLStatus s = ctx.stream().readUint16(id); s != TVL_NO_ERROR) return s;
    }
    return TVL_NO_ERROR;
}

// Derived from the element table, not from the registered descriptors. Kind 64 (IT#) gives 65, 66
// and 67 in row order, and kind 52 (ERC) gives 53; a master kind that no slave row names gives an
// empty list.
std::vector<int32_t> tvlMasterOpCtor::slaveKinds() const {
    std::vector<int32_t> kinds;
    for (const tvlElementRow& row : tvlElementRows()) {
        if (row.shape == tvlCtorShape::Slave && row.masterKind == kind()) kinds.push_back(row.kind);
    }
    return kinds;
}

tvlSlaveOpCtor::tvlSlaveOpCtor(int32_t kind, int32_t masterKind, uint16_t arity, const char* symbol,
                               uint8_t code, uint8_t flags)
    : tvlOperatorCtor(kind, arity, symbol, code, flags), masterKind_(masterKind) {}

tvlSlaveOpCtor::tvlSlaveOpCtor(const tvlElementRow& row)
    : tvlOperatorCtor(row), masterKind_(row.masterKind) {}

tvlCommutativeCtor::tvlCommutativeCtor(int32_t kind, uint16_t arity, const char* symbol,
                                       uint8_t code, uint8_t flags, uint16_t leading,
                                       uint16_t trailing)
    : tvlOperatorCtor(kind, arity, symbol, code, flags), leading_(leading), trailing_(trailing) {}

// A table row has no columns for the leading and trailing figures, so both are 0 here; other
// values need the constructor above.
tvlCommutativeCtor::tvlCommutativeCtor(const tvlElementRow& row)
    : tvlOperatorCtor(row), leading_(0), trailing_(0) {}
