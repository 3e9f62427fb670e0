// CAdjustmentProcess; see transfer/adjustment_process.h.
#include "transfer/adjustment_process.h"

#include <unistd.h>

#include "com/activation.h"
#include "com/bstr.h"
#include "kernel/error_report.h"

namespace transfer {

// Creates neither logger nor message factory, so logProgramming has nothing to write to on such an
// object.
CAdjustmentProcess::CAdjustmentProcess() = default;

CAdjustmentProcess::CAdjustmentProcess(CConfigurationSetting* configuration)
    : configuration_(configuration) {
    kernel::guardRoutine("CAdjustmentProcess::CAdjustmentProcess", [&] {
        logger_ = com::create<IQzLog>("Halvard.Logger");
        messageFactory_ = com::create<IQzMsgFactory>("Halvard.MsgManager");
    });
}

CAdjustmentProcess::~CAdjustmentProcess() = default;

void CAdjustmentProcess::SetMsgGroup(int32_t group) {
    group_ = group;
}

// Does nothing and succeeds, so a derived process overrides only the steps it needs, as
// CAuditTrailProcess does with both.
HRESULT CAdjustmentProcess::PreProcess(com::Ptr<IQzAmbrel>&, com::Ptr<IQzAmbrel>&) {
    return S_OK;
}

HRESULT CAdjustmentProcess::PostProcess(com::Ptr<IQzAmbrel>&, com::Ptr<IQzAmbrel>&) {
    return S_OK;
}

void CAdjustmentProcess::SetCalibrationMode(int32_t mode) {
    calibrationMode_ = mode;
}

void CAdjustmentProcess::Cancel() {
    // Only raises a flag and interrupts nothing by itself: work under way ends early only where it
    // tests the flag. Nothing here lowers it again.
    cancelled_.store(true);
}

void CAdjustmentProcess::logProgramming(std::string_view text, std::string_view fileName,
                                        int32_t line) const {
    if (!logger_) return;
    // The thread is given by its Linux kernel id, and the Bstr temporaries live until the call
    // returns.
    logger_->LogMessage(com::Bstr(text), QzLowLevel, QzLogECMProgramming, com::Bstr(fileName), line,
                        int32_t(gettid()));
}

}  // namespace transfer
