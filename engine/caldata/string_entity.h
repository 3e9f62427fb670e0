// CStringEntity: the entity of a text item (SymString), a fixed-size field of Windows-1252
// bytes in module memory. A text shorter than the field is ended by a zero byte and the rest of
// the field is zero; one that fills the field has no zero byte, and a longer one is cut to the
// field. Location, size, raw data and caching are the addressable entity's.
#pragma once

#include "value_entity.h"

namespace caldata {

class StringCore : public ValueCore {
  protected:
    StringCore() = default;
    ~StringCore() = default;

    // IQzCalValueEntity
    HRESULT putScaledValue(BSTR value);
    HRESULT getScaledValue(BSTR* value);
    HRESULT putScaledFloat(double) { return E_NOTIMPL; }
    HRESULT getScaledFloat(double*) { return E_NOTIMPL; }
    // The item's own bounds.
    bool lowerBound(double* bound);
    bool upperBound(double* bound);

    // A text has no number: an entity that takes this one's value is refused.
    double readScaled() override;
};

class CStringEntity : public ValueObject<CStringEntity, StringCore> {
  protected:
    ~CStringEntity() override = default;
};

}  // namespace caldata
