/*
 * Converts between an entity's raw bytes and a double, and between that double and text. Both
 * getters go through readScaled, which puts the bytes in host order and reinterprets them. Both
 * setters go through writeScaled, which has CheckBounds judge the value before encoding it, so a
 * refused value never reaches putRawBytes.
 */
#include "float_entity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "com/bstr.h"

namespace caldata {

// Relies on refuseSize not returning, since no value follows it.
double FloatCore::physicalLimit(int32_t size) {
    if (size == 8) return DBL_MAX;
    if (size == 4) return double(FLT_MAX);
    refuseSize(size);
}

bool FloatCore::lowerBound(double* bound) {
    return addressable().AddressableCore::GetLowerBound(bound);
}

bool FloatCore::upperBound(double* bound) {
    return addressable().AddressableCore::GetUpperBound(bound);
}

double FloatCore::readScaled() {
    const int32_t size = itemSize();
    // Called only for its refusal of other sizes; without it a size of 2 would fall through to the
    // 8-byte copy below.
    physicalLimit(size);
    const std::vector<uint8_t> bytes = hostOrdered(rawBytes(), size);
    if (size == 4) {
        float single = 0;
        std::memcpy(&single, bytes.data(), sizeof single);
        return single;
    }
    double value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

double FloatCore::CheckBounds(double v, int32_t size) {
    const double limit = physicalLimit(size);
    double low = -limit, high = limit, given = 0;
    // The field's own limit caps an item bound: an upper bound of 1e300 on a 4-byte field becomes
    // FLT_MAX.
    if (itemBound(true, &given)) low = std::max(given, -limit);
    if (itemBound(false, &given)) high = std::min(given, limit);
    // A value that is no number counts as above every upper bound.
    const bool above = v > high || std::isnan(v);
    if (!above && !(v < low)) return v;
    const double passed = v;
    const double bound = above ? high : low;
    const std::string text =
        above ? boundedText("The value exceeded the upper bound. value: %f, hibound: %f", v, high)
              : boundedText("The value exceeded the lower bound. value: %f, lowbound: %f", v, low);
    const AddressableCore& entity = addressable();
    // With an upper bound of 100, 150 becomes 100 if clipping is allowed and otherwise stays 150;
    // the warning is posted either way and carries the original 150.
    if (entity.allowValueClipping()) v = bound;
    post(above ? MSG_DIAG_PHYSEXCEEDHIBOUND : MSG_DIAG_PHYSEXCEEDLOWBOUND, MSGSEV_WARNING,
         "HRESULT CFloat::CheckBounds()", text,
         {{"value", passed}, {above ? "upperBound" : "lowerBound", bound},
          {"parameterName", parameterName()}});
    // Tests the value after clipping, so an unclipped 150 passes while the error flag is off, but
    // an unclipped NaN fails both comparisons and is refused.
    if (entity.allowErrorOnOutOfRange() || !(v >= -limit && v <= limit))
        kernel::raiseError(E_INVALIDARG, valueIid(), "%s", text.c_str());
    return v;
}

void FloatCore::writeScaled(double v) {
    addressable().cacheConfiguration();
    const int32_t size = itemSize();
    v = CheckBounds(v, size);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (size == 4) {
        // CheckBounds has kept the value within FLT_MAX, so the narrowing cannot overflow, though
        // it may round.
        const float single = float(v);
        std::memcpy(bytes.data(), &single, sizeof single);
    } else {
        std::memcpy(bytes.data(), &v, sizeof v);
    }
    if (!keepsHostOrder()) std::reverse(bytes.begin(), bytes.end());
    putRawBytes(bytes);
}

HRESULT FloatCore::getScaledFloat(double* value) {
    return runValue("CFloat::get_ScaledFloat", CLSID_QzCalFloat, [&]() -> HRESULT {
        if (!value)
            kernel::raiseError(E_POINTER, valueIid(),
                               "Null parameter passed to CFloat::get_ScaledFloat()");
        *value = readScaled();
        return S_OK;
    });
}

HRESULT FloatCore::putScaledFloat(double value) {
    return runValue("CFloat::put_ScaledFloat", CLSID_QzCalFloat, [&]() -> HRESULT {
        writeScaled(value);
        return S_OK;
    });
}

HRESULT FloatCore::getScaledValue(BSTR* value) {
    return runValue("CFloat::get_ScaledValue", CLSID_QzCalFloat, [&]() -> HRESULT {
        if (!value)
            kernel::raiseError(E_POINTER, valueIid(),
                               "Null parameter passed to CFloat::get_ScaledValue()");
        const double v = readScaled();
        // Negative means the display format has not been read yet; the count is then kept, so
        // later format changes go unnoticed here. A format of 3 gives 3 decimals, one without a
        // leading number gives 0, and 100 is cut to 64.
        if (decimals_ < 0) {
            com::Bstr format;
            com::check(valueItem()->get_DisplayFormat(format.out()));
            const long decimals = std::strtol(format.ansi().c_str(), nullptr, 10);
            decimals_ = decimals < 0 ? 0 : int32_t(std::min(decimals, 64L));
        }
        *value = com::Bstr(valueText("%.*f", int(decimals_), v)).detach();
        return S_OK;
    });
}

HRESULT FloatCore::putScaledValue(BSTR value) {
    return runValue("CFloat::put_ScaledValue", CLSID_QzCalFloat, [&]() -> HRESULT {
        const std::string text = com::Bstr::copyOf(value).ansi();
        char* end = nullptr;
        // Infinity and NaN spellings parse too, and 1e999 overflows to infinity; CheckBounds then
        // treats them as above the upper bound, or below the lower one for negative infinity.
        const double number = std::strtod(text.c_str(), &end);
        // A text without a number, or with characters after it, is refused.
        if (end == text.c_str() || *end != '\0')
            kernel::raiseError(E_INVALIDARG, valueIid(),
                               "Invalid floating point value passed to get_ScaledValue()");
        writeScaled(number);
        return S_OK;
    });
}

}  // namespace caldata
