// Number and type conversion operators: numbers or packed digits to digit text (AN#) and
// digit text back to numbers or packed digits (BN#), raw bytes as a byte string (BY#) or a
// text (TX#), any number as a float, signed or unsigned integer of a chosen width (FL#, SI#,
// UI#), and seconds with milliseconds as a relative time (RLT).
//
// Digit modes of AN# and BN# (operand 0, read as a byte): 0 decimal, the bytes one unsigned
// little-endian number; 1 two digits per byte, the less significant in the high nibble; 2 two
// per byte, the less significant in the low nibble (packed BCD); 3 and above one digit per
// byte in the low nibble. Byte 0 always holds the least significant digits. BN# letters
// beyond 'F' give digit values above 15, whose bits merge into their byte as they come.
//
// FL#, SI# and UI# take their width from the low four bits of the record's type byte; any
// other value is refused while the expression loads.
#include <algorithm>

#include "quelt/quelt.h"
#include "value_op_support.h"

using namespace commlib_ops;

namespace {

// ---- AN# ------------------------------------------------------------------------------------

class AsciiNumOp final : public tvlOperator {
  public:
    AsciiNumOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        setType(tvlTypeSize(TVL_TEXT, short(p)));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const TVLDataType t = normalTypeOf(e);
        return index < 2 && (isUnsignedWidth(t) || t == TVL_BINARY) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext&) override;
};

// places[0 .. L) += the source bytes as a little-endian number, modulo 10^L: a place value
// starting at 1 grows by 256 per byte, and each byte times it is added digit by digit.
bool addDecimalDigits(const tvlWorkBuffer& source, tvlWorkBuffer& places, size_t length) {
    tvlWorkBuffer place(length);
    if (!place.ok()) return false;
    place[0] = 1;
    for (size_t b = 0; b < source.size(); ++b) {
        const unsigned byte = source.data()[b];
        unsigned carry = 0;
        for (size_t k = 0; k < length; ++k) {
            const unsigned t = places[k] + byte * place[k] + carry;
            places[k] = uint8_t(t % 10);
            carry = t / 10;
        }
        carry = 0;
        for (size_t k = 0; k < length; ++k) {
            const unsigned t = place[k] * 256u + carry;
            place[k] = uint8_t(t % 10);
            carry = t / 10;
        }
    }
    return true;
}

void putNibbleDigits(const tvlWorkBuffer& source, tvlWorkBuffer& places, size_t length,
                     unsigned mode) {
    size_t k = 0;
    for (size_t b = 0; b < source.size() && k < length; ++b) {
        const unsigned char byte = source.data()[b];
        const unsigned high = byte >> 4, low = byte & 0x0Fu;
        if (mode == 1) {
            places[k++] = uint8_t(high);
            if (k < length) places[k++] = uint8_t(low);
        } else if (mode == 2) {
            places[k++] = uint8_t(low);
            if (k < length) places[k++] = uint8_t(high);
        } else {
            places[k++] = uint8_t(low);
        }
    }
}

TVLStatus AsciiNumOp::compute(tvlEvalContext&) {
    const size_t length = parameter();
    if (length == 0) return setValue(tvlValue("", 0));
    const unsigned mode = operand(0)->value().asUint8();
    const tvlValue& sourceValue = operand(1)->value();
    tvlWorkBuffer source(sourceValue.getRawType().size);
    tvlWorkBuffer places(length + 1);
    tvlWorkBuffer text(length + 1);
    if (!places.ok() || !text.ok()) return TVL_MEM_ERR;
    if (TVLStatus s = tvlCopyBytes(sourceValue, source); s != TVL_NO_ERROR) return s;
    if (mode == 0) {
        if (!addDecimalDigits(source, places, length)) return TVL_MEM_ERR;
    } else {
        putNibbleDigits(source, places, length, mode);
    }
    size_t significant = length;
    while (significant > 0 && places[significant - 1] == 0) --significant;
    if (significant == 0) {
        text[0] = '0';
        significant = 1;
    } else {
        for (size_t i = 0; i < significant; ++i) {
            const unsigned v = places[significant - 1 - i];
            text[i] = uint8_t(v < 10 ? '0' + v : 'A' + v - 10);
        }
    }
    return setValue(tvlValue(reinterpret_cast<const char*>(text.data()), uint16_t(significant)));
}

// ---- BN# ------------------------------------------------------------------------------------

class BinaryNumOp final : public tvlOperator {
  public:
    BinaryNumOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        setType(tvlTypeSize(TVL_BINARY, short(p)));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const TVLDataType t = normalTypeOf(e);
        const bool ok = (index == 0 && t == TVL_UCHAR) || (index == 1 && t == TVL_TEXT);
        return ok ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext&) override;
};

