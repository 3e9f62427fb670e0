// Operators that steer evaluation rather than compute: ERT fails an expression with the status
// of an error number; ERC catches the listed failures of its operand and hands the error
// number to its slave EN#; IT# evaluates its operands again and again and assembles its value
// chunk by chunk, its slaves IC# (iteration count), II# (stepped position) and IV# (initial
// value) taking part in each round; LCH holds a value while its flag is set.
//
// Error numbers 0 to 10 map to statuses by one table; ERT maps any other number to
// TVL_COMP_ERR, and ERC catches only statuses of entries 0 to 9 (others pass through).
//
// IT# runs at least one iteration and stops after the one in which its stop flag is set, the
// count limit is reached, II# would leave its range or a chunk falls outside the result; an
// iteration whose operands wait for the device ends the evaluation with TVL_COMP_INC and the
// next cycle goes on from there. Without any of those limits an IT# stops after 0x7FFF rounds.
#include "quelt/quelt.h"
#include "value_op_support.h"

using namespace commlib_ops;

namespace {

// Indexed by error number. TVL_COMP_ERR stands at both 6 and 10; ERC searches upward from 0 and
// stops before 10, so it reports a caught TVL_COMP_ERR as 6.
constexpr TVLStatus kErrorTable[11] = {
    TVL_NO_ERROR, TVL_DL_ERR,   TVL_MOD_REJ, TVL_NO_VAL,       TVL_INV_CTX, TVL_INV_PSWD,
    TVL_COMP_ERR, TVL_DL_TIME,  TVL_INV_HARDWARE, TVL_INV_MOD, TVL_COMP_ERR};

// These are element kinds as kind() returns them, a different numbering from the codes given to
// the descriptors at the end: 53 is EN# here, but as a code it belongs to IC#.
constexpr int32_t kErrorNumKind = 53;
constexpr int32_t kIterCountKind = 65;
constexpr int32_t kIterInPosKind = 66;
constexpr int32_t kIterValueKind = 67;

// Compares the type itself instead of asking for promotion, so a wider integer is refused as a
// flag even if its value would fit a byte.
bool isByteFlag(const tvlMARBELElem* e) {
    const TVLDataType t = typeOf(e).type;
    return t == TVL_UCHAR || t == TVL_ANY8;
}
bool promotableTo(const tvlMARBELElem* e, TVLDataType type) {
    return typeOf(e).promotableTo(tvlTypeSize(type)) != 0;
}
// The chunk and initial values an iterator assembles: unsigned integers, generic or bytes.
bool isChunkType(const tvlMARBELElem* e) {
    const tvlTypeSize t = typeOf(e);
    return t.type == TVL_UCHAR || t.type == TVL_USHORT || t.type == TVL_ULONG || t.isGeneric() ||
           t.type == TVL_BINARY;
}
// For operators that replace evaluateOperands() and so have to pass the not-read state on to their
// own result. Null operand entries are skipped.
bool anyOperandNotRead(const tvlOperator& op) {
    for (uint16_t i = 0; i < op.operandCount(); ++i) {
        const tvlMARBELElem* e = op.operand(i);
        if (e != nullptr && e->getReadStatus() == TVL_NOT_READ) return true;
    }
    return false;
}

// ---- ERT ------------------------------------------------------------------------------------

class ErrorThrowOp final : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        if (index == 0) return promotableToLong(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
        // The result takes the type of the value operand; the error number in operand 0 has no
        // influence on it.
        setType(typeOf(e).normal());
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        long n = 0;
        if (TVLStatus s = operand(0)->value().getValue(n); s != TVL_NO_ERROR) return s;
        // The range test has to precede the table access: -1 and 11 both end here with
        // TVL_COMP_ERR. Only 0 gets past the next line to the value operand.
        if (n < 0 || n > 10) return kErrorTable[10];
        if (n != 0) return kErrorTable[n];
        return tvlStoreResult(*this, operand(1)->value());
    }
};

// ---- ERC and EN# ----------------------------------------------------------------------------

