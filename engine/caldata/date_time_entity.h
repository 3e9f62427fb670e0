// CDateTimeEntity: the entity of a date-time item (SymDateTime). Its integer field, with the
// integer entity's scaling, bounds and rounding, counts seconds since 1 January 1985, 00:00
// local standard time; its text is a compact date chosen by the item's DisplayFormat:
// containing "s", MMDDYYhhmmss; else containing "W", WWYY (the week of the year, 1 January to
// 7 January being week 01); else MMDDYY. Two-digit years below 85 are 2000 to 2084. A stored
// time is shown in local time, daylight saving applied; a parsed text is local standard time,
// and fields it does not give keep their start (1 January 1985, 00:00:00). Seconds are kept
// whole: a time the field cannot hold is refused by its bounds.
#pragma once

#include "integer_entity.h"

namespace caldata {

class CDateTimeEntity : public IntegerObject<CDateTimeEntity> {
  public:
    HRESULT put_ScaledValue(BSTR value) override;
    HRESULT get_ScaledValue(BSTR* value) override;
    HRESULT put_ScaledFloat(double value) override;
    HRESULT get_ScaledFloat(double* value) override;

  protected:
    ~CDateTimeEntity() override = default;

  private:
    enum class Format { Seconds, Week, Date };
    Format format();
};

}  // namespace caldata
