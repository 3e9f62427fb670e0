// CPhaseRule: one phase rule of a product (a PhaseRules element: Phase, Version, ECM_ID), made
// by the product record; see metadata/records.h for what its callers see.
//
// The three values are read independently on their first requests and kept; a phase or ECM
// identifier that reads empty, or a version that has not been read, is asked for again.
// Concurrent first requests fill each value once, under the record's lock.
#pragma once

#include <mutex>

#include "com/error_info.h"
#include "information.h"
#include "metadata/records.h"

namespace metadata {

class CPhaseRule : public com::Object<CPhaseRule, IQzPhaseRule,
                                      com::SupportErrorInfo<IQzPhaseRule>>,
                   public CInformation {
  public:
    static HRESULT CreateInstance(CPhaseRule** record) { return createRecord(record); }

    HRESULT get_Phase(BSTR* pbstrPhase) override;
    HRESULT get_Version(VARIANT* pVersion) override;
    HRESULT get_ECM_ID(BSTR* bstrECM_ID) override;

  protected:
    CPhaseRule() : CInformation(CLSID_QzPhaseRule, iidOf<IQzPhaseRule>()) {}
    ~CPhaseRule() override = default;

  private:
    HRESULT text(const kernel::CatchSite& site, const char* signature, BSTR* out,
                 com::Bstr& cache, std::u16string_view child);

    std::mutex cacheLock_;
    com::Bstr phase_;
    com::Variant version_;
    com::Bstr ecmId_;
};

}  // namespace metadata
