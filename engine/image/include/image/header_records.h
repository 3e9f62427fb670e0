// IQzHeaderRecords: the calibration header records of a calibration image, hex record lines
// kept as text in the order they were appended or read (dual; DISPIDs 1..4).
//
// AppendCalHeader takes one record line and appends it unchanged once its record checksum
// checks and it is complete; GetCalHeader hands out a copy of record `index` (0-based).
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

struct IQzHeaderRecords : IDispatch {
    virtual HRESULT ClearCalHeaders() = 0;
    virtual HRESULT AppendCalHeader(BSTR header) = 0;
    virtual HRESULT get_CalHeaderCount(int32_t* count) = 0;
    virtual HRESULT GetCalHeader(int32_t index, BSTR* header) = 0;

  protected:
    ~IQzHeaderRecords() = default;
};
KAVO_DECLARE_IID(IQzHeaderRecords, "E07EC48F-F301-11D5-A54D-006094EB621F");
KAVO_DISPATCH_TABLE(IQzHeaderRecords,
                    com::method<&IQzHeaderRecords::ClearCalHeaders>("ClearCalHeaders", 1),
                    com::method<&IQzHeaderRecords::AppendCalHeader>("AppendCalHeader", 2),
                    com::get<&IQzHeaderRecords::get_CalHeaderCount>("CalHeaderCount", 3),
                    com::method<&IQzHeaderRecords::GetCalHeader>("GetCalHeader", 4));
