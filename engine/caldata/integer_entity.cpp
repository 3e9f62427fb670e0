/*
 * Converts an integer calibration parameter between its raw bytes, its scaled number and its text
 * form. A read joins up to four bytes into an integer and applies multiplier and offset without
 * checks; a write checks the scaled value, undoes the scaling, checks the raw value, rounds it and
 * stores the bytes. The text calls sit on top, with the item's units choosing dotted, hexadecimal
 * or decimal form. Scaling, physical bounds and text format are kept in members after first use,
 * though a scaling whose offset comes from another entity is read anew each time.
 */
#include "integer_entity.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "com/bstr.h"

namespace caldata {

namespace {

// Both put calls refuse a parameter whose configuration file type equals this value; reading is
// not affected.
constexpr uint8_t kNameTableValue = 'A';
constexpr const char* kRawSignature = "HRESULT CInt::CheckRawBounds";
constexpr const char* kScaledSignature = "HRESULT CInt::CheckScaledBounds";
constexpr const char* kPutSignature = "HRESULT CInt::put_ScaledFloat()";
constexpr const char* kClipped = "The value has been clipped.";

// The low 8 x size bits of `value` as a signed number.
int32_t signExtended(uint32_t value, int32_t size) {
    // Four bytes need no extension, and going on would shift by 32 bits, which is undefined. For
    // smaller sizes, flipping the sign bit and subtracting it spreads it upward: size 2 with
    // 0xFFFE gives 0x7FFE, less 0x8000, which is -2.
    if (size <= 0 || size >= 4) return int32_t(value);
    const uint32_t bits = 8u * uint32_t(size);
    const uint32_t sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return int32_t((value ^ sign) - sign);
}

// `value` truncated toward zero; a value beyond the 64-bit range is held at its end and one
// that is no number gives 0, so that no conversion is undefined.
int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    // The literal rounds to 2^63 as a double, one more than INT64_MAX, so the comparison must
    // include equality.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(value);
}

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 0x7F can be.
std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reports the caught error first and then raises the new one with its own code and text, so it
// never returns. Callers rely on that: their catch blocks have no return statement after it.
[[noreturn]] void raiseAfter(const com::ComError& error, const char* hop, HRESULT hr,
                             const std::string& text) {
    kernel::reportCaughtError(error, __FILE__, __LINE__, hop, GUID_NULL, false);
    kernel::raiseChainedError("APPEND", hr, valueIid(), "%s", text.c_str());
}

}  // namespace

// --- Scaling ---------------------------------------------------------------------------------

IntegerCore::Scaling IntegerCore::GetScaling() {
    // The cached scaling is used only once readScaling has set scalingKnown_. A failed read leaves
    // the cache unset, so the next call tries again.
    if (scalingKnown_) return scaling_;
    try {
        return readScaling();
    } catch (const com::ComError& error) {
        raiseAfter(error, "CInt::GetScaling", E_FAIL,
                   "Failed to get scaling information for parameter.");
    }
}

// A multiplier or offset is either a number or the name of another entity whose scaled value is
// used. Any text counts as a name, even one made of digits, and sets named, which is how
// readScaling learns that the value can change outside this item.
double IntegerCore::namedScale(const VARIANT& value, bool* named) {
    if (value.vt != VT_BSTR) {
        com::Variant number;
        com::check(VariantChangeType(number.out(), &value, 0, VT_R8));
        return number.get().dblVal;
    }
    *named = true;
    const std::u16string name = com::Bstr::copyOf(value.bstrVal).str();
    com::Ptr<IQzCalEntity> entity;
    const HRESULT hr =
        entityCore().server()->GetEntityByName(nullptr, com::Bstr(name), entity.put());
    // An entity that exists but has no value interface is treated like one that was not found.
    com::Ptr<IQzCalValueEntity> other = SUCCEEDED(hr) ? entity.as<IQzCalValueEntity>() : nullptr;
    if (!other) {
        // Clears the error information left by the failed lookup, so that it does not mix with the
        // error raised below.
        SetErrorInfo(0, nullptr);
        const std::string text =
            "The value relative address parameter could not be found. Parameter name: " +
            com::Bstr(name).ansi();
        post(MSG_DIAG_ADDRESSERROR, MSGSEV_ERROR, "HRESULT CAddressableEntity::GetLocation()",
             text);
        kernel::raiseError(E_FAIL, valueIid(), "%s", text.c_str());
    }
    double scaled = 0;
    com::check(other->get_ScaledFloat(&scaled));
    return scaled;
}