class ErrorCatchOp final : public tvlMasterOp {
  public:
    ErrorCatchOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                 uint16_t slaveCount)
        : tvlMasterOp(id, store, kind, n, p, slaveCount, {kErrorNumKind}) {}

  protected:
    void slaveRefused(const tvlOperator*) override {
        tvlError("ErrorCatch (ERC) has unrecognized or duplicate slave operator");
    }
    TVLStatus checkOperand(uint16_t, tvlMARBELElem* e) override {
        setType(typeOf(e).normal());
        return TVL_NO_ERROR;
    }
    // Keeps whatever operand 0 holds, also after a caught failure.
    TVLStatus compute(tvlEvalContext&) override { return setValue(operand(0)->value()); }

    // Evaluates operand 0 directly, so that its status comes back here and can be looked up in the
    // table. After a match the status of compute() replaces the caught one, which is how the
    // expression goes on as if nothing had failed.
    TVLStatus evaluateOperands(tvlEvalContext& ctx) override {
        setBusy(true);
        TVLStatus s = operand(0)->evaluate(ctx);
        setBusy(false);
        // A waiting operand has no outcome yet, so neither the kept value nor EN# is touched until
        // a later cycle settles it.
        if (s != TVL_COMP_INC) {
            // Success takes this path too: TVL_NO_ERROR is entry 0, so the value is stored and EN#
            // becomes 0. A TVL_NO_VAL gives EN# 3. A status without a match leaves the loop
            // unchanged and EN# keeps its former number.
            for (uint16_t i = 0; i < 10; ++i) {
                if (kErrorTable[i] != s) continue;
                s = compute(ctx);
                if (s == TVL_NO_ERROR && slave(0) != nullptr)
                    s = slave(0)->setValue(tvlValue(static_cast<unsigned short>(i)));
                break;
            }
        }
        if (anyOperandNotRead(*this)) setReadStatus(TVL_NOT_READ);
        return s;
    }
};

// Computes nothing itself: ErrorCatchOp::evaluateOperands() sets its value, as an unsigned short
// to match the type chosen here.
class ErrorNumOp final : public tvlSlaveOp {
  public:
    ErrorNumOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n,
               tvlMARBELElem* master)
        : tvlSlaveOp(id, store, kind, n, master) {
        setType(tvlTypeSize(TVL_USHORT));
    }
};

// ---- IT#, IC#, II#, IV# ---------------------------------------------------------------------

class IterCountOp final : public tvlSlaveOp {
  public:
    IterCountOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n,
                tvlMARBELElem* master)
        : tvlSlaveOp(id, store, kind, n, master) {
        setType(tvlTypeSize(TVL_USHORT));
    }

  protected:
    // The operand is the count limit, which IteratorOp::start() reads; the value of IC# is
    // something else, the number of rounds completed so far.
    TVLStatus checkOperand(uint16_t, tvlMARBELElem* e) override {
        return promotableTo(e, TVL_USHORT) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
};

// Operand 0 is the exclusive limit (0 for none) and operand 1 the start. Both are read once in
// start(); from then on position_ is the working copy and the element's value follows it.
class IterInPosOp final : public tvlSlaveOp {
  public:
    IterInPosOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n,
                tvlMARBELElem* master)
        : tvlSlaveOp(id, store, kind, n, master) {
        setType(tvlTypeSize(TVL_USHORT));
    }

    // The iterator's start: TVL_INV_POS when the start is not below a limit.
    TVLStatus start() {
        limit_ = operand(0)->value().asUint16();
        position_ = operand(1)->value().asUint16();
        // With limit 8 a start of 7 is accepted and 8 is refused; with limit 0 no start is
        // refused.
        if (limit_ != 0 && position_ >= limit_) return TVL_INV_POS;
        return setValue(tvlValue(static_cast<unsigned short>(position_)));
    }
    // Steps the position: false (position kept) when the step would leave the range.
    bool advance(int16_t step) {
        // Steps may be negative. From position 2 a step of -2 reaches 0 and -3 is refused; from
        // position 8 with limit 10 a step of 1 reaches 9 and 2 is refused.
        if (step < -int32_t(position_) || (limit_ != 0 && step >= int32_t(limit_) - position_))
            return false;
        position_ = uint16_t(position_ + step);
        setValue(tvlValue(static_cast<unsigned short>(position_)));
        return true;
    }

  protected:
    TVLStatus checkOperand(uint16_t, tvlMARBELElem* e) override {
        return promotableTo(e, TVL_USHORT) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }

  private:
    uint16_t position_ = 0;
    uint16_t limit_ = 0;
};

