// CCalibrateHdd: construction, the identifier check and the module check (see calibrate_hdd.h).
#include "calibrate_hdd.h"

#include <algorithm>
#include <array>

#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "hdd_ecm_types.h"

namespace download {
namespace {

// Prepares the link settings for a heavy-duty download when the object is built, and later
// confirms that the connected module is an accepted one. The constructor picks the write size from
// the data link protocol, so the settings must hold that protocol before construction.
// VerifyCorrectEcm sends the identity command where one is due and then calls the virtual GetID,
// which leaves the comparison to CheckEcmIdentifier. That check also sets wideModuleLength_, which
// the module writer uses later to lay out its length header, so it has to run before the modules
// are written.
constexpr uint32_t kHddAuditTrailValue = 30;
constexpr int32_t kHddJ1708InstructionProtocol = 2;
// The largest memory write the data link sends at once, by link.
constexpr int32_t kHddJ1708WriteSize = 240;
constexpr int32_t kHddWriteSize = 1700;
constexpr int32_t kHddWriteMode = 1;
constexpr uint16_t kEcmIdentifierParameter = 2;
constexpr size_t kEcmIdentifierLength = 2;
constexpr uint32_t kGasEngineCheckPauseMs = 500;

}  // namespace

CCalibrateHdd::CCalibrateHdd(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback, kHddJ1708InstructionProtocol) {}

CCalibrateHdd::CCalibrateHdd(CCalibrationSettings* settings, CUIFeedback* feedback,
                             int32_t j1708InstructionProtocol)
    : CCalibrateEcm(settings, feedback) {
    auditTrailValue_ = kHddAuditTrailValue;
    noKeyDialog_ = true;
    dialogPending_ = false;
    if (settings->GetDataLinkProtocol() == kProtocolJ1708) {
        settings->SetFamilyOption2(j1708InstructionProtocol);
        settings->SetFamilyOption1(kHddJ1708WriteSize);
    } else {
        settings->SetFamilyOption1(kHddWriteSize);
    }
    settings->SetWriteMode(kHddWriteMode);
}

void CCalibrateHdd::SetCalibrationData(std::vector<std::string> records, std::vector<uint8_t> table,
                                       std::vector<CalibrationBlock> blocks) {
    headerRecords_ = std::move(records);
    blockTable_ = std::move(table);
    blocks_ = std::move(blocks);
    // The size comes from the member because the parameter has already been moved from. The count
    // is held in 16 bits, which is enough for 65535 blocks.
    blockCount_ = uint16_t(blocks_.size());
}

int32_t CCalibrateHdd::GetID() {
    return CheckEcmIdentifier({"TR"}, ModuleLengthWidth::Wide);
}

int32_t CCalibrateHdd::CheckEcmIdentifier(std::initializer_list<std::string_view> accepted,
                                          ModuleLengthWidth width, bool quiet) {
    std::array<uint8_t, kEcmIdentifierLength> id{};
    const std::optional<EcmParameter> read = ReadEcmParameter(kEcmIdentifierParameter, id);
    if (!quiet) ReportProgress(ResourceText(kTextCheckingEcmType), 100);
    int32_t result = kEcmNotAnswering;
    ecmIdentifier_.clear();
    if (read) {
        // The copy is capped at the buffer's two bytes, whatever size the parameter reports. The
        // identifier is kept even when it is not accepted, so ecmIdentifier() can show what the
        // module answered.
        ecmIdentifier_.assign(id.begin(),
                              id.begin() + std::min<size_t>(read->size, kEcmIdentifierLength));
        const bool known =
            std::find(accepted.begin(), accepted.end(), ecmIdentifier_) != accepted.end();
        result = known ? kCalibrationOk : kEcmNotConfirmed;
    }
    if (result != kCalibrationOk) failed_ = true;
    // The width is applied even after a mismatch or a failed read; only Unchanged keeps the
    // earlier value.
    if (width != ModuleLengthWidth::Unchanged) wideModuleLength_ = width == ModuleLengthWidth::Wide;
    Log(1, result, "GetID():");
    return result;
}

int32_t CCalibrateHdd::VerifyCorrectEcm() {
    const std::u16string text = ResourceText(kTextCheckingEcmType);
    ReportProgress(text, 30);
    const uint16_t ecmType = settings_->GetEcmType();
    // ecmIdWord still holds what ReadEcmState found: 1 for a module with a program.
    if (ecmIdWord_ != 0 || hdd::ownEraseEcmType(ecmType)) {
        if (hdd::gasEngineEcmType(ecmType)) Pause(kGasEngineCheckPauseMs);
        // A nonzero answer ends the check before GetID runs, so ecmIdentifier_ and
        // wideModuleLength_ keep their earlier values.
        if (const int32_t answer = communicator_->Command(kCommandCheckIdentity)) {
            failed_ = true;
            Log(1, answer, "VerifyCorrectEcm()");
            return answer;
        }
    }
    ReportProgress(text, 60);
    const int32_t result = GetID();
    // Covers an override of GetID that returns an error without setting failed_ itself.
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "VerifyCorrectEcm()");
    return result;
}

}  // namespace download
