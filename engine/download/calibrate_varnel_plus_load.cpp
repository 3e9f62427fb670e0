// CCalibrateVarnelPlus::LoadCore: the module's variant (20 %), the header records (30 %), the
// status check (40 %), the download key 0x1D0A (50 and 60 %, with the key-switch dialogs of the
// start-up state), the download mode (command 67, 70 %), ten seconds for the module (71 to
// 80 %), the erase (command 83), the modules, the key 0x2B16 and the new program (command 105).
// Each report up to 60 % is followed by half a second.
#include <array>

#include "calibrate_ecm_texts.h"
#include "calibrate_varnel_plus.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "hdd_ecm_types.h"

namespace download {
namespace {

constexpr uint32_t kPreparePauseMs = 500;
constexpr uint32_t kModuleSettlePauseMs = 1000;
constexpr uint32_t kKeyPauseMs = 1000;
// The state byte of a module whose word reads valid but which already runs its boot loader.
constexpr uint8_t kEcmStateInBootLoader = 0xBB;
// The data link's error for a module that refused the download mode outright.
constexpr int32_t kDownloadModeRefused = 47;
constexpr int32_t kDownloadModeFailed = 24;

}  // namespace

void CCalibrateVarnelPlus::ReportPreparing(int32_t percentage) {
    ReportProgress(ResourceText(kTextProcessingHeaderRecords), percentage);
    Pause(kPreparePauseMs);
}

int32_t CCalibrateVarnelPlus::PrepareImage() {
    ReportPreparing(20);
    nativeIdOrder_ = true;
    if (const int32_t result = ReadEcmVariant()) return result;
    if (ecmVariant_ == 1) {
        std::array<uint8_t, 2> state{};
        if (!ReadEcmParameter(hdd::kEcmStateParameter, state) ||
            state[0] == kEcmStateInBootLoader) {
            ecmIdWord_ = kEcmIdBootA;
            ecmVariant_ = 2;
            prepared_ = 0;
        }
    }
    if (headerRecords_.empty()) return kCalibrationOk;
    ReportPreparing(30);
    if (settings_->GetEcmType() != settings_->GetConnectedEcmType()) return kCalibrationOk;
    if (const int32_t result = ProcessAllHdrRecs()) return result;
    return recordFailure_;
}

void CCalibrateVarnelPlus::CycleKey(bool startUp) {
    if (!dialogPending_) return;
    const std::u16string off = ResourceText(kTextKeySwitchOff);
    ShowNotice(off, kTextKeySwitchCaption);
    dialogPending_ = false;
    if (!startUp) return;
    std::array<uint8_t, 2> state{};
    if (ReadEcmParameter(hdd::kEcmStateParameter, state)) return;
    ShowNotice(ResourceText(kTextKeySwitchOn), kTextKeySwitchCaption);
    Pause(kKeyPauseMs);
    ShowNotice(off, kTextKeySwitchCaption);
}

int32_t CCalibrateVarnelPlus::EnterDownload() {
    ReportPreparing(40);
    if (const int32_t result = CheckEcmStatus()) return result;
    ReportPreparing(50);
    int32_t result = kCalibrationOk;
    if (ecmIdWord_ == kEcmIdGood) result = WriteDownloadKey(kEcmIdBootA, true);
    if (result != kCalibrationOk) return result;
    ReportPreparing(60);
    const bool startUp = ecmIdWord_ == kEcmIdErased;
    if (startUp) result = WriteDownloadKey(kEcmIdBootA, true);
    CycleKey(startUp);
    if (result != kCalibrationOk) return result;

    const std::u16string loading = ResourceText(kTextLoadingCalibration);
    ReportProgress(loading, 70);
    Pause(kPreparePauseMs);
    if (communicator_->Command(kCommandEnterDownload) != kCalibrationOk) {
        bool again = true;
        if (settings_->GetDataLinkProtocol() == kProtocolJ1708) {
            // A module that can tell why it refused is not asked twice.
            std::array<uint8_t, 2> code{};
            if (ReadEcmParameter(hdd::kEcmErrorParameter, code)) return kEcmNotAnswering;
        } else {
            again = communicator_->GetLastStatus() != kDownloadModeRefused;
        }
        if (!again || communicator_->Command(kCommandEnterDownload) != kCalibrationOk)
            return kDownloadModeFailed;
    }
    for (int32_t percentage = 71; percentage <= 80; ++percentage) {
        ReportProgress(loading, percentage);
        Pause(kModuleSettlePauseMs);
    }
    return communicator_->Command(kCommandEraseCalibration);
}

int32_t CCalibrateVarnelPlus::ProgramModules() {
    const std::u16string text = ResourceText(kTextProgramming);
    ReportProgress(text, 0);
    Pause(kModuleSettlePauseMs);
    int32_t result = WriteModules(blocks_, blockTable_);
    if (result != kCalibrationOk) {
        if (settings_->GetDataLinkProtocol() == kProtocolJ1708)
            TraceEcmError("CCalibrateVarnelPlus::LoadCore(): EcmError(1708)=%d");
        return result;
    }
    if ((result = WriteDownloadKey(kEcmIdBootB, true))) return result;
    if ((result = communicator_->Command(kCommandRunProgram))) return result;
    ReportProgress(text, 90);
    Pause(kPreparePauseMs);
    ReportProgress(text, 100);
    return kCalibrationOk;
}

int32_t CCalibrateVarnelPlus::LoadCore() {
    int32_t result = PrepareImage();
    if (result == kCalibrationOk) result = EnterDownload();
    if (result == kCalibrationOk) result = ProgramModules();
    if (result != kCalibrationOk) {
        ReportProgress(ResourceText(kTextProgramming), 0);
        failed_ = true;
    }
    Log(1, result, "CCalibrateVarnelPlus::LoadCore()");
    return result;
}

}  // namespace download