class IterValueOp final : public tvlSlaveOp {
  public:
    IterValueOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n,
                tvlMARBELElem* master)
        : tvlSlaveOp(id, store, kind, n, master) {
        // Takes the iterator's result type, because start() stores the iterator's own value here.
        // The iterator must therefore have set its type in its constructor. The parameter hides
        // the accessor of the same name, hence this->.
        if (this->master() != nullptr) setType(this->master()->value().getRawType());
    }

  protected:
    TVLStatus checkOperand(uint16_t, tvlMARBELElem* e) override {
        return isChunkType(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
};

// Sizes between the integer widths round up: 0 gives one byte and 3 gives a four-byte TVL_ULONG.
// From 5 on the result is binary of exactly that size.
tvlTypeSize iteratorType(uint32_t size) {
    if (size <= 1) return tvlTypeSize(TVL_UCHAR);
    if (size == 2) return tvlTypeSize(TVL_USHORT);
    if (size <= 4) return tvlTypeSize(TVL_ULONG);
    return tvlTypeSize(TVL_BINARY, short(size));
}

class IteratorOp final : public tvlMasterOp {
  public:
    // Small enough for the 16-bit counter_ to reach it without wrapping. An IC# operand may set a
    // higher limit, up to 0xFFFF, which the counter still reaches.
    static constexpr uint16_t kUnlimited = 0x7FFF;

    IteratorOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
               uint16_t slaveCount)
        : tvlMasterOp(id, store, kind, n, p, slaveCount,
                      {kIterCountKind, kIterInPosKind, kIterValueKind}) {
        // The low 16 bits of the parameter are the result size in bytes. This has to happen in the
        // constructor, since IV# copies the type when it is built.
        setType(iteratorType(p & 0xFFFF));
    }

  protected:
    void slaveRefused(const tvlOperator*) override {
        tvlError("Iterator (IT%lu) has unrecognized or duplicate slave operator",
                 static_cast<unsigned long>(parameter()));
    }
    // One slave of each kind.
    TVLStatus checkSlave(tvlOperator* s) override {
        return slaveOfKind(s->kind()) != nullptr ? TVL_INV_CTX : TVL_NO_ERROR;
    }
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        bool ok = true;
        // Operand order: stop flag, signed step for II#, chunk length, position in the result,
        // chunk. compute() reads them by the same indices.
        switch (index) {
            case 0:
                ok = isByteFlag(e);
                break;
            case 1:
                ok = promotableTo(e, TVL_SHORT);
                break;
            case 2:
            case 3:
                ok = promotableTo(e, TVL_USHORT);
                break;
            default:
                ok = isChunkType(e);
                break;
        }
        return ok ? TVL_NO_ERROR : TVL_INV_TYPE;
    }

    // One iteration.
    TVLStatus compute(tvlEvalContext&) override {
        const tvlValue& chunk = operand(4)->value();
        const int16_t step = operand(1)->value().asInt16();
        const uint8_t stop = operand(0)->value().asUint8();
        const uint16_t position = operand(3)->value().asUint16();
        int32_t length = operand(2)->value().asInt16();
        if (length > 0) {
            // Cut to the chunk's own size so that insert() does not zero the bytes behind it. A
            // 2-byte chunk with length 5 at position 4 of an 8-byte result changes bytes 4 and 5
            // only; uncut, bytes 6 and 7 would be cleared.
            length = std::min<int32_t>(length, chunk.getType().size);
            if (insert(chunk, position, uint16_t(length)) == TVL_INV_POS) continue_ = false;
        }
        // Counted after the insert, so IC# reads 0 during the first round and 1 during the second.
        // With limit 3 the third round still adds its chunk and then ends the loop.
        ++counter_;
        if (auto* count = slaveOfKind(kIterCountKind); count != nullptr)
            count->setValue(tvlValue(static_cast<unsigned short>(counter_)));
        if (continue_ && counter_ >= limit_) continue_ = false;
        if (continue_ && stop != 0) continue_ = false;
        // II# steps only if another round is due, so after a stop by flag or count it still shows
        // the position of the last round.
        if (continue_) {
            if (auto* at = static_cast<IterInPosOp*>(slaveOfKind(kIterInPosKind)); at != nullptr)
                continue_ = at->advance(step);
        }
        return TVL_NO_ERROR;
    }

    // Runs as many rounds in one call as it can. When operands wait, started_, counter_, the II#
    // position and the partly assembled value stay as they are, and the next call resumes the same
    // round instead of starting over.
    TVLStatus evaluateOperands(tvlEvalContext& ctx) override {
        TVLStatus a = TVL_NO_ERROR;
        if (!started_) {
            setBusy(true);
            // A slave that waits does not end this loop, so the remaining slaves are evaluated in
            // the same cycle; any other failure ends it at once.
            for (uint16_t i = 0; i < slaveCount(); ++i) {
                a = tvlCombineCompInc(a, slave(i)->evaluate(ctx));
                if (a != TVL_NO_ERROR && a != TVL_COMP_INC) break;
            }
            setBusy(false);
            bool skipStart = false;
            if (a == TVL_COMP_INC) {
                a = tvlMasterOp::evaluateOperands(ctx);
                skipStart = a == TVL_NO_ERROR;
            }
            if (a == TVL_NO_ERROR && !skipStart) {
                a = start();
                if (a == TVL_NO_ERROR) {
                    started_ = true;
                    restartScope(ctx);
                }
            }
        }
        // compute() only ever ends the loop, and a finished run leaves this false, so it must be
        // set again on each entry.
        continue_ = true;
        invalidate();
        // Relies on the base call reaching compute(), the one place that can clear continue_.
        while (a == TVL_NO_ERROR && continue_) {
            a = tvlMasterOp::evaluateOperands(ctx);
            if (continue_) {
                // Only a completed round resets the scope. After TVL_COMP_INC the operands already
                // evaluated are kept, so the next cycle need not repeat them.
                if (a == TVL_NO_ERROR) restartScope(ctx);
                invalidate();
            }
        }
        if (a != TVL_COMP_INC) {
            // A last round with length 0 stores nothing itself, so the assembled value is stored
            // once more here.
            if (a == TVL_NO_ERROR) a = setValue(tvlValue(value()));
            // Reached on success and on failure alike: the next evaluation reads the slaves'
            // operands again and counts from 0.
            started_ = false;
        }
        if (anyOperandNotRead(*this)) setReadStatus(TVL_NOT_READ);
        return a;
    }

  private:
    tvlOperator* slaveOfKind(int32_t kind) const {
        for (uint16_t i = 0; i < slaveCount(); ++i) {
            if (slave(i)->kind() == kind) return slave(i);
        }
        return nullptr;
    }

    TVLStatus start() {
        counter_ = 0;
        limit_ = kUnlimited;
        if (tvlOperator* count = slaveOfKind(kIterCountKind); count != nullptr) {
            // Reads the operand, not the value of IC#, which is reset to 0 just below. An operand
            // of 0 means no limit of its own, so kUnlimited applies.
            const uint16_t most = count->operand(0)->value().asUint16();
            limit_ = most != 0 ? most : kUnlimited;
            if (TVLStatus s = count->setValue(tvlValue(static_cast<unsigned short>(0)));
                s != TVL_NO_ERROR)
                return s;
        }
        if (auto* at = static_cast<IterInPosOp*>(slaveOfKind(kIterInPosKind)); at != nullptr) {
            if (TVLStatus s = at->start(); s != TVL_NO_ERROR) return s;
        }
        if (tvlOperator* initial = slaveOfKind(kIterValueKind); initial != nullptr) {
            // Length 0 fills the whole result: an initial value of bytes 11 22 in a 4-byte result
            // gives 11 22 00 00.
            if (TVLStatus s = insert(initial->operand(0)->value(), 0, 0); s != TVL_NO_ERROR)
                return s;
            // IV# holds the initial result, so every round finds it evaluated.
            return initial->setValue(value());
        }
        return TVL_NO_ERROR;
    }

    // Every element between this iterator and its slaves is computed afresh in the next round.
    void restartScope(tvlEvalContext& ctx) {
        // The marks record what this pass has already been through; left in place, they would keep
        // elements of the last round from being evaluated again within the same pass.
        ctx.clearVisited();
        invalidateScope(ctx, this);
    }

    // Puts `length` bytes of `chunk` (0: up to the end) at `position` of the result, zero
    // filled beyond the chunk's own bytes.
    TVLStatus insert(const tvlValue& chunk, uint16_t position, uint16_t length) {
        const uint16_t size = value().getType().size;
        // A position with the top bit set, such as 0xFFFF from a 16-bit -1, is refused whatever
        // the size. compute() takes TVL_INV_POS as the end of the iteration, not as a failure.
        if (position >= size || (position & 0x8000) != 0) return TVL_INV_POS;
        tvlWorkBuffer bytes(size);
        if (TVLStatus s = tvlCopyBytes(value(), bytes); s != TVL_NO_ERROR && !bytes.ok()) return s;
        uint16_t d = length;
        // Never writes past the end: length 4 at position 6 of an 8-byte result becomes 2.
        if (d == 0 || d >= size - position) d = uint16_t(size - position);
        tvlWorkBuffer source(chunk.getType().size);
        if (!source.ok()) return TVL_MEM_ERR;
        tvlCopyBytes(chunk, source);
        const size_t copied = std::min<size_t>(d, source.size());
        std::memcpy(bytes.data() + position, source.data(), copied);
        std::memset(bytes.data() + position + copied, 0, d - copied);
        const TVLDataType type = value().getRawType().type;
        if (type == TVL_BINARY) return setValue(tvlValue(bytes.data(), size));
        // Byte 0 is the lowest byte of an integer result, so bytes 34 12 in a TVL_USHORT give
        // 0x1234 and a chunk at position 1 lands in the high byte.
        return setValue(tvlIntegerValue(type, tvlLoadLittleEndian(bytes.data(), size)));
    }

    // True from a successful start() until the run ends, also across cycles that return
    // TVL_COMP_INC.
    bool started_ = false;
    bool continue_ = false;
    uint16_t counter_ = 0;
    uint16_t limit_ = kUnlimited;
};

