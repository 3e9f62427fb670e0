// Bitwise, bit-field, byte-field and byte-order operators: words combined bitwise (&, |, ^,
// ~), a bit field or a run of bytes cut out of a value (BX#, WX#) or put into one (BI#, WI#),
// bits counted (CBH, CBL) and byte order reversed (SWP).
//
// Integer types here are UCHAR to LONG and the generic types; a generic operand counts as
// its unsigned type in every check. Shifts and masks work on 32 bits; a shift beyond 31 bits
// in either direction leaves nothing.
#include <algorithm>
#include <bit>

#include "quelt/quelt.h"
#include "value_op_support.h"

using namespace commlib_ops;

namespace {

// v shifted right by `shift`, or left by its magnitude when negative (the bit extract's
// direction); 0 beyond 31 bits.
uint32_t shiftedRight(uint32_t v, int32_t shift) {
    // A negative shift moves v left: v 0x1234 gives 0x123 at shift 4 and 0x12340 at shift -4. The
    // range test comes before the shift because C++ leaves a 32-bit shift by 32 or more undefined,
    // and it also keeps the most negative int32_t from being negated.
    if (shift < 0) return shift < -31 ? 0u : v << -shift;
    return shift > 31 ? 0u : v >> shift;
}

// v shifted left by `shift`, or right by its magnitude when negative (the bit insert's
// direction); 0 beyond 31 bits.
uint32_t shiftedLeft(uint32_t v, int32_t shift) {
    // Same guards as in shiftedRight with the directions exchanged: 0x50 gives 0x500 at shift 4,
    // 0x5 at shift -4, and 0 at shift 32 or -32.
    if (shift < 0) return shift < -31 ? 0u : v >> -shift;
    return shift > 31 ? 0u : v << shift;
}

// Mask of the lowest `bits` bits: 0 gives 0, 12 gives 0xFFF. Widths from 32 up are answered apart,
// since shifting 1u by 32 is undefined.
uint32_t lowMask(uint32_t bits) {
    return bits < 32 ? (1u << bits) - 1 : 0xFFFFFFFFu;
}

// A store of an empty byte string. An operator whose result has no bytes still stores it,
// so that a second evaluation in the same cycle answers the value instead of
// TVL_COMP_INC, which would hold a chain that shares the operator in its cycles.
TVLStatus storeEmptyBytes(tvlMARBELElem& e) {
    return e.setValue(tvlValue(static_cast<const unsigned char*>(nullptr), 0));
}

// ---- &, |, ^ --------------------------------------------------------------------------------

class BinaryBitwiseOp : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    // Called per operand. The candidate type is tested before types_ accepts it, and the result
    // type is set anew after each accepted operand, so the last one checked leaves the type that
    // compute stores into. An index above 1 is refused whatever its type.
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const tvlTypeSize t = types_.candidate(index, typeOf(e));
        if (index > 1 || !(t.isInteger() || t.isBinary())) return TVL_INV_TYPE;
        types_.accept(t);
        setType(t.normal());
        return TVL_NO_ERROR;
    }
    // Operand 1 is the left operand.
    virtual tvlValue combine(const tvlValue& left, const tvlValue& right) const = 0;
    // The stored operand order is the reverse of the written one, so the two are handed to combine
    // as (1, 0).
    TVLStatus compute(tvlEvalContext&) override {
        return tvlStoreResult(*this, combine(operand(1)->value(), operand(0)->value()));
    }

  private:
    tvlMeetingType types_;
};

// The three subclasses supply nothing but the tvlValue operator; operand checks, result type and
// storing stay in BinaryBitwiseOp, so a change there reaches &, | and ^ alike.
class BitwiseAndOp final : public BinaryBitwiseOp {
  public:
    using BinaryBitwiseOp::BinaryBitwiseOp;

  protected:
    tvlValue combine(const tvlValue& l, const tvlValue& r) const override { return l & r; }
};

class BitwiseOrOp final : public BinaryBitwiseOp {
  public:
    using BinaryBitwiseOp::BinaryBitwiseOp;

