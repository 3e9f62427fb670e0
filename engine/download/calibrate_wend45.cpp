// CCalibrateWend45: construction, Run, Send and the restore report (see calibrate_wend45.h).
//
// Every step of Send runs only while the ones before it succeeded; a failing step shows its
// status string at 0 % and fails the calibration. The report is shown in every case.
#include "calibrate_wend45.h"

#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/calibration_settings.h"
#include "download/xml_config_settings.h"
#include "kernel/msg_manager.h"
#include "transfer/yorl.h"
#include "wend45_message_sink.h"

namespace download {
namespace {

// Trace codes.
constexpr int32_t kRunFailed = 25;
constexpr int32_t kSendFailed = 54;

// Counts all tries, the first included.
constexpr int32_t kTries = 3;
constexpr uint32_t kRetryPauseMs = 2000;
constexpr uint32_t kSessionPauseMs = 1000;

}  // namespace

// Returns at the first 0. The pause follows the third failure too, so giving up takes 6000 ms on
// top of the attempts themselves.
template <class Attempt>
bool CCalibrateWend45::SucceedsWithinTries(Attempt&& attempt) {
    for (int32_t tried = 0; tried < kTries; ++tried) {
        int32_t result = -1;
        try {
            result = attempt();
        } catch (...) {
            // An exception is turned into an ordinary failure, so it neither leaves the loop nor
            // skips the remaining tries.
            result = -1;
        }
        if (result == 0) return true;
        Pause(kRetryPauseMs);
    }
    return false;
}

// The sink and the token keeper receive this while the object is still being built. The base is
// complete by then, which is why communicator_ can be used in the body.
CCalibrateWend45::CCalibrateWend45(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateEcm(settings, feedback),
      sink_(com::make<CWend45MessageSink>(feedback, this)),
      vrakTokens_(this),
      xmlBuilder_(std::make_unique<CXMLConfigSettings>(settings, this)) {
    // The communicator gets a plain pointer while xmlBuilder_ keeps the ownership; the destructor
    // has to take the pointer back.
    communicator_->SetXmlSettings(xmlBuilder_.get());
    noKeyDialog_ = true;
}

CCalibrateWend45::~CCalibrateWend45() {
    // The communicator goes with the base, after the builder it points to: unhook it first.
    communicator_->SetXmlSettings(nullptr);
}

// Checks the settings, creates the components, opens the session and then hands over to Send. A
// step that gives a nonzero code goes to stop and the later ones are skipped; the report follows
// either way.
int32_t CCalibrateWend45::Run() {
    failed_ = false;
    int32_t result = kCalibrationOk;
    // Tells an exception thrown before Send returned from one thrown while its outcome is being
    // shown. The latter must not turn a finished calibration into a failed one.
    bool sendEnded = false;
    const std::u16string preparing = ResourceText(kTextPreparing);
    try {
        ReportProgress(preparing, 0);
        // Keeps the step's own code as the result and marks the calibration failed.
        const auto stop = [&](int32_t code) {
            result = code;
            failed_ = true;
            ReportProgress(ResourceText(kTextNotConnected), 0);
        };
        // The settings are checked before anything is created or any session is opened, so a
        // refusal here leaves nothing to undo.
        if (int32_t code = CheckSettings()) {
            stop(code);
        } else {
            ReportProgress(preparing, 15);
            if (int32_t created = CreateComponents()) {
                stop(created);
            } else {
                ReportProgress(preparing, 35);
                if (int32_t opened = communicator_->InitializeTvl(true, false)) {
                    stop(opened);
                } else {
                    ReportProgress(preparing, 100);
                    Pause(kSessionPauseMs);
                    // Send answers true for failure, the reverse of its stages, which answer true
                    // for success.
                    const bool sendFailed = Send();
                    sendEnded = true;
                    if (sendFailed) {
                        result = kRunFailed;
                        ReportProgress(ResourceText(kTextCalibrationFailed), 0);
                    } else {
                        ReportProgress(ResourceText(kTextCalibrated), 100);
                    }
                }
            }
        }
    } catch (const com::ComError& error) {
        Log(1, kRunFailed, "CCalibrateWend45::Run: ", error.what());
        if (!sendEnded) failed_ = true;
    } catch (...) {
        Log(1, kRunFailed, "CCalibrateWend45::Run: ", " failed with unknow exception.");
        if (!sendEnded) failed_ = true;
    }
    // Has its own try block so that an error while building or showing the report cannot escape
    // from Run.
    try {
        ShowWend45Report();
    } catch (...) {
        // The run has ended; the client learns its outcome from failed().
    }
    return result;
}

// Chains the stages: save, connect, transfer, restore. The stages set failed_ and show their texts
// themselves, so a false from one needs no handling here; LoadCore only returns a code, so its
// failure is recorded in this method.
bool CCalibrateWend45::Send() {
    try {
        if (SaveModuleData() && ConnectModule()) {
            if (LoadCore() != kCalibrationOk) {
                failed_ = true;
                ReportProgress(ResourceText(kTextTransferFailed), 0);
            } else {
                // Set before the restore, so the report can say that the calibration was loaded
                // even when restoring fails afterwards.
                calibrationLoaded_ = true;
                // The final dialog appears only when the restore succeeded or had nothing to do.
                if (RestoreModuleData()) ShowFinalDialog();
            }
        }
    } catch (const com::ComError& error) {
        Log(1, kSendFailed, "CCalibrateWend45::Send() ", "failed with error - ",
            error.description().ansi(), ".");
        failed_ = true;
    } catch (...) {
        Log(1, kSendFailed, "CCalibrateWend45::Send() ", "failed with unknown exception.");
        failed_ = true;
    }
    return failed_;
}

// Reads from the module what must be put back later, and records in dataPlateSaved_ and
// tokensSaveTried_ what RestoreModuleData has to do. It needs the session that Run opened.
bool CCalibrateWend45::SaveModuleData() {
    // Data is kept only when the module already has the ECM type being loaded; for a different
    // type neither the plate nor the tokens are saved or restored.
    const bool sameType = settings_->GetEcmType() == settings_->GetConnectedEcmType();
    if (!sameType) {
        dataPlateSaved_ = false;
    } else if (dataPlate_->ReadDataPlate(true, false) != 0) {
        failed_ = true;
        ReportProgress(ResourceText(kTextDataPlateNotRead), 0);
        return false;
    } else {
        dataPlateSaved_ = true;
        dataPlateRead_ = true;
    }
    // The adjustables are asked about last, and only if saving is switched on and the types agree,
    // by which time the data plate has been read.
    tokensSaveTried_ = settings_->GetSaveRestore() == kSaveRestoreOn && sameType &&
                       dataPlate_->AreAdjustablesFound();
    if (tokensSaveTried_) {
        const int32_t saved = dataPlate_->SaveTokens(false, true);
        tokensSaved_ = saved == 0;
        if (!tokensSaved_) ReportProgress(ResourceText(kTextTokensNotSaved), 0);
        // The VRAK tokens are kept whatever the adjustable parameters gave.
        SaveVRAKTokens();
        // Without the saved adjustables the download is not started, since it could not be
        // followed by a restore.
        if (!tokensSaved_) {
            failed_ = true;
            return false;
        }
    }
    const std::u16string loading = ResourceText(kTextLoadingCalibration);
    ReportProgress(loading, 5);
    // Ends the library session before ConnectModule sets up the data servers' connection;
    // RestoreModuleData opens a new one afterwards.
    communicator_->CloseTvl(false);
    ReportProgress(loading, 10);
    return true;
}

// Preparing the data servers is tried once, while the connection to the module gets three tries.
// Both failures show the same text.
bool CCalibrateWend45::ConnectModule() {
    const std::u16string loading = ResourceText(kTextLoadingCalibration);
    if (communicator_->InitializeAmbrels() != 0) {
        failed_ = true;
        ReportProgress(ResourceText(kTextServersNotReady), 0);
        return false;
    }
    ReportProgress(loading, 18);
    const bool connected = SucceedsWithinTries(
        [&] { return communicator_->ConnectDestAmbrel(settings_->IsModuleType135()); });
    if (!connected) {
        failed_ = true;
        ReportProgress(ResourceText(kTextServersNotReady), 0);
        return false;
    }
    ReportProgress(loading, 22);
    return true;
}

// Opens a new session and writes back the plate, then the adjustables and the VRAK tokens. With
// nothing saved it succeeds at once and does not reconnect.
bool CCalibrateWend45::RestoreModuleData() {
    if (!tokensSaveTried_ && !dataPlateSaved_) return true;
    Pause(kSessionPauseMs);
    if (!SucceedsWithinTries([&] { return communicator_->InitializeTvl(false, true); })) {
        failed_ = true;
        return false;
    }
    if (dataPlateSaved_) {
        // The serial numbers of this job go back with the plate.
        dataPlate_->SetSerialNumberTexts(settings_->GetSoftwareSerialNumber(),
                                         settings_->GetToolSerialNumber());
        // A plate that cannot be restored ends the stage here, before the adjustables and tokens
        // are attempted.
        if (dataPlate_->RestoreDataPlate(true, false) != 0) {
            failed_ = true;
            return false;
        }
        dataPlateRestored_ = true;
    }
    if (!tokensSaveTried_) {
        // Nothing was saved, so nothing is outstanding; the report leaves this line out in that
        // case.
        adjustablesRestored_ = true;
    } else {
        // A failure here is only recorded: the VRAK tokens are still restored and the session is
        // still closed, and the return value reports it at the end.
        adjustablesRestored_ = dataPlate_->RestoreAdjustables(false) == 0;
        if (!adjustablesRestored_) failed_ = true;
        RestoreVRAKTokens();
    }
    communicator_->CloseTvl(true);
    return !failed_;
}

// Builds one line for each result from the flags the stages left behind, so it works after a stop
// at any stage.
void CCalibrateWend45::ShowWend45Report() {
    std::u16string report;
    const auto line = [&](uint32_t label, bool done) {
        report += u'\n';
        report += ResourceText(label) + u' ' + ResourceText(done ? kTextReportDone : kTextReportNotDone);
    };
    // The two token lines make sense only if saving was attempted; otherwise the report has just
    // the line on the loaded calibration.
    const bool saved = !noApplication_ && tokensSaveTried_;
    if (saved) line(kTextLabelTokensSaved, tokensSaved_);
    line(kTextLabelCalibrationLoaded, calibrationLoaded_);
    if (saved) line(kTextLabelAdjustablesRestored, adjustablesRestored_);
    ShowNotice(report, kTextRestoreReportCaption);
}

}  // namespace download
