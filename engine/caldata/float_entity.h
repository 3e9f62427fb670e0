// CFloat: the floating-point entity (items of type SymFloatingPoint). Its raw field is an IEEE
// single (4 bytes) or double (8 bytes), unscaled; other sizes are refused. A written value is
// checked against the item's bounds narrowed to what the field can hold; outside them it is
// clamped (AllowValueClipping) and refused when AllowErrorOnOutOfRange is set or the field
// still cannot hold it.
#pragma once

#include <cstdint>
#include <string>

#include "value_entity.h"

namespace caldata {

class FloatCore : public ValueCore {
  protected:
    FloatCore() = default;
    ~FloatCore() = default;

    // IQzCalValueEntity
    HRESULT putScaledValue(BSTR value);
    HRESULT getScaledValue(BSTR* value);
    HRESULT putScaledFloat(double value);
    HRESULT getScaledFloat(double* value);
    // The item's own bounds.
    bool lowerBound(double* bound);
    bool upperBound(double* bound);

    double readScaled() override;

  private:
    void writeScaled(double value);
    // What a field of `size` bytes can hold; refuses sizes other than 4 and 8.
    double physicalLimit(int32_t size);
    double CheckBounds(double value, int32_t size);

    int32_t decimals_ = -1;
};

class CFloat : public ValueObject<CFloat, FloatCore> {
  protected:
    ~CFloat() override = default;
};

}  // namespace caldata