  protected:
    tvlValue combine(const tvlValue& l, const tvlValue& r) const override { return l | r; }
};

class BitwiseXorOp final : public BinaryBitwiseOp {
  public:
    using BinaryBitwiseOp::BinaryBitwiseOp;

  protected:
    tvlValue combine(const tvlValue& l, const tvlValue& r) const override { return l ^ r; }
};

// ---- ~, SWP ---------------------------------------------------------------------------------

// One integer or byte-string operand, whose type the result takes.
class WordOp : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    // The result type is fixed here, before any evaluation, and SwapBytesOp reads it back from
    // value() to size its buffer.
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const tvlTypeSize t = typeOf(e);
        if (index != 0 || !(t.isInteger() || t.isBinary())) return TVL_INV_TYPE;
        setType(t.normal());
        return TVL_NO_ERROR;
    }
};

class BitwiseNotOp final : public WordOp {
  public:
    using WordOp::WordOp;

  protected:
    TVLStatus compute(tvlEvalContext&) override {
        return tvlStoreResult(*this, ~operand(0)->value());
    }
};

// Reverses the bytes of the operand in a work buffer and rebuilds a value of the same type from
// them; a one-byte value comes out unchanged.
class SwapBytesOp final : public WordOp {
  public:
    using WordOp::WordOp;

  protected:
    TVLStatus compute(tvlEvalContext&) override {
        const tvlTypeSize type = value().getRawType();
        const tvlValue& source = operand(0)->value();
        // A byte string of length 0 has nothing to reverse, so it is answered before a buffer is
        // made.
        if (type.size == 0) return storeEmptyBytes(*this);
        tvlWorkBuffer bytes(type.size);
        if (TVLStatus s = tvlCopyBytes(source, bytes); s != TVL_NO_ERROR) return s;
        std::reverse(bytes.data(), bytes.data() + type.size);
        // The reversed bytes are read back with the lowest byte first: bytes 01 02 03 04 become 04
        // 03 02 01, which load as 0x01020304. A byte string is stored in its new order directly.
        if (type.isInteger())
            return setValue(
                tvlIntegerValue(type.type, tvlLoadLittleEndian(bytes.data(), type.size)));
        if (type.isBinary()) return setValue(tvlValue(bytes.data(), type.size));
        tvlError("SWP operator has invalid type [%ld] (input type %ld)",
                 static_cast<long>(type.type), static_cast<long>(source.getRawType().type));
        return TVL_FILE_FMT;
    }
};

// ---- BX#, WX# -------------------------------------------------------------------------------

// The unsigned type of a field of `bits` bits; no type above 32.
tvlTypeSize fieldType(uint32_t bits) {
    // The smallest type that holds the field: 8 bits fit UCHAR, 9 to 16 need USHORT, 17 to 32 need
    // ULONG. Width 0 also gets UCHAR, and lowMask(0) then makes the field 0.
    if (bits <= 8) return tvlTypeSize(TVL_UCHAR);
    if (bits <= 16) return tvlTypeSize(TVL_USHORT);
    if (bits <= 32) return tvlTypeSize(TVL_ULONG);
    return tvlTypeSize();
}

// Operands 0 shift, 1 source; P the field width in bits.
class BitExtractOp final : public tvlOperator {
  public:
    BitExtractOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        // The type depends on P alone, so it is known before the operands are checked, and
        // elements that use this one can test it.
        setType(fieldType(p));
    }

  protected:
    // Any index other than 0 and 1 fails both alternatives and is refused with TVL_INV_TYPE.
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const bool ok =
            (index == 0 && promotableToLong(e)) || (index == 1 && isUnsignedWidth(normalTypeOf(e)));
        return ok ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext&) override {
        long shift = 0;
        unsigned long source = 0;
        if (TVLStatus s = operand(0)->value().getValue(shift); s != TVL_NO_ERROR) return s;
        if (TVLStatus s = operand(1)->value().getValue(source); s != TVL_NO_ERROR) return s;
        const TVLDataType type = value().getRawType().type;
        // The type comes from the constructor; for a P that fieldType has no type for, evaluation
        // ends here instead of building an integer.
        if (!isUnsignedWidth(type)) return TVL_INV_TYPE;
        // The source is moved first and masked afterwards, so P counts from bit 0 of the moved
        // word. Source 0xABCD with shift 4 and P 8 becomes 0xABC, then 0xBC. With shift 40 the
        // moved word, and so the field, is 0.
        const uint32_t field =
            shiftedRight(uint32_t(source), int32_t(shift)) & lowMask(parameter());
        return setValue(tvlIntegerValue(type, field));
    }
};

