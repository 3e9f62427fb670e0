// CAuditTrailProcess: the adjustment process that records a calibration download in the
// module's audit trail and, when the job asks, clears that trail. The trail is kept by the
// outside component "Halvard.QzAuditTrail", made with the process; when it cannot be made the
// process still reads its serial numbers, but writing and clearing fail with E_FAIL
// "Unexpected error happened, the AuditTrail object is not created.".
//
// PreProcess reads AuditTrail/@ProgramSerialNumber and @ToolSerialNumber from the job (S_FALSE
// when the first is missing; a missing number stays empty). PostProcess writes the entry
// "Calibration Download", except for a Wend 4.5 job (WendVersion exactly "Wend45", "Wend4.5"
// or "WEND38_TO_WEND45"), whose module keeps its own trail. The component is initialised with
// the destination server and the two numbers once, before the first write or clear.
//
// Failures are raised with the method's hop; a refused entry is first posted as diagnostic 34.
#pragma once

#include "audittrail/audit_trail.h"
#include "com/bstr.h"
#include "transfer/adjustment_process.h"
#include "transfer/calibration.h"

namespace transfer {

class CAuditTrailProcess : public CAdjustmentProcess, public AuditTrailClearing {
  public:
    explicit CAuditTrailProcess(CConfigurationSetting* configuration);

    HRESULT PreProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;
    HRESULT PostProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;
    HRESULT ClearAuditTrail(com::Ptr<IQzAmbrel>& destination) override;

  private:
    void logEntry(std::u16string_view signature, int32_t line) const;
    // The component, initialised when not yet done; raises when there is none.
    IQzAuditTrail* initialisedTrail(IQzAmbrel* destination);

    com::Ptr<IQzAuditTrail> auditTrail_;
    com::Bstr toolSerialNumber_{u""};
    com::Bstr programSerialNumber_{u""};
    bool initialised_ = false;
};

}  // namespace transfer
