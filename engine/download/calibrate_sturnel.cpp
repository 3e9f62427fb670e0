// CCalibrateSturnel's run, its engine download and its two controller steps; see
// calibrate_sturnel.h.
#include "calibrate_sturnel.h"

#include <memory>
#include <optional>

#include "base/text.h"
#include "block_table.h"
#include "calibrate_ecm_texts.h"
#include "calibrate_gcm.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/calibration_settings.h"
#include "win/debug_output.h"
#include "win/install_root.h"

namespace download {
namespace {

// Runs one job over two controllers that share one settings object: the engine's calibration and,
// around it, the gas-engine controller's. Run checks the settings, connects and hands over to
// Send, which wraps SendSteps; there the stages are gated by failed_, so that flag steers the job
// more than the return codes do. GetHdrRecs has to come before GenReadCalFile, which cuts the
// image by blockTable_, and both before LoadCore. The two controller steps borrow the link
// settings, so each disconnects before changing them. Report turns the flags gathered on the way
// into the closing text.
constexpr uint32_t kSturnelAuditTrailValue = 7;
constexpr int32_t kSturnelJ1708InstructionProtocol = 0;
constexpr uint32_t kSturnelSettlePauseMs = 500;
constexpr uint32_t kSturnelRestartPauseMs = 1000;
constexpr int32_t kLabelTries = 15;

void sturnelDebug(const std::string& text) {
    win::outputDebugString(text + "\n");
}

}  // namespace

CCalibrateSturnel::CCalibrateSturnel(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback, kSturnelJ1708InstructionProtocol) {
    auditTrailValue_ = kSturnelAuditTrailValue;
}

std::u16string CCalibrateSturnel::GetEcmName() {
    return u"VARROW";
}

int32_t CCalibrateSturnel::GetID() {
    const int32_t result = CheckEcmIdentifier({"NG"}, ModuleLengthWidth::Unchanged);
    // Cleared only once the identifier is accepted; a refused controller leaves the width as it
    // was, and the job then stops before modules are written.
    if (result == kCalibrationOk) wideModuleLength_ = false;
    return result;
}

int32_t CCalibrateSturnel::Run() {
    failed_ = false;
    int32_t result = kCalibrationOk;
    try {
        settings_->SetFamilyOption2(0);
        const std::u16string connecting = ResourceText(kTextConnecting);
        ReportProgress(connecting, 10);
        result = CheckSettings();
        if (result != kCalibrationOk) {
            ReportProgress(ResourceText(kTextSettingsRefused), 0);
            failed_ = true;
        } else {
            ReportProgress(connecting, 50);
            result = communicator_->Connect();
        }
        // The speed check's code is dropped here: when the connection stands but the check
        // refuses, Run returns 0 while failed_ is true. The short circuit also keeps the check off
        // a link that did not connect.
        const bool standing = result == kCalibrationOk && CheckSpeedAndRpm() == kCalibrationOk;
        if (!standing) {
            ReportProgress(ResourceText(kTextCalibrationFailed), 0);
            failed_ = true;
        } else if (Send()) {
            ReportProgress(ResourceText(kTextCalibrationFailed), 0);
        } else {
            ReportProgress(ResourceText(kTextCalibrated), 100);
        }
    } catch (...) {
        failed_ = true;
    }
    // Reached after every outcome, a refused setting or a caught exception included. The separate
    // try keeps a failing notice from escaping Run or altering failed_.
    try {
        ShowNotice(Report(), kTextRestoreReportCaption);
    } catch (...) {
        // The run has ended; the client learns its outcome from failed().
    }
    return result;
}

// A step that did not apply has its line left out, while one that applied and failed reads as not
// done. A controller without a program gives two lines, the controller's and the engine's
// calibration; one with a program, the same ECM type and a tried token save gives all six.
std::u16string CCalibrateSturnel::Report() const {
    std::u16string report;
    const auto line = [&](uint32_t label, bool done) {
        report += u'\n' + ResourceText(label) + u' ' +
                  ResourceText(done ? kTextReportDone : kTextReportNotDone);
    };
    if (!noApplication_) {
        line(kTextLabelDataPlateRead, dataPlateRead_);
        if (tokensSaveTried_) line(kTextLabelTokensSaved, tokensSaved_);
    }
    line(kTextLabelGcmCalibrated, gcmCalibrated_);
    line(kTextLabelCalibrationLoaded, calibrationLoaded_);
    if (!noApplication_) {
        if (settings_->GetEcmType() == settings_->GetConnectedEcmType() && tokensSaveTried_)
            line(kTextLabelAdjustablesRestored, adjustablesRestored_);
        line(kTextLabelDataPlateRestored, dataPlateRestored_);
    }
    return report;
}

bool CCalibrateSturnel::Send() {
    try {
        SendSteps();
    } catch (...) {
        // An exception from a step becomes an ordinary failure, so Run still shows its failure
        // text and the report.
        failed_ = true;
    }
    return failed_;
}

void CCalibrateSturnel::SendSteps() {
    ecmIdWord_ = ReadEcmState();
    // Without a program there is no data plate to read. noApplication_ then also rules out the
    // token save, the restore of the adjustables and the report lines that depend on them.
    if (ecmIdWord_ == 0)
        noApplication_ = true;
    else
        dataPlateRead_ = dataPlate_->ReadDataPlate(false, false) == 0;
    const uint16_t ecmType = settings_->GetEcmType();
    const bool sameType = ecmType == settings_->GetConnectedEcmType();
    if (!failed_) {
        if (settings_->GetSaveRestore() == kSaveRestoreOn && !noApplication_ && sameType) {
            tokensSaved_ = dataPlate_->SaveTokens(false, false) == 0;
            tokensSaveTried_ = true;
        } else {
            // Set although nothing was saved: tokensSaveTried_ tells a real save from a skipped
            // one, and Report and RestoreSteps test that flag instead.
            tokensSaved_ = true;
        }
    }
    // Starts at a value that is not kCalibrationOk, so a check that never ran cannot pass the
    // comparison before the controller calibration.
    int32_t verified = -1;
    if (!failed_) {
        verified = VerifyCorrectEcm();
        Log(1, verified, "VerifyCorrectEcm():");
    }
    if (!failed_) headerRecords_ = GetHdrRecs(std::u16string());
    if (!failed_) GenReadCalFile();
    // The controller's calibration never stops the engine's.
    if (!failed_ && verified == kCalibrationOk) gcmCalibrated_ = RunGcmCalibration() == 0;
    int32_t loaded = -1;
    if (!failed_) {
        loaded = LoadCore();
        if (!failed_) calibrationLoaded_ = true;
    }
    // Stands outside the failed_ tests so that the calibration data is released after a failed
    // load too.
    FreeCalibrationData();
    // The labels follow only a completed engine load. If they fail, calibrationLoaded_ stays true,
    // so the report can show the engine's calibration as loaded in a job that failed.
    if (!failed_ && loaded == kCalibrationOk && DownloadGcmLabels() != 0) failed_ = true;
    if (!failed_) {
        communicator_->Disconnect();
        Pause(kSturnelRestartPauseMs);
        WaitForEcmReady();
    }
    dataPlate_->SetSerialNumberTexts(settings_->GetSoftwareSerialNumber(),
                                     settings_->GetToolSerialNumber());
    if (!failed_) RestoreSteps();
}

void CCalibrateSturnel::RestoreSteps() {
    // SendSteps tries the token save only when the setting is kSaveRestoreOn, so a setting that is
    // neither on nor off passes the first test here but is stopped by tokensSaveTried_.
    if (settings_->GetSaveRestore() != kSaveRestoreOff && !noApplication_ && tokensSaveTried_ &&
        settings_->GetEcmType() == settings_->GetConnectedEcmType())
        adjustablesRestored_ = dataPlate_->RestoreAdjustables(false) == 0;
    // Called for a controller that held no program as well. Like the other return codes in this
    // method, its result goes into a flag and does not set failed_, because the calibration is
    // already in place.
    dataPlateRestored_ = dataPlate_->RestoreDataPlate(false, false) == 0;
    // This family always records its download.
    if (WriteAuditTrail() != 0)
        ShowNotice(ResourceText(kTextAuditTrailFailed), kTextCalibrationCaption);
    else
        auditTrailWritten_ = true;
    ShowFinalDialog();
}

int32_t CCalibrateSturnel::VerifyCorrectEcm() {
    const std::u16string text = ResourceText(kTextCheckingEcmType);
    ReportProgress(text, 30);
    // Sent whatever the module's program state.
    int32_t result = communicator_->Command(kCommandCheckIdentity);
    if (result == kCalibrationOk) {
        ReportProgress(text, 60);
        result = GetID();
    }
    // SendSteps looks at failed_ before the header records are read, so this line, not the return
    // code, stops the job for a wrong or silent engine.
    if (result != kCalibrationOk) failed_ = true;
    return result;
}

std::vector<std::string> CCalibrateSturnel::GetHdrRecs(const std::u16string& /*ignored*/) {
    return CCalibrateHdd::GetHdrRecs(settings_->GetCalibrationFileName(0));
}

int32_t CCalibrateSturnel::GenReadCalFile() {
    const std::u16string text = ResourceText(kTextReadingCalibrationFile);
    const auto progress = [&](int32_t percentage) { ReportProgress(text, percentage); };
    const std::u16string name = settings_->GetCalibrationFileName(0);
    // Preset for the case that matches neither branch below: an empty block table, or one that
    // does not decode. A missing table therefore takes precedence over a missing file name.
    int32_t result = kHeaderRecordsInvalid;
    std::optional<BlockTable> table;
    if (!blockTable_.empty()) table = DecodeBlockTable(blockTable_, settings_->GetEcmType());
    if (table && name.empty()) {
        result = kCalFileUnreadable;
    } else if (table) {
        CalibrationFileLayout layout;
        layout.cutAtTableEnds = true;
        layout.continueFullTableBlocks = true;
        layout.endAtMalformedRecord = true;
        // Each end is the first address past its module: a start of 0x1000 with a length of 0x200
        // gives 0x1200.
        for (size_t i = 0; i < table->starts.size(); ++i)
            layout.tableEnds.push_back(table->starts[i] + table->lengths[i]);
        result = ReadCalibrationFile(win::toNativePath(name), layout, blocks_,
                                     progress);
    }
    if (result != kCalibrationOk) {
        failed_ = true;
        // Swapping with a temporary gives the memory back, which clear() need not do, and discards
        // blocks read before the failure. The count taken next is then 0.
        std::vector<CalibrationBlock>().swap(blocks_);
    }
    blockCount_ = uint16_t(blocks_.size());
    Log(1, result, "GenReadCalFile(): %d blocks", blockCount_);
    return result;
}

int32_t CCalibrateSturnel::LoadCore() {
    // The steps sit in a lambda so that each can return its code at once, while the one exit after
    // it still sets failed_ and logs the result.
    int32_t result = [&]() -> int32_t {
        ReportProgress(ResourceText(kTextLoadingCalibration), 20);
        nativeIdOrder_ = false;
        if (int32_t code = ReadEcmVariant()) return code;
        const std::u16string loading = ResourceText(kTextLoadingCalibration);
        // Records are processed only when the connected controller already has the type being
        // loaded; a change of type or an empty list goes straight on to the status check.
        if (!headerRecords_.empty() &&
            settings_->GetEcmType() == settings_->GetConnectedEcmType()) {
            ReportProgress(loading, 30);
            if (int32_t code = ProcessAllHdrRecs()) return code;
        }
        ReportProgress(loading, 40);
        if (int32_t code = CheckEcmStatus()) return code;
        ReportProgress(loading, 50);
        int32_t code = kCalibrationOk;
        // Variants 1 and 0 get the same key and differ only in whether it is written at 50 or at
        // 60 percent. The tests exclude each other, so the second write cannot hide a failure of
        // the first. For another variant no key is written and the load goes on.
        if (ecmVariant_ == 1) code = WriteDownloadKey(kEcmIdBootA, false);
        ReportProgress(loading, 60);
        if (ecmVariant_ == 0) code = WriteDownloadKey(kEcmIdBootA, false);
        if (code != kCalibrationOk) return code;
        ReportProgress(loading, 70);
        // The first failure is dropped and the command sent once more; only a second failure ends
        // the load, with the second code.
        if (communicator_->Command(kCommandEnterDownload) != kCalibrationOk)
            if (int32_t again = communicator_->Command(kCommandEnterDownload)) return again;
        // Ten steps, 71 to 80, of 500 ms each: about five seconds for the controller to settle
        // before the first module is sent.
        for (int32_t percentage = 71; percentage <= 80; ++percentage) {
            ReportProgress(loading, percentage);
            Pause(kSturnelSettlePauseMs);
        }
        ReportProgress(loading, 100);
        ReportProgress(ResourceText(kTextProgramming), 0);
        if (int32_t written = WriteModules(blocks_, blockTable_)) return written;
        // Written only after WriteModules has returned 0, so a load that breaks off among the
        // modules never receives this key.
        if (int32_t key = WriteDownloadKey(kEcmIdBootB, false)) return key;
        // Two attempts at most, each failure logged; code keeps the last answer, so a success on
        // the second attempt counts as success.
        for (int32_t attempt = 0; attempt < 2; ++attempt) {
            code = communicator_->Command(kCommandRunProgram);
            if (code == kCalibrationOk) break;
            Log(1, code, "CCalibrateSturnel::LoadCore(): RUN_FROM_PGM DovrelError %d", code);
        }
        if (code != kCalibrationOk) return code;
        const std::u16string programming = ResourceText(kTextProgramming);
        ReportProgress(programming, 90);
        ReportProgress(programming, 100);
        return kCalibrationOk;
    }();
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "CCalibrateSturnel::LoadCore():");
    return result;
}