IntegerCore::Scaling IntegerCore::readScaling() {
    com::Ptr<IQzSymbolicData> item = valueItem();
    Scaling s;
    bool named = false;
    com::Variant multiplier;
    com::check(item->get_ScalarMultiplier(multiplier.out()));
    if (multiplier.vt() != VT_EMPTY) s.multiplier = namedScale(multiplier.get(), &named);
    // A zero multiplier counts as 1, which keeps the division in ScaledToRaw defined.
    if (s.multiplier == 0) s.multiplier = 1;
    int32_t flag = 0;
    com::check(item->get_InvertScalarMultiplier(&flag));
    s.invertMultiplier = flag == 1;

    // A multiplier from another entity may be kept; an offset from one is read every time.
    named = false;
    com::Variant offset;
    com::check(item->get_ScalarOffset(offset.out()));
    if (offset.vt() != VT_EMPTY) s.offset = namedScale(offset.get(), &named);
    // The invert flag is read only for a nonzero offset, so taking 1 / offset later cannot divide
    // by zero.
    if (s.offset != 0) {
        com::check(item->get_InvertScalarOffset(&flag));
        s.invertOffset = flag == 1;
    }
    // While the offset is named, scalingKnown_ stays false and each GetScaling call asks the item
    // and the other entity again.
    if (!named) {
        scaling_ = s;
        scalingKnown_ = true;
    }
    return s;
}

// Adds the offset to raw times multiplier; the invert flag takes the reciprocal of the whole
// product, not of the multiplier. Raw 100 with multiplier 0.5 and offset -40 gives 10. Raw 4 with
// an inverted multiplier 0.5 and no offset gives 1 / 2 = 0.5.
double IntegerCore::applyScaling(double raw) {
    const Scaling s = GetScaling();
    const double o = s.invertOffset ? 1 / s.offset : s.offset;
    const double p = raw * s.multiplier;
    return o + (s.invertMultiplier ? 1 / p : p);
}

// With check 0 neither the raw nor the scaled value is tested. A nonzero flag lifts the refusal
// tied to the error setting, but CheckRawBounds still refuses when clipping is not allowed.
double IntegerCore::RawToScaled(double raw, int32_t check, int32_t flag) {
    if (check) raw = CheckRawBounds(raw, flag);
    double scaled = applyScaling(raw);
    if (check) scaled = CheckScaledBounds(scaled, check, flag);
    return scaled;
}

// The inverse of applyScaling: scaled 10 with multiplier 0.5 and offset -40 gives 50 / 0.5 = 100.
// The scaled argument is a reference, so a value clipped by the check goes back to the caller, and
// writeScaled compares its rounding against that one.
double IntegerCore::ScaledToRaw(double& scaled, int32_t check, int32_t flag) {
    addressable().cacheConfiguration();
    if (check) scaled = CheckScaledBounds(scaled, check, flag);
    const Scaling s = GetScaling();
    const double o = s.invertOffset ? 1 / s.offset : s.offset;
    double raw = s.invertMultiplier ? 1 / ((scaled - o) * s.multiplier)
                                    : (scaled - o) / s.multiplier;
    if (check) raw = CheckRawBounds(raw, flag);
    return raw;
}

// --- Bounds ----------------------------------------------------------------------------------

bool IntegerCore::isSigned() {
    int32_t flag = 0;
    com::check(valueItem()->get_IsSigned(&flag));
    return flag == 1;
}

// Gives the range the raw field can hold, worked out once and then kept. Two bytes give -32768 to
// 32767 when signed and 0 to 65535 otherwise; a double holds the four-byte limits exactly as well.
void IntegerCore::GetPhysicalBounds(double* low, double* high) {
    if (!physicalKnown_) {
        const int32_t size = itemSize();
        if (size > 4) refuseSize(size);
        const int n = 8 * size;
        if (isSigned()) {
            physicalLow_ = -std::ldexp(1.0, n - 1);
            physicalHigh_ = std::ldexp(1.0, n - 1) - 1;
        } else {
            physicalLow_ = 0;
            physicalHigh_ = std::ldexp(1.0, n) - 1;
        }
        physicalKnown_ = true;
    }
    *low = physicalLow_;
    *high = physicalHigh_;
}

