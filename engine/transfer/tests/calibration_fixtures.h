// What the calibration object's tests share: adjustment processes that record what the
// calibration asks of them in one log (and can fail, raise, cancel or refuse the audit-trail
// clear as told), and jobs with the processes a test enables.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kernel/error_report.h"
#include "transfer/adjustment_process.h"
#include "transfer/calibration.h"
#include "transfer/yorl_ids.h"

namespace transfer::test {

// What a recording process does besides writing "pre <name>", "post <name>", "clear <name>"
// and "cancel <name>" into the log.
struct ProcessScript {
    std::string name;
    bool auditTrail = false;   // is the audit-trail process (type 5)
    HRESULT pre = S_OK;        // PreProcess answers this
    bool cancelInPre = false;  // PreProcess cancels the calibration
    bool clearRaises = false;  // ClearAuditTrail raises "The audit trail refused."
};

class RecordingProcess : public CAdjustmentProcess, public AuditTrailClearing {
  public:
    RecordingProcess(ProcessScript script, std::vector<std::string>& log, CCalibration& owner)
        : script_(std::move(script)), log_(log), owner_(owner) {
        if (script_.auditTrail) SetProcessType(5);
    }
    HRESULT PreProcess(com::Ptr<IQzAmbrel>&, com::Ptr<IQzAmbrel>&) override {
        log_.push_back("pre " + script_.name);
        if (script_.cancelInPre) owner_.Cancel();
        return script_.pre;
    }
    HRESULT PostProcess(com::Ptr<IQzAmbrel>&, com::Ptr<IQzAmbrel>&) override {
        log_.push_back("post " + script_.name);
        return S_OK;
    }
    void Cancel() override {
        log_.push_back("cancel " + script_.name);
        CAdjustmentProcess::Cancel();
    }
    HRESULT ClearAuditTrail(com::Ptr<IQzAmbrel>&) override {
        log_.push_back("clear " + script_.name);
        if (script_.clearRaises)
            kernel::raiseError(E_FAIL, IID_IQzYorl, "The audit trail refused.");
        return S_OK;
    }

  private:
    ProcessScript script_;
    std::vector<std::string>& log_;
    CCalibration& owner_;
};

// Gives `calibration` a recording process for each script.
inline void addRecordingProcesses(CCalibration& calibration,
                                  const std::vector<ProcessScript>& scripts,
                                  std::vector<std::string>& log) {
    for (const ProcessScript& script : scripts)
        calibration.AddAdjustmentProcess(
            std::make_unique<RecordingProcess>(script, log, calibration));
}

// The Processes element of a job enabling the named processes.
inline std::string enabledProcesses(const std::vector<std::string>& names) {
    std::string out = "<Processes>";
    for (const std::string& name : names) out += "<Process ProcessName='" + name + "' Enable='1'/>";
    return out + "</Processes>";
}

}  // namespace transfer::test
