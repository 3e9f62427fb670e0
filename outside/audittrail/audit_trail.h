// The stand-in of the outside audit-trail component (CLSID below, ProgID
// "Halvard.QzAuditTrail"), for tests that register it in their own install root.
//
// What it is given is appended to a record file, <install root>/audittrail/record.txt, one
// call a line with tab-separated fields, so a test can read what the transfer service asked:
//   Initialize <TAB> program serial number <TAB> tool serial number
//   Entry <TAB> text
//   Clear
// The entries since the last clear are also kept in the object for its own reads.
//
// For tests, QZAUDIT.INI in the Windows directory, [Test] FailingMethod = slot number (1 to 5)
// makes that method fail with E_FAIL "The audit trail refused the call." and record nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audittrail/audit_trail.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"

namespace audittrail {

inline constexpr CLSID CLSID_QzAuditTrail = com::makeGuid("1F7DA85D-6BAC-489B-8511-D6346C520B48");

class CQzAuditTrail
    : public com::Object<CQzAuditTrail, IQzAuditTrail, com::SupportErrorInfo<IQzAuditTrail>> {
  public:
    static constexpr com::ClassInfo classInfo{CLSID_QzAuditTrail,
                                              "Halvard.QzAuditTrail.1",
                                              "Halvard.QzAuditTrail",
                                              "Halvard QzAuditTrail Class",
                                              "Both",
                                              GUID{}};

    HRESULT Initialize(IQzAmbrel* destination, BSTR programSerialNumber,
                       BSTR toolSerialNumber) override;
    HRESULT AddEntries(SAFEARRAY* entries) override;
    HRESULT get_EntryCount(int32_t* count) override;
    HRESULT GetEntry(int32_t index, BSTR* entry) override;
    HRESULT Clear() override;

  private:
    // E_FAIL with its error information when the setting names this slot, else S_OK.
    static HRESULT refusedBySetting(int32_t slot);
    static HRESULT record(const std::u16string& line);

    std::mutex lock_;
    std::vector<std::u16string> entries_;
};

}  // namespace audittrail