// A bound set on the item wins; otherwise the end of the raw range is scaled. It uses applyScaling
// and not a checked RawToScaled, because that check itself asks for the bounds.
double IntegerCore::scaledBound(bool lower) {
    double bound = 0;
    if (itemBound(lower, &bound)) return bound;
    try {
        double low = 0, high = 0;
        GetPhysicalBounds(&low, &high);
        return applyScaling(lower ? low : high);
    } catch (const com::ComError& error) {
        const char* text = lower ? "Error calculating lower bound for SymInteger type."
                                 : "Error calculating upper bound for SymInteger type.";
        post(MSG_DIAG_LOWBOUNDERROR, MSGSEV_ERROR,
             lower ? "HRESULT CAddressableEntity::GetLowerBound()"
                   : "HRESULT CAddressableEntity::GetUpperBound()",
             text);
        raiseAfter(error, lower ? "CInt::GetLowerBound" : "CInt::GetUpperBound", E_INVALIDARG,
                   text);
    }
}

// Returns true whenever it returns at all; a null pointer or a failed calculation leaves as an
// exception. The entity's lock is held throughout, and upperBound works the same way.
bool IntegerCore::lowerBound(double* bound) {
    std::lock_guard hold(addressable().lock());
    if (!bound) kernel::raiseError(E_POINTER, valueIid(), "Input pointer to double is null.");
    *bound = scaledBound(true);
    return true;
}

bool IntegerCore::upperBound(double* bound) {
    std::lock_guard hold(addressable().lock());
    if (!bound) kernel::raiseError(E_POINTER, valueIid(), "Input pointer to double is null.");
    *bound = scaledBound(false);
    return true;
}

// A value that is no number counts as above every upper bound.
double IntegerCore::CheckRawBounds(double raw, int32_t flag) {
    double low = 0, high = 0;
    GetPhysicalBounds(&low, &high);
    const bool above = raw > high || std::isnan(raw);
    // The lower test is negated because NaN fails every comparison; the above flag has already
    // caught it.
    if (!above && !(raw < low)) return raw;
    const double bound = above ? high : low;
    const std::string text =
        above ? boundedText("The physical value exceeded the upper bound. value: %f, hibound: %f",
                            raw, high)
              : boundedText("The physical value exceeded the lower bound. value: %f, lowbound: %f",
                            raw, low);
    post(above ? MSG_DIAG_PHYSEXCEEDHIBOUND : MSG_DIAG_PHYSEXCEEDLOWBOUND, MSGSEV_WARNING,
         kRawSignature, text,
         {{"value", raw}, {above ? "upperBound" : "lowerBound", bound},
          {"parameterName", parameterName()}});
    const AddressableCore& entity = addressable();
    // The value is refused when errors are allowed and flag is 0, or when clipping is not allowed,
    // whatever the flag. Otherwise it is held at the bound, so what this method returns lies
    // within the raw range. With one unsigned byte, 300 is either refused or becomes 255, and the
    // warning is posted in both cases.
    if ((entity.allowErrorOnOutOfRange() && flag == 0) || !entity.allowValueClipping())
        kernel::raiseError(E_INVALIDARG, valueIid(), "%s", text.c_str());
    post(MSG_DIAG_ROUNDED, MSGSEV_INFORMATIONAL, kRawSignature, kClipped,
         {{"value", raw}, {"newValue", bound}, {"parameterName", parameterName()}});
    return bound;
}