void CCalibrateSturnel::SetControllerLink() {
    settings_->SetFamilyOption2(kGcmInstructionProtocol);
    settings_->SetOpenOption1(0);
}

int32_t CCalibrateSturnel::RunGcmCalibration() {
    communicator_->Disconnect();
    // The options live in the settings object that the engine's steps use too, so they are kept
    // here and put back once the controller's run is over.
    const int32_t option2 = settings_->GetFamilyOption2();
    const int32_t openOption1 = settings_->GetOpenOption1();
    SetControllerLink();
    int32_t result = 0;
    {
        // The inner scope destroys the controller object before the link is closed and the
        // engine's options return.
        CCalibrateGCM controller(settings_, feedback_);
        controller.SetFileIndex(1);
        result = controller.Run();
    }
    communicator_->Disconnect();
    settings_->SetFamilyOption2(option2);
    settings_->SetOpenOption1(openOption1);
    return result;
}

int32_t CCalibrateSturnel::DownloadGcmLabels() {
    communicator_->Disconnect();
    SetControllerLink();
    CCalibrateGCM controller(settings_, feedback_);
    controller.SetFileIndex(1);
    int32_t result = controller.ConnectGcm();
    // Without a connection, neither the reset nor the label file is attempted.
    if (result != 0) return result;
    controller.ResetGcm();
    result = controller.LoadLabelFile();
    sturnelDebug("Done LoadLabelData");
    if (result == 0) {
        // Up to 15 tries, with the last code kept. If all of them fail, result stays nonzero, so
        // the label data and the final reset are skipped and that code is returned.
        for (int32_t attempt = 0; attempt < kLabelTries; ++attempt) {
            sturnelDebug("Download Label Container. Try=" + std::to_string(attempt));
            result = controller.DownloadLabels(kGcmLabelContainers);
            if (result == 0) break;
        }
        sturnelDebug("Done Downloading Label names");
    }
    if (result == 0) {
        for (int32_t attempt = 0; attempt < kLabelTries; ++attempt) {
            sturnelDebug("Download Label Data. Try=" + std::to_string(attempt));
            result = controller.DownloadLabels(kGcmLabelData);
            if (result == 0) break;
        }
        sturnelDebug("Done Downloading Label data");
    }
    // The closing reset is sent only when both the containers and the data went in.
    if (result == 0) {
        controller.ResetGcm();
        sturnelDebug("Done reset");
    }
    return result;
}

}  // namespace download
