// The interface of the outside audit-trail component ("Halvard.QzAuditTrail"), which keeps the
// module's audit trail. The transfer service calls its methods by vtable slot: the first
// (initialisation), the second (add entries) and the fifth (clear); the third and fourth are
// the component's own and only read what it keeps. Every method answers a failing HRESULT on
// failure, with error information raised against this interface.
#pragma once

#include <cstdint>

#include "caldata/ambrel.h"
#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/safearray.h"

struct IQzAuditTrail : IDispatch {
    // Binds the trail to the module behind the destination data server and the two serial
    // numbers the entries are made under.
    virtual HRESULT Initialize(IQzAmbrel* destination, BSTR programSerialNumber,
                               BSTR toolSerialNumber) = 0;
    // Adds each text of a one-dimensional array of BSTR as an entry.
    virtual HRESULT AddEntries(SAFEARRAY* entries) = 0;
    // The number of entries kept since the last clear.
    virtual HRESULT get_EntryCount(int32_t* count) = 0;
    // The entry at a zero-based index.
    virtual HRESULT GetEntry(int32_t index, BSTR* entry) = 0;
    // Removes every entry.
    virtual HRESULT Clear() = 0;

  protected:
    ~IQzAuditTrail() = default;
};
KAVO_DECLARE_IID(IQzAuditTrail, "A8790E8A-871F-4E49-A55E-25B4051878B5");
