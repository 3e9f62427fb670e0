// What the value operators (conversion, bitwise, arithmetic, logical and relational) share:
// the operand type tests of their checks, the type several operands meet in, a work buffer
// that answers TVL_MEM_ERR instead of throwing, the integer and converted values they store,
// and the descriptor that registers an operator class from its row of the element table.
//
// Private to the token engine. Every result is stored into the operator's declared type,
// which is never generic: a type formed as generic is declared in its normal form.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "commlib/element_ctor.h"
#include "commlib/load_context.h"
#include "commlib/operator.h"

namespace commlib_ops {

// An operand's type as its value holds it (generic types kept); no type for no operand.
inline tvlTypeSize typeOf(const tvlMARBELElem* e) {
    return e != nullptr ? e->value().getRawType() : tvlTypeSize();
}
// The same with the generic types as their unsigned type.
inline TVLDataType normalTypeOf(const tvlMARBELElem* e) {
    return typeOf(e).normal().type;
}
inline bool isUnsignedWidth(TVLDataType normal) {
    return normal == TVL_UCHAR || normal == TVL_USHORT || normal == TVL_ULONG;
}
inline bool promotableToLong(const tvlMARBELElem* e) {
    return typeOf(e).promotableTo(tvlTypeSize(TVL_LONG)) != 0;
}

// The type operands meet in, one operand at a time: the first operand's type, then the
// common type of each further operand's type and the type so far. A refused candidate
// leaves the type so far as it was.
class tvlMeetingType {
  public:
    tvlTypeSize candidate(uint16_t index, const tvlTypeSize& t) const {
        return index == 0 ? t : t.commonType(sofar_);
    }
    void accept(const tvlTypeSize& t) { sofar_ = t; }
    // Takes operand `index`'s type in when it meets the type so far; false when the two meet
    // in no type.
    bool admit(uint16_t index, const tvlTypeSize& t) {
        const tvlTypeSize met = candidate(index, t);
        if (met.type == TVL_NONE && met.size == 0) return false;
        accept(met);
        return true;
    }

  private:
    tvlTypeSize sofar_;
};

// Zeroed bytes, inline up to 16 and on the heap beyond; ok() is false when the heap had
// none to give.
class tvlWorkBuffer {
  public:
    explicit tvlWorkBuffer(size_t size)
        : size_(size),
          data_(size <= sizeof inline_ ? inline_ : new (std::nothrow) unsigned char[size]) {
        if (data_ != nullptr) std::memset(data_, 0, size);
    }
    ~tvlWorkBuffer() {
        if (data_ != inline_) delete[] data_;
    }
    tvlWorkBuffer(const tvlWorkBuffer&) = delete;
    tvlWorkBuffer& operator=(const tvlWorkBuffer&) = delete;

    bool ok() const { return data_ != nullptr; }
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    unsigned char& operator[](size_t i) { return data_[i]; }

  private:
    unsigned char inline_[16] = {};
    size_t size_;
    unsigned char* data_;
};

// Copies a value's data bytes into `out` (as many as both hold), under the value's buffer
// lock. TVL_MEM_ERR when `out` could not be allocated.
TVLStatus tvlCopyBytes(const tvlValue& v, tvlWorkBuffer& out);

uint32_t tvlLoadLittleEndian(const unsigned char* bytes, size_t count);

// `v` read as the numeric type `type` through the value's own reads (integers keep the low
// bits of their width, reals convert and clamp as the reads do); untyped for other types.
tvlValue tvlNumberAs(const tvlValue& v, TVLDataType type);

// Stores a computed value into the element's declared type: numbers are converted to it
// first, so an operand of a generic type never makes the store refuse; other values go
// through the type check of setValue.
TVLStatus tvlStoreResult(tvlMARBELElem& e, const tvlValue& v);

// The descriptor of a value operator: every field from the table row of `Code`, and a
// factory that gives the operator class its identifier, store, kind, operand count and
// parameter.
template <class Op, uint8_t Code, class Base = tvlOperatorCtor>
class tvlValueOpCtor : public Base {
  public:
    tvlValueOpCtor() : Base(*tvlElementRowByCode(Code)) {}

    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        return new (std::nothrow)
            Op(id, &ctx.store(), this->kind(), this->operandCount(parameter), parameter);
    }
};

}  // namespace commlib_ops
