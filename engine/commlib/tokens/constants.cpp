// The constant records of the compiled files: one descriptor per data type, each reading its
// value bytes and building a registered variable that holds the value.
#include <cstring>

#include "commlib/element_ctor.h"
#include "commlib/load_context.h"

// The type's own number, cut to one byte, goes to the base beside the type itself, so a descriptor
// is fully set up by naming its data type.
BINConstant_Ctor::BINConstant_Ctor(TVLDataType type) : tvlElementCtor(type, uint8_t(type), 0, "") {}

// Shared last step of the build methods below. The first failing status skips the remaining steps
// and is returned, so a variable that did not register is neither given its value nor pushed.
TVLStatus BINConstant_Ctor::makeConstant(tvlLoadContext& ctx, uint16_t id, const tvlValue& value) {
    auto* v = new (std::nothrow) tvlVariable(id, &ctx.store(), value.getType());
    if (v == nullptr) return TVL_MEM_ERR;
    // This reference belongs to the function itself and keeps the variable alive through the steps
    // below.
    v->addRef();
    // A constructor cannot return a status, so the outcome of registering is asked for afterwards.
    TVLStatus s = v->registrationStatus();
    if (s == TVL_NO_ERROR) s = v->setValue(value);
    if (s == TVL_NO_ERROR) s = ctx.stack().push(v);
    // Reached on success and failure alike: it gives back only the reference taken above.
    v->release(0);
    return s;
}

