// CCalibrateEcm: the classic calibration sequence, Run and Send, and the restore report that
// ends it.
//
// Every step of Send runs only while the calibration has not failed, except freeing the
// calibration data and handing the serial numbers to the data plate. The saves and restores
// record their outcome for the report and never fail the calibration themselves.
#include "calibrate_ecm.h"
#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/calibration_settings.h"
#include "restore_report.h"

namespace download {
namespace {

// The module restarts after the transfer: the session is closed and given this long first.
constexpr uint32_t kEcmRestartPauseMs = 5500;

}  // namespace

int32_t CCalibrateEcm::Run() {
    failed_ = false;
    int32_t result = kCalibrationOk;
    bool sendEnded = false;
    try {
        RunSteps(result, sendEnded);
    } catch (...) {
        // Before Send has ended the module has not been calibrated.
        if (!sendEnded) failed_ = true;
    }
    try {
        ShowRestoreReport();
    } catch (...) {
        // The run has ended; the client learns its outcome from failed().
    }
    return result;
}

void CCalibrateEcm::RunSteps(int32_t& result, bool& sendEnded) {
    const std::u16string connecting = ResourceText(kTextConnecting);
    ReportProgress(connecting, 10);
    result = CheckSettings();
    if (result != kCalibrationOk) {
        failed_ = true;
        ReportProgress(ResourceText(kTextSettingsRefused), 0);
        return;
    }
    ReportProgress(connecting, 50);
    result = communicator_->Connect();
    if (result != kCalibrationOk) {
        failed_ = true;
        ReportProgress(ResourceText(kTextNotConnected), 0);
        return;
    }
    result = CheckSpeedAndRpm();
    if (result != kCalibrationOk) return;
    Send();
    sendEnded = true;
    if (failed_)
        ReportProgress(ResourceText(kTextCalibrationFailed), 0);
    else
        ReportProgress(ResourceText(kTextCalibrated), 100);
}

bool CCalibrateEcm::Send() {
    try {
        SaveModuleData();
        LoadCalibration();
        RestoreModuleData();
        FinishCalibration();
    } catch (...) {
        failed_ = true;
    }
    return failed_;
}

void CCalibrateEcm::SaveModuleData() {
    if (failed_) return;
    const uint16_t ecmType = settings_->GetEcmType();
    ecmIdWord_ = ReadEcmState();
    if (failed_) return;
    if (ecmIdWord_ == 0) {
        noApplication_ = true;
    } else {
        if (ecmType == kEcmTypeWithoutDataPlate)
            dataPlateRead_ = true;
        else
            dataPlateRead_ = dataPlate_->ReadDataPlate(false, false) == 0;
        dataPlate_->SaveMandatorySaveRestoreTokens();
    }
    if (failed_) return;
    if (settings_->GetSaveRestore() != kSaveRestoreOn) {
        tokensSaved_ = true;  // nothing to save
    } else if (!noApplication_) {
        // Another module type's parameters would not fit the calibration.
        if (ecmType != settings_->GetConnectedEcmType() || ecmType == kEcmTypeWithoutDataPlate) {
            tokensSaved_ = true;
        } else {
            tokensSaved_ = dataPlate_->SaveTokens(false, false) == 0;
            tokensSaveTried_ = true;
        }
    }
    if (failed_) return;
    const int32_t blockingTable = settings_->GetTrovamBlockingTable();
    if (blockingTable == kSaveRestoreOn && !noApplication_) {
        blockingTableSaveTried_ = true;
        blockingTableSaved_ = dataPlate_->SaveTROVAMBlockingTable() == 0;
    } else if (blockingTable == kSaveRestoreOff) {
        dataPlate_->ClearBlockingTableRestore();
    }
}

void CCalibrateEcm::LoadCalibration() {
    if (!failed_) Log(1, VerifyCorrectEcm(), "VerifyCorrectEcm():");
    if (!failed_) headerRecords_ = GetHdrRecs(settings_->GetCalibrationFileList());
    if (!failed_) GenReadCalFile();
    // A load that did not get through leaves nothing to restore into.
    if (!failed_ && LoadCore() != kCalibrationOk) failed_ = true;
    if (!failed_) {
        calibrationLoaded_ = true;
        if (!noKeyDialog_) ShowNotice(ResourceText(kTextKeySwitchOn), kTextKeySwitchCaption);
    }
    FreeCalibrationData();
    if (failed_) return;
    // The module restarts with the new calibration; the session opens again to wait for it.
    communicator_->Disconnect();
    Pause(kEcmRestartPauseMs);
    WaitForEcmReady();
}

void CCalibrateEcm::RestoreModuleData() {
    dataPlate_->SetSerialNumberTexts(settings_->GetSoftwareSerialNumber(),
                                     settings_->GetToolSerialNumber());
    if (failed_) return;
    const uint16_t ecmType = settings_->GetEcmType();
    if (ecmType != kEcmTypeWithoutDataPlate)
        dataPlateRestored_ = dataPlate_->RestoreDataPlate(false, false) == 0;
    dataPlate_->RestoreMandatorySaveRestoreTokens();
    if (failed_) return;
    if (settings_->GetSaveRestore() != kSaveRestoreOff && !noApplication_ && tokensSaveTried_ &&
        ecmType == settings_->GetConnectedEcmType() && ecmType != kEcmTypeWithoutDataPlate) {
        // A module without adjustable parameters has nothing to put back.
        adjustablesRestored_ =
            !dataPlate_->AreAdjustablesFound() || dataPlate_->RestoreAdjustables(false) == 0;
    }
    if (settings_->GetTrovamBlockingTable() != kSaveRestoreOff && !noApplication_ &&
        blockingTableSaved_)
        blockingTableRestored_ = dataPlate_->RestoreTROVAMBlockingTable() == 0;
}

void CCalibrateEcm::FinishCalibration() {
    if (failed_) return;
    if (!settings_->GetWriteAuditTrail())
        auditTrailWritten_ = true;
    else if (WriteAuditTrail() != 0)
        ShowNotice(ResourceText(kTextAuditTrailFailed), kTextCalibrationCaption);
    else
        auditTrailWritten_ = true;
    if (!failed_) ShowFinalDialog();
}

void CCalibrateEcm::ShowRestoreReport() {
    RestoreOutcome outcome;
    outcome.noApplication = noApplication_;
    outcome.dataPlateRead = dataPlateRead_;
    outcome.tokensSaveTried = tokensSaveTried_;
    outcome.tokensSaved = tokensSaved_;
    outcome.blockingTableSaveTried = blockingTableSaveTried_;
    outcome.blockingTableSaved = blockingTableSaved_;
    outcome.calibrationLoaded = calibrationLoaded_;
    outcome.adjustablesRestored = adjustablesRestored_;
    outcome.blockingTableRestored = blockingTableRestored_;
    outcome.dataPlateRestored = dataPlateRestored_;
    ShowNotice(BuildRestoreReport(outcome, settings_->GetEcmType(),
                                  settings_->GetConnectedEcmType(), &CCalibrateEcm::ResourceText),
               kTextRestoreReportCaption);
}

}  // namespace download