// The type of `count` bytes taken from a byte string.
tvlTypeSize wordType(uint32_t count) {
    // Three bytes have no integer type of their own and share ULONG with four; compute copies just
    // P bytes, so the neighbouring fourth byte of the source stays out of the result. From five
    // bytes on the result is a byte string of that length.
    if (count <= 1) return tvlTypeSize(TVL_UCHAR);
    if (count == 2) return tvlTypeSize(TVL_USHORT);
    if (count <= 4) return tvlTypeSize(TVL_ULONG);
    return tvlTypeSize(TVL_BINARY, short(count));
}

// Operands 0 byte offset, 1 source bytes; P the byte count.
class WordExtractOp final : public tvlOperator {
  public:
    WordExtractOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        // As with BX#, the result type follows from P alone and is set before the operands are
        // known.
        setType(wordType(p));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const bool ok =
            (index == 0 && promotableToLong(e)) || (index == 1 && normalTypeOf(e) == TVL_BINARY);
        return ok ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext&) override {
        long offset = 0;
        if (TVLStatus s = operand(0)->value().getValue(offset); s != TVL_NO_ERROR) return s;
        const tvlTypeSize type = value().getRawType();
        const tvlValue& sourceValue = operand(1)->value();
        tvlWorkBuffer source(sourceValue.getRawType().size);
        tvlWorkBuffer out(type.size);
        // No tvlCopyBytes call fills this buffer, so its allocation is tested here; the loop below
        // writes to it directly.
        if (!out.ok()) return TVL_MEM_ERR;
        if (TVLStatus s = tvlCopyBytes(sourceValue, source); s != TVL_NO_ERROR) return s;
        // The smaller of the two sizes bounds the loop: P 3 gives a ULONG but copies three bytes.
        const size_t count = std::min<size_t>(type.size, parameter());
        for (size_t i = 0; i < count; ++i) {
            // The position is signed so that a negative offset can start before the source: with
            // offset -1 and P 2, i 0 gives -1 and is skipped, while i 1 puts source byte 0 into
            // out[1]. Positions past the end are skipped likewise, which leaves those bytes of
            // `out` as tvlWorkBuffer set them up.
            const int64_t from = int64_t(i) + offset;
            if (from >= 0 && from < int64_t(source.size())) out[i] = source[size_t(from)];
        }
        if (type.isBinary()) return setValue(tvlValue(out.data(), type.size));
        // The lowest byte comes first: from source bytes 10 34 12 56, offset 1 and P 2 take 34 12
        // and give 0x1234.
        return setValue(tvlIntegerValue(type.type, tvlLoadLittleEndian(out.data(), type.size)));
    }
};

// ---- BI#, WI# -------------------------------------------------------------------------------

// Operands 0 shift, 1 field value, 2 target; P the largest field width in bits.
class BitInsertOp final : public tvlOperator {
  public:
    using tvlOperator::tvlOperator;

