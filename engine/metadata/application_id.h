// CApplicationID: one application identifier of a product (a Supported_ApplIDs element: ApplID,
// ApplID_Location, ApplID_Offset, ApplID_Length), made by the product record; see
// metadata/records.h for what its callers see.
//
// The identifier text and the three numbers are read on their first requests and kept; a text
// that reads empty or a number that reads 0 is asked for again on every request (so "NULL"
// records, whose numbers are all 0, read their numbers every time). The values are read under
// the record's lock.
#pragma once

#include <mutex>

#include "com/error_info.h"
#include "information.h"
#include "metadata/records.h"

namespace metadata {

class CApplicationID : public com::Object<CApplicationID, IQzApplicationID,
                                          com::SupportErrorInfo<IQzApplicationID>>,
                       public CInformation {
  public:
    static HRESULT CreateInstance(CApplicationID** record) { return createRecord(record); }

    HRESULT get_ApplicationID(BSTR* pbstrApplicationID) override;
    HRESULT GetApplicationIDDetails(int32_t* plLocation, int32_t* plOffset,
                                    int32_t* plLength) override;

  protected:
    CApplicationID() : CInformation(CLSID_QzApplicationID, iidOf<IQzApplicationID>()) {}
    ~CApplicationID() override = default;

  private:
    std::mutex cacheLock_;
    com::Bstr identifier_;
    int32_t location_ = 0;
    int32_t offset_ = 0;
    int32_t length_ = 0;
};

}  // namespace metadata
