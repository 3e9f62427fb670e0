// CAuditTrailProcess; see transfer/audit_trail_process.h.
#include "transfer/audit_trail_process.h"

#include <unistd.h>

#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Raised with E_FAIL where the component is needed but the constructor could not create it.
constexpr const char* kAuditTrailMissing =
    "Unexpected error happened, the AuditTrail object is not created.";

// A Wend 4.5 module keeps its own audit trail; these job versions (exactly so) write none.
bool keepsOwnAuditTrail(std::u16string_view wendVersion) {
    // The comparison is case-sensitive and takes the whole string: "WEND45" matches none of the
    // three, so such a job does get an entry.
    return wendVersion == u"Wend45" || wendVersion == u"Wend4.5" ||
           wendVersion == u"WEND38_TO_WEND45";
}

}  // namespace

CAuditTrailProcess::CAuditTrailProcess(CConfigurationSetting* configuration)
    : CAdjustmentProcess(configuration) {
    // Without the component the process still runs; writing and clearing report its absence.
    if (FAILED(com::createInstance("Halvard.QzAuditTrail", auditTrail_))) {
        auditTrail_ = nullptr;
        // Clears the error object the failed creation may have left on this thread, so that a
        // later error is not reported with its text.
        SetErrorInfo(0, nullptr);
    }
}

void CAuditTrailProcess::logEntry(std::u16string_view signature, int32_t line) const {
    if (!logger()) return;
    logger()->LogMessage(com::Bstr(signature), QzLowLevel, QzLogECMProgramming,
                         com::Bstr("AuditTrailProcess"), line, int32_t(gettid()));
}

// Returns a borrowed pointer that auditTrail_ keeps alive. PostProcess and ClearAuditTrail both
// come through here, and whichever runs first initialises the trail with its destination and the
// serial numbers; later calls do not look at their destination. PreProcess has to run before
// either, as it reads those numbers.
IQzAuditTrail* CAuditTrailProcess::initialisedTrail(IQzAmbrel* destination) {
    if (!auditTrail_) kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", kAuditTrailMissing);
    if (!initialised_) {
        com::check(auditTrail_->Initialize(destination, programSerialNumber_.get(),
                                           toolSerialNumber_.get()),
                   auditTrail_.get(), iidOf<IQzAuditTrail>());
        // Set only once Initialize has succeeded, so after a failure the next call tries again.
        initialised_ = true;
    }
    return auditTrail_.get();
}

HRESULT CAuditTrailProcess::PreProcess(com::Ptr<IQzAmbrel>&, com::Ptr<IQzAmbrel>&) {
    return kernel::guardRoutine("CAuditTrailProcess::PreProcess", [&] {
        logEntry(u"CAuditTrailProcess::PreProcess", __LINE__);
        if (!configuration()) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        auto read = [&](std::u16string_view name, com::Bstr& kept) {
            com::Variant value;
            const int32_t found =
                configuration()->GetNamedNodeAttributeValue(name, u"AuditTrail", value.out());
            // A missing attribute or one that is not a string leaves the kept number as it was.
            // The string is copied because the variant ends with this lambda.
            if (found == 0 && value.get().vt == VT_BSTR)
                kept = com::Bstr::copyOf(value.get().bstrVal);
            // The lookup's own code is passed on as it is; a positive one such as 1 is not a
            // failure to FAILED.
            return HRESULT(found);
        };
        // Only the program's serial number decides the result. The tool's is read as well, but its
        // code is dropped, so a job without it still gets S_OK when the first was found.
        const HRESULT first = read(u"ProgramSerialNumber", programSerialNumber_);
        read(u"ToolSerialNumber", toolSerialNumber_);
        return first;
    });
}

HRESULT CAuditTrailProcess::PostProcess(com::Ptr<IQzAmbrel>&, com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CAuditTrailProcess::PostProcess", [&] {
        logEntry(u"CAuditTrailProcess::PostProcess", __LINE__);
        SendProgressMsg(messageFactory(), MSG_PROG_START_AT_POSTPROCESS, group(), MSG_ORIG_YORL,
                        u"Audit trail processing statred...", MSGPROG_MINOR, nullptr);
        if (!configuration()) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        const com::Bstr wendVersion = configuration()->GetWendVersion();
        // Tested before the version, so a missing component fails the step even for a job that
        // would write no entry.
        if (!auditTrail_) kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", kAuditTrailMissing);
        HRESULT hr = S_OK;
        // For a version that keeps its own trail the step sends both progress messages, leaves the
        // trail uninitialised and returns S_OK.
        if (!keepsOwnAuditTrail(wendVersion.view())) {
            // Outside the try block, so a failure to initialise goes straight to the guard without
            // the diagnostic message sent below.
            IQzAuditTrail* trail = initialisedTrail(destination.get());
            com::SafeArray entries = com::SafeArray::vector(VT_BSTR, 1);
            const int32_t first = 0;
            com::Bstr entry(u"Calibration Download");
            // SafeArrayPutElement stores a copy of the string, so entry still owns and frees its
            // own.
            com::check(SafeArrayPutElement(entries.get(), &first, entry.get()));
            try {
                // A failure is thrown to the handler below; a success code is kept as the result
                // of the whole step.
                hr = com::check(trail->AddEntries(entries.get()), trail, iidOf<IQzAuditTrail>());
            } catch (const com::ComError& error) {
                const std::u16string text = u"Failed to update the Audit Trail with error: " +
                                            std::u16string(error.description().view());
                SendDiagnosticMsg(messageFactory(), MSG_DIAG_AT_FAILED, group(), MSG_ORIG_YORL,
                                  MSGREQ_INFORMATION, text, u"CAuditTrailProcess::PostProcess",
                                  MSGSEV_INFORMATIONAL, nullptr, u"AuditTrailProcess", __LINE__);
                // E_FAIL replaces the component's own code, whose description survives in the
                // text. It goes in as an argument to "%s", so a percent sign in it is not taken
                // for a format. Raising here also skips the completion message.
                kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", com::Bstr(text).ansi().c_str());
            }
        }
        SendProgressMsg(messageFactory(), MSG_PROG_END_AT_POSTPROCESS, group(), MSG_ORIG_YORL,
                        u"Audit trail processing completed.", MSGPROG_MINOR, nullptr);
        return hr;
    });
}

// Clears the trail whatever the job's version, without the test PostProcess makes and without
// reading the configuration.
HRESULT CAuditTrailProcess::ClearAuditTrail(com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CAuditTrailProcess::ClearAuditTrail", [&] {
        logEntry(u"CAuditTrailProcess::ClearAuditTrail", __LINE__);
        SendProgressMsg(messageFactory(), MSG_PROG_START_CLEAR_AT, group(), MSG_ORIG_YORL,
                        u"Clearing the Audit Trail...", MSGPROG_MINOR, nullptr);
        IQzAuditTrail* trail = initialisedTrail(destination.get());
        // A failure leaves through the guard, so the completion message below is sent only after
        // the trail was cleared.
        const HRESULT hr = com::check(trail->Clear(), trail, iidOf<IQzAuditTrail>());
        SendProgressMsg(messageFactory(), MSG_PROG_END_CLEAR_AT, group(), MSG_ORIG_YORL,
                        u"Clear Audit Trail process completed.", MSGPROG_MINOR, nullptr);
        return hr;
    });
}

}  // namespace transfer
