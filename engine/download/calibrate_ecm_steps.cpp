// CCalibrateEcm: the checks before a classic calibration and its closing dialog.
#include <array>

#include "calibrate_ecm.h"
#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "download/text_helpers.h"

namespace download {
namespace {

constexpr uint32_t kVehicleSpeedToken = 101000;
constexpr uint32_t kEngineSpeedToken = 102000;
// The tokens are read as text of up to 8 characters.
constexpr size_t kStandstillTokenLength = 8;

}  // namespace

int32_t CCalibrateEcm::CheckSettings() {
    const int32_t code = settings_->Validate();
    Log(1, code, "CheckSettings():");
    return code;
}

int32_t CCalibrateEcm::CheckSpeedAndRpm() {
    // A token the module does not give reads as empty text, which counts as 0: modules
    // without the speed tokens can still be calibrated.
    const auto readsZero = [&](uint32_t token) {
        std::array<char, kStandstillTokenLength + 1> text{};
        communicator_->ReadToken(token, text.data(), text.size());
        return AnsiToLong(text.data()) == 0;
    };
    const bool vehicleStill = readsZero(kVehicleSpeedToken);
    const bool engineStill = readsZero(kEngineSpeedToken);
    if (vehicleStill && engineStill) return failed_ ? kVehicleMoving : kCalibrationOk;
    Log(1, kVehicleMoving, "CheckSpeedAndRpm():");
    failed_ = true;
    return kVehicleMoving;
}

void CCalibrateEcm::ShowFinalDialog() {
    ShowNotice(ResourceText(kTextCalibrationEnded), kTextCalibrationCaption);
}

}  // namespace download
