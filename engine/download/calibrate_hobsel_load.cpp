// CCalibrateHobsel::LoadCore and LoadModule: the controller's variant and header records once,
// then for each processor (1, then 0) the status check (20 and 40 %), the download key 0x1D0A
// (50 % for a valid program, 60 % from start-up), the download mode (command 67, 70 %), ten
// seconds for the processor (71 to 80 %), the erase (command 83, 100 %), the modules, the key
// 0x2B16 and the new program (command 105, tried twice).
//
// Both processors are keyed from the word read before processor 1 was touched: processor 0
// starts out in the state processor 1 was in.
#include "block_table.h"
#include "calibrate_ecm_texts.h"
#include "calibrate_hobsel.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "hdd_ecm_types.h"

namespace download {

void CCalibrateHobsel::SelectProcessor(uint8_t address) {
    communicator_->SetDeviceAddress(address);
    communicator_->SetJ1708Address(address);
    // A processor that does not open shows in the first request to it.
    communicator_->OpenDeviceAt(address);
}

int32_t CCalibrateHobsel::WriteModules(const std::vector<CalibrationBlock>& blocks,
                                       std::span<const uint8_t> table) {
    ModuleWriteForm form;
    form.headerParameter = hdd::kModuleHeaderParameter;
    form.statusText = moduleAddress_ == 1 ? kTextWritingProcessor1 : kTextWritingProcessor0;
    ReportProgress(ResourceText(form.statusText), 0);
    const std::optional<BlockTable> modules = DecodeBlockTable(table, settings_->GetEcmType());
    if (!modules) {
        failed_ = true;
        return kHeaderRecordsInvalid;
    }
    return WriteModuleTable(blocks, *modules, form);
}

int32_t CCalibrateHobsel::EnterDownload() {
    const std::u16string text =
        ResourceText(moduleAddress_ == 1 ? kTextLoadingProcessor1 : kTextLoadingProcessor0);
    ReportProgress(text, 20);
    ReportProgress(text, 40);
    if (const int32_t result = CheckEcmStatus()) return result;
    ReportProgress(text, 50);
    int32_t result = kCalibrationOk;
    if (ecmIdWord_ == kEcmIdGood) result = WriteDownloadKey(kEcmIdBootA, false);
    ReportProgress(text, 60);
    if (result == kCalibrationOk && ecmIdWord_ == kEcmIdErased)
        result = WriteDownloadKey(kEcmIdBootA, false);
    if (result != kCalibrationOk) return result;
    ReportProgress(text, 70);
    if ((result = communicator_->Command(kCommandEnterDownload))) return result;
    for (int32_t percentage = 71; percentage <= 80; ++percentage) {
        ReportProgress(text, percentage);
        Pause(kSettlePauseMs);
    }
    result = communicator_->Command(kCommandEraseCalibration);
    ReportProgress(text, 100);
    return result;
}

int32_t CCalibrateHobsel::StartProgram() {
    if (const int32_t result = WriteDownloadKey(kEcmIdBootB, false)) return result;
    int32_t result = communicator_->Command(kCommandRunProgram);
    if (result != kCalibrationOk) {
        Log(1, result,
            "CCalibrateHobsel::LoadModule(int iModuleAddress): RUN_FROM_PGM DovrelError %d",
            result);
        result = communicator_->Command(kCommandRunProgram);
        if (result != kCalibrationOk)
            Log(1, result,
                "CCalibrateHobsel::LoadModule(int iModuleAddress): RUN_FROM_PGM DovrelError %d",
                result);
    }
    return result;
}

int32_t CCalibrateHobsel::LoadModule(int iModuleAddress) {
    moduleAddress_ = iModuleAddress;
    int32_t result = EnterDownload();
    if (result == kCalibrationOk) result = WriteModules(blocks_, blockTable_);
    if (result == kCalibrationOk) result = StartProgram();
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "CCalibrateHobsel::LoadModule(int iModuleAddress)");
    return result;
}

int32_t CCalibrateHobsel::LoadCore() {
    nativeIdOrder_ = false;
    int32_t result = ReadEcmVariant();
    if (result == kCalibrationOk && !headerRecords_.empty() &&
        settings_->GetEcmType() == settings_->GetConnectedEcmType())
        result = ProcessAllHdrRecs();
    for (const uint8_t address : {uint8_t(1), uint8_t(0)}) {
        if (result != kCalibrationOk) break;
        SelectProcessor(address);
        result = LoadModule(address);
    }
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "CCalibrateHobsel::LoadCore():");
    return result;
}

}  // namespace download