// ---- LCH ------------------------------------------------------------------------------------

class LatchOp final : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        if (index == 0) return isByteFlag(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
        setType(typeOf(e).normal());
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        // The value is stored before the flag is taken over, so a failed store returns without
        // latching.
        if (TVLStatus s = tvlStoreResult(*this, operand(1)->value()); s != TVL_NO_ERROR) return s;
        unsigned short flag = 0;
        const TVLStatus s = operand(0)->value().getValue(flag);
        latched_ = flag;
        return s;
    }
    TVLStatus evaluateOperands(tvlEvalContext& ctx) override {
        if (latched_ == 0) return tvlOperator::evaluateOperands(ctx);
        // While latched only the flag is evaluated; the value operand is left alone, which is what
        // holds the value. If the flag fails or waits, latched_ stays set and the hold continues.
        TVLStatus s = operand(0)->evaluate(ctx);
        if (s == TVL_NO_ERROR) {
            latched_ = operand(0)->value().asUint16();
            if (latched_ != 0) {
                s = setValue(tvlValue(value()));
            } else {
                // Released: the next cycle reads the value afresh.
                if (ctx.pass() == 0) ctx.raiseDeviceClasses(1);
                // latched_ is 0 by now, so the next call takes the ordinary path and evaluates
                // both operands. Class 1 is lower than the executor's device classes (48, 80,
                // 160), so raising it does not outrank a real device request.
                s = TVL_COMP_INC;
            }
        }
        if (anyOperandNotRead(*this)) setReadStatus(TVL_NOT_READ);
        return s;
    }

  private:
    // The flag as last read; nonzero means the element's own value is being held from one
    // evaluation to the next.
    uint16_t latched_ = 0;
};