// Milder than CheckRawBounds: after the warning, an out-of-range value may come back unchanged.
double IntegerCore::CheckScaledBounds(double scaled, int32_t check, int32_t flag) {
    double upperValue = 0, lowerValue = 0;
    addressable().GetUpperBound(&upperValue);
    addressable().GetLowerBound(&lowerValue);
    const bool above = scaled > upperValue || std::isnan(scaled);
    if (!above && !(scaled < lowerValue)) return scaled;
    const double bound = above ? upperValue : lowerValue;
    const std::string text =
        above ? boundedText("The scaled value exceeded the upper bound. value: %g, hibound: %g, "
                            "difference: %g",
                            scaled, upperValue, scaled - upperValue)
              : boundedText("The scaled value exceeded the lower bound. value: %f, lowbound: %f",
                            scaled, lowerValue);
    post(above ? MSG_DIAG_PHYSEXCEEDHIBOUND : MSG_DIAG_PHYSEXCEEDLOWBOUND, MSGSEV_WARNING,
         kScaledSignature, text,
         {{"value", scaled}, {above ? "upperBound" : "lowerBound", bound},
          {"parameterName", parameterName()}});
    const AddressableCore& entity = addressable();
    // Refuses here only if clipping is off. With both settings on, the value is clipped below and
    // writeScaled raises the error after storing.
    if (entity.allowErrorOnOutOfRange() && !entity.allowValueClipping() && check == 1 &&
        flag == 0)
        kernel::raiseError(E_INVALIDARG, valueIid(), "%s", text.c_str());
    if (entity.allowValueClipping() && check == 1) {
        post(MSG_DIAG_ROUNDED, MSGSEV_INFORMATIONAL, kScaledSignature, kClipped,
             {{"value", scaled}, {"newValue", bound}, {"parameterName", parameterName()}});
        return bound;
    }
    // Reached with both settings off, among other cases; ScaledToRaw then still puts the resulting
    // raw value through CheckRawBounds.
    return scaled;
}

// --- Values ----------------------------------------------------------------------------------

double IntegerCore::readScaled() {
    const std::vector<uint8_t> raw = rawBytes();
    const int32_t size = itemSize();
    // The length is tested before the bytes are joined, since the value is built in 32 bits.
    if (raw.size() > 4) {
        com::Bstr name;
        com::check(entityCore().entity()->get_FullName(name.out()));
        kernel::raiseError(E_FAIL, valueIid(),
                           "Raw data size for parameter %s is too large, size was %lX, max "
                           "expected is %lX",
                           name.ansi().c_str(), static_cast<unsigned long>(raw.size()), 4ul);
    }
    const std::vector<uint8_t> bytes = hostOrdered(raw, size);
    uint32_t value = 0;
    // The first host-ordered byte is the lowest: 0x34, 0x12 gives 0x1234, or 4660.
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= uint32_t(bytes[i]) << (8 * i);
    const double x = isSigned() ? double(signExtended(value, size)) : double(value);
    GetScaling();
    // Bounds are not checked on reading, so stored bytes outside the item's limits still read as
    // their own value.
    return RawToScaled(x, 0, 0);
}