namespace {

// Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f, not
// 1065353216.0f. T may be at most four bytes wide, because sizeof v bytes are read out of bits.
template <class T>
T fromBits(uint32_t bits) {
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Fixed-size numbers: the bytes, little-endian, into the value of the descriptor's type.
template <TVLDataType Type>
class NumberConstant final : public BINConstant_Ctor {
  public:
    NumberConstant() : BINConstant_Ctor(Type) {}

    // Type is a template argument, so each instantiation takes a single case. A failed read still
    // builds a value, which the status test after the switch discards before a variable is made.
    TVLStatus build(tvlLoadContext& ctx, uint16_t id) const override {
        tvlInputStream& in = ctx.stream();
        uint32_t low = 0;
        TVLStatus s = TVL_NO_ERROR;
        tvlValue value{tvlTypeSize(Type)};
        switch (Type) {
            case TVL_UCHAR:
            case TVL_CHAR: {
                uint8_t b = 0;
                s = in.readUint8(b);
                // The byte 0xFF becomes -1 for TVL_CHAR and 255 for TVL_UCHAR.
                value = Type == TVL_CHAR ? tvlValue(static_cast<signed char>(b)) : tvlValue(b);
                break;
            }
            case TVL_USHORT:
            case TVL_SHORT: {
                uint16_t w = 0;
                s = in.readUint16(w);
                value = Type == TVL_SHORT ? tvlValue(static_cast<short>(w))
                                          : tvlValue(static_cast<unsigned short>(w));
                break;
            }
            case TVL_ULONG:
            case TVL_LONG:
                s = in.readUint32(low);
                // The step through int32_t carries the sign where long has 64 bits: 0xFFFFFFFF
                // gives -1, while a direct cast would give 4294967295 there.
                value = Type == TVL_LONG ? tvlValue(static_cast<long>(static_cast<int32_t>(low)))
                                         : tvlValue(static_cast<unsigned long>(low));
                break;
            case TVL_FLOAT:
                s = in.readUint32(low);
                value = tvlValue(fromBits<float>(low));
                break;
            case TVL_DOUBLE: {
                uint32_t high = 0;
                // The low word comes first in the record; 1.0 is stored as 0x00000000, then
                // 0x3FF00000. The second read is skipped if the first fails.
                if ((s = in.readUint32(low)) == TVL_NO_ERROR) s = in.readUint32(high);
                // The high word is widened before the shift, since shifting a 32-bit value by 32
                // is undefined.
                uint64_t bits = (uint64_t(high) << 32) | low;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                value = tvlValue(d);
                break;
            }
            default:
                s = TVL_FILE_FMT;
                break;
        }
        if (s != TVL_NO_ERROR) return s;
        // The record's width and signedness decide the type, also for a clear top bit.
        tvlValue typed{tvlTypeSize(Type)};
        if ((s = typed.setValue(value)) != TVL_NO_ERROR) return s;
        return makeConstant(ctx, id, typed);
    }
};

class TextConstant final : public BINConstant_Ctor {
  public:
    TextConstant() : BINConstant_Ctor(TVL_TEXT) {}
    TVLStatus build(tvlLoadContext& ctx, uint16_t id) const override {
        tvlString text;
        if (TVLStatus s = ctx.stream().readString(text); s != TVL_NO_ERROR) return s;
        return makeConstant(ctx, id, tvlValue(text.at(0)));
    }
};

class BinaryConstant final : public BINConstant_Ctor {
  public:
    BinaryConstant() : BINConstant_Ctor(TVL_BINARY) {}
    TVLStatus build(tvlLoadContext& ctx, uint16_t id) const override {
        uint16_t length = 0;
        if (TVLStatus s = ctx.stream().readUint16(length); s != TVL_NO_ERROR) return s;
        // The length prefix is two bytes wide, so a record can ask for at most 65535 bytes here.
        std::vector<unsigned char> bytes(length);
        if (TVLStatus s = ctx.stream().read(bytes.data(), length); s != TVL_NO_ERROR) return s;
        return makeConstant(ctx, id, tvlValue(bytes.data(), length));
    }
};

class RelTimeConstant final : public BINConstant_Ctor {
  public:
    RelTimeConstant() : BINConstant_Ctor(TVL_RELTIME) {}
    // Seconds take four bytes and milliseconds two, in that order. Both are read unsigned and then
    // taken as signed, so 0xFFFFFFFF and 0xFFFF stand for -1 second and -1 millisecond.
    TVLStatus build(tvlLoadContext& ctx, uint16_t id) const override {
        uint32_t seconds = 0;
        uint16_t milliseconds = 0;
        TVLStatus s = ctx.stream().readUint32(seconds);
        if (s == TVL_NO_ERROR) s = ctx.stream().readUint16(milliseconds);
        if (s != TVL_NO_ERROR) return s;
        return makeConstant(ctx, id,
                            tvlValue(tvlRelTime(static_cast<int32_t>(seconds),
                                                static_cast<int16_t>(milliseconds))));
    }
};

}  // namespace

// Registered when the library loads.
using BINUCHAR_Ctor = NumberConstant<TVL_UCHAR>;
using BINCHAR_Ctor = NumberConstant<TVL_CHAR>;
using BINUSHORT_Ctor = NumberConstant<TVL_USHORT>;
using BINSHORT_Ctor = NumberConstant<TVL_SHORT>;
using BINULONG_Ctor = NumberConstant<TVL_ULONG>;
using BINLONG_Ctor = NumberConstant<TVL_LONG>;
using BINFLOAT_Ctor = NumberConstant<TVL_FLOAT>;
using BINDOUBLE_Ctor = NumberConstant<TVL_DOUBLE>;
using BINTEXT_Ctor = TextConstant;
using BINBINARY_Ctor = BinaryConstant;
using BINRELTIME_Ctor = RelTimeConstant;

// These objects exist for the effect of their constructors. They are built from top to bottom, but
// the language fixes no order relative to static objects in other source files.
static const BINUCHAR_Ctor theUcharCtor;
static const BINCHAR_Ctor theCharCtor;
static const BINUSHORT_Ctor theUshortCtor;
static const BINSHORT_Ctor theShortCtor;
static const BINULONG_Ctor theUlongCtor;
static const BINLONG_Ctor theLongCtor;
static const BINFLOAT_Ctor theFloatCtor;
static const BINDOUBLE_Ctor theDoubleCtor;
static const BINTEXT_Ctor theTextCtor;
static const BINBINARY_Ctor theBinaryCtor;
static const BINRELTIME_Ctor theRelTimeCtor;