// The value of a digit character in the mode; -1 for a character that is no digit.
int digitValue(unsigned char c, unsigned mode) {
    if (c >= '0' && c <= '9') return c - '0';
    if (mode == 0) return -1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

TVLStatus BinaryNumOp::compute(tvlEvalContext&) {
    const size_t count = parameter();
    const unsigned mode = operand(0)->value().asUint8();
    const tvlValue& textValue = operand(1)->value();
    tvlWorkBuffer text(textValue.getRawType().size);
    tvlWorkBuffer out(count);
    if (!out.ok()) return TVL_MEM_ERR;
    if (TVLStatus s = tvlCopyBytes(textValue, text); s != TVL_NO_ERROR) return s;
    const unsigned char* chars = text.data();
    size_t end = ::strnlen(reinterpret_cast<const char*>(chars), text.size());
    while (end > 0 && isBlank(chars[end - 1])) --end;
    size_t start = end;
    while (start > 0 && digitValue(chars[start - 1], mode) >= 0) --start;

    if (mode == 0) {
        // Most significant digit first: out = out * 10 + digit, modulo 256^count.
        for (size_t i = start; i < end; ++i) {
            unsigned carry = unsigned(chars[i] - '0');
            for (size_t j = 0; j < count; ++j) {
                const unsigned t = out[j] * 10u + carry;
                out[j] = uint8_t(t);
                carry = t >> 8;
            }
        }
    } else {
        // Least significant digit first, a nibble (or, from mode 3, a byte) each.
        const size_t places = mode >= 3 ? count : count * 2;
        size_t k = 0;
        for (size_t i = end; i > start && k < places; --i, ++k) {
            const unsigned v = unsigned(digitValue(chars[i - 1], mode));
            if (mode >= 3) {
                out[k] = uint8_t(v);
            } else {
                const bool highNibble = (k % 2 == 0) == (mode == 1);
                out[k / 2] |= uint8_t(highNibble ? v << 4 : v);
            }
        }
    }
    return setValue(tvlValue(out.data(), uint16_t(count)));
}

// ---- BY#, TX# -------------------------------------------------------------------------------

class BinaryOp final : public tvlOperator {
  public:
    BinaryOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        if (p != 0) setType(tvlTypeSize(TVL_BINARY, short(p)));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const tvlTypeSize t = typeOf(e);
        const bool ok = t.isInteger() || t.type == TVL_RELTIME || t.isBinary() || t.isText();
        const uint32_t size = parameter() != 0 ? parameter() : t.size;
        if (index != 0 || !ok || size == 0) return TVL_INV_TYPE;
        setType(tvlTypeSize(TVL_BINARY, short(size)));
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        const size_t count = value().getRawType().size;
        const tvlValue& source = operand(0)->value();
        const tvlTypeSize type = source.getRawType();
        tvlWorkBuffer bytes(type.size);
        tvlWorkBuffer out(count);
        if (!out.ok()) return TVL_MEM_ERR;
        if (TVLStatus s = tvlCopyBytes(source, bytes); s != TVL_NO_ERROR) return s;
        size_t copied = 0;
        if (type.type == TVL_RELTIME) {
            // Milliseconds (2 bytes), then seconds (4 bytes); the value holds them the other
            // way round.
            const unsigned char reordered[6] = {bytes[4], bytes[5], bytes[0],
                                                bytes[1], bytes[2], bytes[3]};
            copied = std::min(count, sizeof reordered);
            std::memcpy(out.data(), reordered, copied);
        } else {
            const size_t present =
                type.isText() ? ::strnlen(reinterpret_cast<const char*>(bytes.data()), type.size)
                              : type.size;
            copied = std::min(count, present);
            std::memcpy(out.data(), bytes.data(), copied);
            if (type.isText()) std::memset(out.data() + copied, ' ', count - copied);
        }
        return setValue(tvlValue(out.data(), uint16_t(count)));
    }
};

class TextOp final : public tvlOperator {
  public:
    TextOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        if (p != 0) setType(tvlTypeSize(TVL_TEXT, short(p)));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        const TVLDataType t = normalTypeOf(e);
        if (index != 0 || !(isUnsignedWidth(t) || t == TVL_BINARY || t == TVL_TEXT))
            return TVL_INV_TYPE;
        const uint32_t length = parameter() != 0 ? parameter() : typeOf(e).size;
        setType(tvlTypeSize(TVL_TEXT, short(length)));
        return TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        const size_t length = value().getRawType().size;
        if (length == 0) return setValue(tvlValue("", 0));
        const tvlValue& source = operand(0)->value();
        const size_t count = std::min<size_t>(length, source.getRawType().size);
        tvlWorkBuffer bytes(count + 1);
        if (TVLStatus s = tvlCopyBytes(source, bytes); s != TVL_NO_ERROR) return s;
        bytes[count] = 0;
        return setValue(tvlValue(reinterpret_cast<const char*>(bytes.data()), uint16_t(count)));
    }
};

// ---- FL#, SI#, UI# --------------------------------------------------------------------------

// One row per accepted type byte: the result type its low four bits name, and the parameter
// (the width in bytes) they give.
struct WidthRow {
    TVLDataType type;
    uint32_t parameter;
};