  protected:
    // The target's type becomes the result type without a test at this point; compute refuses it
    // later if it is not an unsigned width. Shift and field are tested here.
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        switch (index) {
            case 0:
                return promotableToLong(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
            case 1:
                return isUnsignedWidth(normalTypeOf(e)) ? TVL_NO_ERROR : TVL_INV_TYPE;
            case 2:
                setType(typeOf(e).normal());
                return TVL_NO_ERROR;
            default:
                return TVL_INV_TYPE;
        }
    }
    TVLStatus compute(tvlEvalContext&) override {
        long shift = 0;
        unsigned long field = 0, target = 0;
        if (TVLStatus s = operand(0)->value().getValue(shift); s != TVL_NO_ERROR) return s;
        if (TVLStatus s = operand(1)->value().getValue(field); s != TVL_NO_ERROR) return s;
        if (TVLStatus s = operand(2)->value().getValue(target); s != TVL_NO_ERROR) return s;
        // P is an upper limit, and a narrower field operand lowers it. Without this, a UCHAR field
        // under P 12 would clear four target bits for which it has no data.
        const uint32_t width = std::min<uint32_t>(parameter(), 8u * typeOf(operand(1)).size);
        const uint32_t mask = lowMask(width);
        const auto s = int32_t(shift);
        // Masking before the shift keeps surplus field bits from spilling over the target bits
        // above the field. Field and mask are moved by the same function, so they stay aligned for
        // negative shifts too; beyond 31 bits both become 0 and the target is kept as it was.
        const uint32_t placedField = shiftedLeft(uint32_t(field) & mask, s);
        const uint32_t placedMask = shiftedLeft(mask, s);
        const TVLDataType type = value().getRawType().type;
        if (!isUnsignedWidth(type)) return TVL_INV_TYPE;
        // The target bits under the mask are cleared, then the field is merged in. Target 0xFFFF,
        // UCHAR field 0x05, P 12 and shift 4 give width 8, placedMask 0xFF0 and placedField 0x050,
        // hence 0xF05F.
        return setValue(tvlIntegerValue(type, placedField | (uint32_t(target) & ~placedMask)));
    }
};

// Operands 0 byte offset, 1 inserted bytes, 2 target bytes; P the byte count, lowered to the
// size of operand 1.
class WordInsertOp final : public tvlOperator {
  public:
    WordInsertOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p), count_(p) {}

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const TVLDataType t = normalTypeOf(e);
        switch (index) {
            case 0:
                return promotableToLong(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
            case 1:
                if (!isUnsignedWidth(t) && t != TVL_BINARY) return TVL_INV_TYPE;
                // The count can fall here but not rise: P 4 with a two-byte operand leaves 2, and
                // checking a longer operand afterwards does not restore 4.
                count_ = std::min<uint32_t>(count_, typeOf(e).size);
                return TVL_NO_ERROR;
            case 2:
                if (t != TVL_BINARY) return TVL_INV_TYPE;
                // The result has the type and length of the target, so an insertion cannot
                // lengthen it.
                setType(typeOf(e));
                return TVL_NO_ERROR;
            default:
                return TVL_INV_TYPE;
        }
    }
    TVLStatus compute(tvlEvalContext&) override {
        // Kept in 64 bits so that adding count_ or negating the offset below cannot overflow.
        const int64_t offset = operand(0)->value().asInt32();
        const size_t n = value().getRawType().size;
        if (n == 0) return storeEmptyBytes(*this);
        const tvlValue& insertedValue = operand(1)->value();
        tvlWorkBuffer out(n);
        tvlWorkBuffer inserted(insertedValue.getRawType().size);
        // `out` starts as a copy of the target, so every byte outside the inserted run survives.
        if (TVLStatus s = tvlCopyBytes(operand(2)->value(), out); s != TVL_NO_ERROR) return s;
        if (TVLStatus s = tvlCopyBytes(insertedValue, inserted); s != TVL_NO_ERROR) return s;
        // The run is cut to the target at both ends. In a six-byte target, offset 4 and count 4
        // give start 4, end 6, from 0. Offset -1 and count 3 give start 0, end 2, from 1, so the
        // first inserted byte is dropped. When the run lies wholly outside, end is not above start
        // and the loop does nothing.
        const int64_t end = std::min<int64_t>(offset + count_, int64_t(n));
        const int64_t start = offset < 0 ? 0 : std::min<int64_t>(offset, int64_t(n));
        const int64_t from = offset < 0 ? -offset : 0;
        for (int64_t k = start; k < end; ++k) {
            const int64_t i = from + (k - start);
            // count_ was set from the operand's type at check time, whereas `inserted` has the
            // size of the present value; this test covers a value shorter than that.
            if (i < int64_t(inserted.size())) out[size_t(k)] = inserted[size_t(i)];
        }
        return setValue(tvlValue(out.data(), uint16_t(n)));
    }

  private:
    // Starts as P and is lowered by checkOperand; compute relies on it as the length of the run.
    uint32_t count_;
};