void IntegerCore::writeScaled(double v) {
    if (addressable().configFileType() == kNameTableValue)
        kernel::raiseError(E_FAIL, valueIid(), "Cannot update value for 'A' type parameters");
    // Fetching the scaling first makes a scaling failure surface before the bounds checks post
    // messages.
    GetScaling();
    // Keeps the caller's value, because ScaledToRaw may replace v with the clipped one and the
    // last test needs the original.
    const double passed = v;
    const double r = ScaledToRaw(v, 1, 0);
    // r lies within the raw field's range now: what lay outside was refused or clamped.
    double whole = std::floor(r);
    // Rounds to the nearest whole number with exact halves going down: 2.5 becomes 2, 2.6 becomes
    // 3 and -2.5 becomes -3.
    if (r - whole > 0.5) whole += 1;
    // Keeps the low 32 bits, so an unsigned value above INT32_MAX survives as a bit pattern;
    // 4294967295 is held as -1 and turned back by the uint32_t casts below.
    const int32_t i = int32_t(uint32_t(uint64_t(truncated(whole))));
    const int32_t size = itemSize();
    const double x = isSigned() ? double(signExtended(uint32_t(i), size)) : double(uint32_t(i));
    // Scales the rounded integer again to learn what a later read will give. The checks are on, so
    // a refusal here comes before any byte is stored.
    const double back = RawToScaled(x, 1, 0);
    // With multiplier 0.5 and no offset, 10.3 gives raw 20.6, which rounds to 21 and reads back as
    // 10.5, so the message is posted.
    if (back != v)
        post(MSG_DIAG_ROUNDED, MSGSEV_INFORMATIONAL, kPutSignature,
             boundedText("The value was rounded to fit scaling parameters.  Orig.: %f, New: %f", v,
                         back),
             {{"value", v}, {"newValue", back}, {"parameterName", parameterName()}});
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < size && k < 4; ++k) bytes.push_back(uint8_t(uint32_t(i) >> (8 * k)));
    // The bytes were built lowest first; they are reversed unless the parameter keeps host order.
    if (!keepsHostOrder()) std::reverse(bytes.begin(), bytes.end());
    putRawBytes(bytes);

    const AddressableCore& entity = addressable();
    // With both settings on, the clipped value is stored and the caller is still told of the range
    // error. Given an upper bound of 100 that the raw field can represent, putting 120 stores 100
    // and then raises E_INVALIDARG.
    if (!(entity.allowErrorOnOutOfRange() && entity.allowValueClipping())) return;
    double upperValue = 0, lowerValue = 0;
    addressable().GetUpperBound(&upperValue);
    addressable().GetLowerBound(&lowerValue);
    const bool above = passed > upperValue || std::isnan(passed);
    if (!above && !(passed < lowerValue)) return;
    const std::string text =
        above ? boundedText("The scaled value exceeded the upper bound. value: %g, hibound: %g, "
                            "difference: %g",
                            passed, upperValue, passed - upperValue)
              : boundedText("The scaled value is below the lower bound. value: %f, lowbound: %f",
                            passed, lowerValue);
    post(above ? MSG_DIAG_PHYSEXCEEDHIBOUND : MSG_DIAG_PHYSEXCEEDLOWBOUND, MSGSEV_WARNING,
         kPutSignature, text,
         {{"value", passed}, {above ? "upperBound" : "lowerBound", above ? upperValue : lowerValue},
          {"parameterName", parameterName()}});
    kernel::raiseError(E_INVALIDARG, valueIid(), "%s", text.c_str());
}