// The operator's name in its messages and its accepted type bytes.
struct NumberKind {
    const char* name;
    WidthRow widths[3];
    size_t count;

    const WidthRow* begin() const { return widths; }
    const WidthRow* end() const { return widths + count; }
};

constexpr NumberKind kFloatKind{"FL", {{TVL_FLOAT, 4}, {TVL_DOUBLE, 8}}, 2};
constexpr NumberKind kSignedKind{"SI", {{TVL_CHAR, 1}, {TVL_SHORT, 2}, {TVL_LONG, 4}}, 3};
constexpr NumberKind kUnsignedKind{"UI", {{TVL_UCHAR, 1}, {TVL_USHORT, 2}, {TVL_ULONG, 4}}, 3};

template <const NumberKind& Kind>
class NumberOp final : public tvlOperator {
  public:
    NumberOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        for (const WidthRow& row : Kind) {
            if (row.parameter == p) setType(tvlTypeSize(row.type));
        }
    }

    static const WidthRow* widthOfTypeByte(uint8_t typeByte) {
        for (const WidthRow& row : Kind) {
            if (row.type == TVLDataType(typeByte & 0x0Fu)) return &row;
        }
        return nullptr;
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        return index == 0 && typeOf(e).isNumeric() ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    // Out-of-range numbers are taken as the value's read of the width delivers them.
    TVLStatus compute(tvlEvalContext&) override {
        const tvlValue& source = operand(0)->value();
        TVLStatus s = setValue(tvlNumberAs(source, value().getRawType().type));
        if (s == TVL_FILE_FMT) {
            tvlError("%s%lu operator unable to convert from input type [%ld]", Kind.name,
                     static_cast<unsigned long>(parameter()),
                     static_cast<long>(source.getRawType().type));
        }
        return s;
    }
};

using FloatOp = NumberOp<kFloatKind>;
using SignedIntOp = NumberOp<kSignedKind>;
using UnsignedIntOp = NumberOp<kUnsignedKind>;

// Reads the type byte in place of a parameter and answers the width it gives.
template <class Op, uint8_t Code>
class TypeByteCtor final : public tvlValueOpCtor<Op, Code> {
  public:
    TVLStatus readParameter(tvlLoadContext& ctx, uint32_t& parameter) const override {
        parameter = 0;
        uint8_t typeByte = 0;
        if (TVLStatus s = ctx.stream().readUint8(typeByte); s != TVL_NO_ERROR) return s;
        const WidthRow* row = Op::widthOfTypeByte(typeByte);
        if (row == nullptr) {
            tvlString name = ctx.fileName();
            tvlError("%s[0x%04lX]: Invalid type byte (0x%02lX) for %s operator", name.at(0),
                     static_cast<unsigned long>(ctx.position()),
                     static_cast<unsigned long>(typeByte), this->symbol());
            return TVL_FILE_FMT;
        }
        parameter = row->parameter;
        return TVL_NO_ERROR;
    }
};

// ---- RLT ------------------------------------------------------------------------------------

class RelTimeOp final : public tvlOperator {
  public:
    RelTimeOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p)
        : tvlOperator(id, store, kind, n, p) {
        setType(tvlTypeSize(TVL_RELTIME));
    }

  protected:
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        return index < 2 && promotableToLong(e) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext&) override {
        long seconds = 0, milliseconds = 0;
        if (TVLStatus s = operand(1)->value().getValue(seconds); s != TVL_NO_ERROR) return s;
        if (TVLStatus s = operand(0)->value().getValue(milliseconds); s != TVL_NO_ERROR) return s;
        tvlRelTime time{int32_t(seconds), int16_t(uint16_t(milliseconds))};
        time.normalize();
        return setValue(tvlValue(time));
    }
};

}  // namespace

// Registered when the library loads.
using ASCIINUM_OpCtor = tvlValueOpCtor<AsciiNumOp, 18>;
using BINARYNUM_OpCtor = tvlValueOpCtor<BinaryNumOp, 19>;
using BINARY_OpCtor = tvlValueOpCtor<BinaryOp, 78>;
using TEXT_OpCtor = tvlValueOpCtor<TextOp, 83>;
using FLOAT_OpCtor = TypeByteCtor<FloatOp, 79>;
using SIGNEDINT_OpCtor = TypeByteCtor<SignedIntOp, 69>;
using UNSIGNEDINT_OpCtor = TypeByteCtor<UnsignedIntOp, 84>;
using RELTIME_OpCtor = tvlValueOpCtor<RelTimeOp, 82>;

static const ASCIINUM_OpCtor theAsciiNumCtor;
static const BINARYNUM_OpCtor theBinaryNumCtor;
static const BINARY_OpCtor theBinaryOpCtor;
static const TEXT_OpCtor theTextOpCtor;
static const FLOAT_OpCtor theFloatOpCtor;
static const SIGNEDINT_OpCtor theSignedIntCtor;
static const UNSIGNEDINT_OpCtor theUnsignedIntCtor;
static const RELTIME_OpCtor theRelTimeOpCtor;