// ---- CBH, CBL -------------------------------------------------------------------------------

template <bool CountOnes>
class CountBitsOp final : public tvlOperator {
  public:
    CountBitsOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        setType(tvlTypeSize(TVL_USHORT));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const TVLDataType t = normalTypeOf(e);
        return index == 0 && (isUnsignedWidth(t) || t == TVL_BINARY) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    // Counts the ones byte by byte, so integers and byte strings share one path and byte order
    // does not matter. The zeros are the remaining bits of the operand's own width: 0x00F1 as a
    // USHORT has 5 ones and 16 - 5 = 11 zeros, whereas 0xF1 as a UCHAR has 3 zeros.
    TVLStatus compute(tvlEvalContext&) override {
        const tvlValue& source = operand(0)->value();
        tvlWorkBuffer bytes(source.getRawType().size);
        if (TVLStatus s = tvlCopyBytes(source, bytes); s != TVL_NO_ERROR) return s;
        uint32_t ones = 0;
        for (size_t i = 0; i < bytes.size(); ++i) ones += uint32_t(std::popcount(bytes[i]));
        const uint32_t count = CountOnes ? ones : uint32_t(8 * bytes.size()) - ones;
        return setValue(tvlValue(static_cast<unsigned short>(count)));
    }
};

using CountBitsHighOp = CountBitsOp<true>;
using CountBitsLowOp = CountBitsOp<false>;

}  // namespace

// Registered when the library loads.
using BITWISEAND_OpCtor = tvlValueOpCtor<BitwiseAndOp, 24, tvlCommutativeCtor>;
using BITWISENOT_OpCtor = tvlValueOpCtor<BitwiseNotOp, 25>;
using BITWISEOR_OpCtor = tvlValueOpCtor<BitwiseOrOp, 26, tvlCommutativeCtor>;
using BITWISEXOR_OpCtor = tvlValueOpCtor<BitwiseXorOp, 27, tvlCommutativeCtor>;
using BITEXTRACT_OpCtor = tvlValueOpCtor<BitExtractOp, 20>;
using BITINSERT_OpCtor = tvlValueOpCtor<BitInsertOp, 21>;
using WORDEXTRACT_OpCtor = tvlValueOpCtor<WordExtractOp, 87>;
using WORDINSERT_OpCtor = tvlValueOpCtor<WordInsertOp, 88>;
using COUNTBITSHIGH_OpCtor = tvlValueOpCtor<CountBitsHighOp, 36>;
using COUNTBITSLOW_OpCtor = tvlValueOpCtor<CountBitsLowOp, 37>;
using SWAPBYTES_OpCtor = tvlValueOpCtor<SwapBytesOp, 74>;

// These objects are not used by name here; constructing them is their whole purpose. Removing one
// leaves its operator code, such as 20 for BX# or 87 for WX#, without the class bound to it above.
static const BITWISEAND_OpCtor theBitwiseAndCtor;
static const BITWISENOT_OpCtor theBitwiseNotCtor;
static const BITWISEOR_OpCtor theBitwiseOrCtor;
static const BITWISEXOR_OpCtor theBitwiseXorCtor;
static const BITEXTRACT_OpCtor theBitExtractCtor;
static const BITINSERT_OpCtor theBitInsertCtor;
static const WORDEXTRACT_OpCtor theWordExtractCtor;
static const WORDINSERT_OpCtor theWordInsertCtor;
static const COUNTBITSHIGH_OpCtor theCountBitsHighCtor;
static const COUNTBITSLOW_OpCtor theCountBitsLowCtor;
static const SWAPBYTES_OpCtor theSwapBytesCtor;