// Scales a raw integer supplied by the caller instead of the stored bytes, with checks on and flag
// 1. The result is cut toward zero and held within 32 bits: 7 with multiplier 0.5 and no offset
// gives 3.
int32_t IntegerCore::ScaleIndexValue(int32_t value, int32_t size) {
    std::lock_guard hold(addressable().lock());
    const double x =
        isSigned() ? double(signExtended(uint32_t(value), size)) : double(uint32_t(value));
    GetScaling();
    const int64_t scaled = truncated(RawToScaled(x, 1, 1));
    return int32_t(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
}

// --- Text forms ------------------------------------------------------------------------------

int32_t IntegerCore::textFormat() {
    com::Ptr<IQzSymbolicData> item = valueItem();
    com::Bstr units;
    com::check(item->get_Units(units.out()));
    // Kind, size and decimals are kept until the units text changes, ignoring case; kind 0 means
    // they must be worked out again. A changed DisplayFormat alone does not trigger that here.
    if (upper(units.ansi()) != upper(com::Bstr(units_).ansi())) {
        units_ = units.str();
        formatKind_ = 0;
    }
    if (formatKind_ == 0) {
        formatSize_ = itemSize();
        const std::string kind = upper(units.ansi());
        // Units holding both words count as dotted, because this test comes first; putScaledValue
        // tests in the same order.
        if (kind.find("DOT_NOTATION") != std::string::npos) {
            formatKind_ = 1;
        } else if (kind.find("HEX") != std::string::npos) {
            formatKind_ = 2;
        } else {
            formatKind_ = 3;
            com::Bstr format;
            com::check(item->get_DisplayFormat(format.out()));
            // Takes the leading whole number of the format, so "3" gives three decimals; a text
            // without a number, a negative number or one above 24 gives none.
            const long decimals = std::strtol(format.ansi().c_str(), nullptr, 10);
            decimals_ = decimals < 0 || decimals > 24 ? 0 : int32_t(decimals);
        }
    }
    return formatKind_;
}

// The dotted and hexadecimal forms show the low 32 bits of the scaled value, truncated toward
// zero, not the raw bytes.
std::string IntegerCore::readText() {
    const int32_t kind = textFormat();
    const double v = readScaled();
    const uint32_t n = uint32_t(uint64_t(truncated(v)));
    const auto byte = [&](int k) { return int((n >> (8 * k)) & 0xFF); };
    switch (kind) {
        case 1:
            // Parts run from the highest byte to the lowest, so 258 in a two-byte field reads
            // "1.2". Sizes other than 1, 2 and 4 give an empty text.
            if (formatSize_ == 1) return valueText("%d", byte(0));
            if (formatSize_ == 2) return valueText("%d.%d", byte(1), byte(0));
            if (formatSize_ == 4)
                return valueText("%d.%d.%d.%d", byte(3), byte(2), byte(1), byte(0));
            return {};
        case 2:
            // Pads with zeros to two digits per byte: 26 in a two-byte field reads "001A".
            return valueText("%0*lX", int(2 * itemSize()), static_cast<unsigned long>(n));
        default:
            return valueText("%.*f", int(decimals_), v);
    }
}

HRESULT IntegerCore::getScaledFloat(double* value) {
    // The null test sits inside the function given to runValue, so its error takes the same route
    // as a failure of the read itself.
    return runValue("CInt::get_ScaledFloat", CLSID_QzCalInteger, [&]() -> HRESULT {
        if (!value)
            kernel::raiseError(E_POINTER, valueIid(),
                               "Null parameter passed to CInt::get_ScaledFloat()");
        *value = readScaled();
        return S_OK;
    });
}

HRESULT IntegerCore::putScaledFloat(double value) {
    return runValue("CInt::put_ScaledFloat", CLSID_QzCalInteger, [&]() -> HRESULT {
        writeScaled(value);
        return S_OK;
    });
}

HRESULT IntegerCore::getScaledValue(BSTR* value) {
    return runValue("CInt::get_ScaledValue", CLSID_QzCalInteger, [&]() -> HRESULT {
        if (!value)
            kernel::raiseError(E_POINTER, valueIid(),
                               "Null parameter passed to CInt::get_ScaledValue()");
        *value = com::Bstr(readText()).detach();
        return S_OK;
    });
}

HRESULT IntegerCore::putScaledValue(BSTR value) {
    return runValue("CInt::put_ScaledValue", CLSID_QzCalInteger, [&]() -> HRESULT {
        // Tested before parsing, so such a parameter gives this error even when the text is
        // invalid too.
        if (addressable().configFileType() == kNameTableValue)
            kernel::raiseError(E_FAIL, valueIid(), "Cannot update value for 'A' type parameters");
        com::Bstr units;
        com::check(valueItem()->get_Units(units.out()));
        const std::string kind = upper(units.ansi());
        const std::string text = com::Bstr::copyOf(value).ansi();
        double number = 0;
        if (kind.find("DOT_NOTATION") != std::string::npos) {
            // Each part shifts the earlier ones up a byte, unchecked.
            uint32_t n = 0;
            std::size_t from = 0;
            for (;;) {
                const std::size_t dot = text.find('.', from);
                // For the last part dot is npos, and substr cuts the overlong count at the end of
                // the text.
                const std::string part = text.substr(from, dot - from);
                // "1.2" gives 1 * 256 + 2 = 258. A part without a number counts as 0, so "1..2"
                // gives 65538.
                n = n * 256u + uint32_t(std::strtol(part.c_str(), nullptr, 10));
                if (dot == std::string::npos) break;
                from = dot + 1;
            }
            number = double(int32_t(n));
        } else {
            // A text without a number, or with characters after it, is refused.
            const bool hex = kind.find("HEX") != std::string::npos;
            const char* start = text.c_str();
            char* end = nullptr;
            // The hexadecimal form accepts an optional 0x prefix, as strtoull does with base 16.
            number = hex ? double(std::strtoull(start, &end, 16)) : std::strtod(start, &end);
            if (end == start || *end != '\0')
                kernel::raiseError(E_INVALIDARG, valueIid(),
                                   "Invalid value passed to put_ScaledValue().");
        }
        // The number goes through the interface's put_ScaledFloat, and its HRESULT is returned as
        // it is, not raised again.
        return valueInterface()->put_ScaledFloat(number);
    });
}

}  // namespace caldata
