// CCalibrateHobsel: construction, the controller checks and the header records; see
// calibrate_hobsel.h.
#include "calibrate_hobsel.h"

#include "calibration_result_code.h"
#include "communicator.h"
#include "header_record_file.h"

namespace download {

// Supplies the two-processor controller's own checks to the heavy-duty load: the identity command,
// the accepted identifiers and where the header records begin. VerifyCorrectEcm relies on
// ecmIdWord_ having been set earlier in the run, and reports a failure both in its return code and
// by setting failed_. The constructor fixes wideModuleLength_ at true, and GetID asks for the
// width to stay unchanged.
CCalibrateHobsel::CCalibrateHobsel(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback) {
    wideModuleLength_ = true;
}

int32_t CCalibrateHobsel::GetID() {
    const int32_t result =
        CheckEcmIdentifier({"TQ", "QT"}, ModuleLengthWidth::Unchanged, /*quiet=*/true);
    Log(1, result, "CCalibrateHobsel::GetID():");
    return result;
}

std::u16string CCalibrateHobsel::GetEcmName() {
    return u"PARVANE";
}

int32_t CCalibrateHobsel::VerifyCorrectEcm() {
    const std::u16string text = ResourceText(kTextCheckingEcmType);
    ReportProgress(text, 30);
    // ecmIdWord still holds what ReadEcmState found: 1 for a controller with a program.
    if (ecmIdWord_ != 0) {
        if (const int32_t answer = communicator_->Command(kCommandCheckIdentity)) {
            failed_ = true;
            Log(1, answer, "CCalibrateHobsel::VerifyCorrectEcm()");
            return answer;
        }
    }
    ReportProgress(text, 60);
    const int32_t result = GetID();
    if (result != kCalibrationOk) failed_ = true;
    ReportProgress(text, 100);
    Log(1, result, "CCalibrateHobsel::VerifyCorrectEcm()");
    return result;
}

std::vector<std::string> CCalibrateHobsel::GetHdrRecs(const std::u16string& fileName) {
    std::vector<std::string> records =
        ReadHdrRecs(fileName, HeaderRecordTable::Convert, HeaderRecordStart::FirstLine);
    // The logged code is derived from failed_, not from the records, so a failure set before this
    // call is logged here as well.
    Log(1, failed_ ? kHeaderRecordsInvalid : kCalibrationOk, "CCalibrateHobsel::GetHdrRecs()");
    return records;
}

}  // namespace download