// ---- Descriptors ----------------------------------------------------------------------------

template <class Op, uint8_t Code>
class MasterCtor final : public tvlMasterOpCtor {
  public:
    // The row is dereferenced without a test, so Code must exist in the element table.
    MasterCtor() : tvlMasterOpCtor(*tvlElementRowByCode(Code)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        // Yields null when memory runs out, which the caller has to expect.
        return new (std::nothrow)
            Op(id, &ctx.store(), kind(), operandCount(parameter), parameter, slaveCount());
    }
};

template <class Op, uint8_t Code>
class SlaveCtor final : public tvlSlaveOpCtor {
  public:
    SlaveCtor() : tvlSlaveOpCtor(*tvlElementRowByCode(Code)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem* master) const override {
        // Unlike a master, a slave does not receive the parameter itself; it only determines the
        // operand count.
        return new (std::nothrow) Op(id, &ctx.store(), kind(), operandCount(parameter), master);
    }
};

}  // namespace

// Registered when the library loads.
using ERRORTHROW_OpCtor = tvlValueOpCtor<ErrorThrowOp, 45>;
using ERRORCATCH_OpCtor = MasterCtor<ErrorCatchOp, 43>;
using ERRORNUM_OpCtor = SlaveCtor<ErrorNumOp, 44>;
using ITERATOR_OpCtor = MasterCtor<IteratorOp, 52>;
using ITERCOUNT_OpCtor = SlaveCtor<IterCountOp, 53>;
using ITERINPOS_OpCtor = SlaveCtor<IterInPosOp, 54>;
using ITERVALUE_OpCtor = SlaveCtor<IterValueOp, 55>;
using LATCH_OpCtor = tvlValueOpCtor<LatchOp, 102>;

// Nothing refers to these objects by name; constructing them is their whole purpose, so they must
// not be dropped as unused. Their constructors look up element rows during static initialization,
// so that table has to be usable by then.
static const ERRORTHROW_OpCtor theErrorThrowCtor;
static const ERRORCATCH_OpCtor theErrorCatchCtor;
static const ERRORNUM_OpCtor theErrorNumCtor;
static const ITERATOR_OpCtor theIteratorCtor;
static const ITERCOUNT_OpCtor theIterCountCtor;
static const ITERINPOS_OpCtor theIterInPosCtor;
static const ITERVALUE_OpCtor theIterValueCtor;
static const LATCH_OpCtor theLatchCtor;
