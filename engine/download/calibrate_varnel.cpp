// CCalibrateVarnel: construction, the module checks, the header-record file and Send; see
// calibrate_varnel.h.
#include "calibrate_varnel.h"

#include <array>

#include "base/text.h"
#include "calibrate_ecm_texts.h"
#include "calibrate_varnel_params.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/calibration_settings.h"
#include "header_record_file.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace download {
namespace {

// Works out whether a module holds a program, determines its memory layout and runs the whole
// download around the loader. Send is the spine: ReadEcmState sets ecmIdWord_, which decides
// whether VerifyCorrectEcm sends the identity command; VerifyCorrectEcm then fixes memoryEnd_ and
// the buffer registers, and GetHdrRecs fills blockTable_ before the calibration is read and
// loaded. Once failed_ is set, the later stages are skipped, apart from the release of the
// calibration data. The constructor already writes link options into the caller's settings.
constexpr uint32_t kAuditTrailVarnel = 21;
constexpr int32_t kVarnelJ1708InstructionProtocol = 1;
constexpr int32_t kVarnelJ1708WriteSize = 240;
constexpr int32_t kVarnelWriteMode = 1;
constexpr uint16_t kEcmIdentifierParameter = 2;
// The buffer registers of the modules that end program memory at 0x9FFF.
constexpr uint32_t kShortModuleBufferBase = 0x411C;
constexpr uint32_t kShortModuleBufferSize = 0x411E;

}  // namespace

// The buffer registers start with the addresses from the parameter table; VerifyCorrectEcm
// replaces them for one kind of module, so they are final only after that check.
CCalibrateVarnel::CCalibrateVarnel(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateEcm(settings, feedback),
      bufferBaseName_(FindEcmParameter(varnel::kBufferBase)->address),
      bufferSizeName_(FindEcmParameter(varnel::kBufferSize)->address) {
    auditTrailValue_ = kAuditTrailVarnel;
    noKeyDialog_ = true;
    dialogPending_ = false;
    // These options apply to J1708 alone; with another protocol the settings keep the values they
    // came with.
    if (settings->GetDataLinkProtocol() == kProtocolJ1708) {
        settings->SetFamilyOption2(kVarnelJ1708InstructionProtocol);
        settings->SetFamilyOption1(kVarnelJ1708WriteSize);
        settings->SetWriteMode(kVarnelWriteMode);
        settings->SetOpenOption1(0);
    }
    // The cast keeps the low 16 bits of the configured number, so 65537 would become 1.
    restartValue_ = uint16_t(
        win::IniFile(kMasterPasswordFile)
            .getInt(kVarnelSettingsSection, kVarnelRestartValueKey, kVarnelDefaultRestartValue));
}

// Returns kCalibrationOk whatever the read gives, and the bytes are not examined. The identifier
// that decides is read in VerifyCorrectEcm; the lasting effect here is wideModuleLength_.
int32_t CCalibrateVarnel::GetID() {
    std::array<uint8_t, 2> id{};
    ReadEcmParameter(kEcmIdentifierParameter, id);
    ReportProgress(ResourceText(kTextCheckingEcmType), 100);
    wideModuleLength_ = true;
    Log(1, kCalibrationOk, "GetID():");
    return kCalibrationOk;
}

std::u16string CCalibrateVarnel::GetEcmName() {
    return u"VARNEL";
}

// Compares each probed word with three times its index, the pattern 0, 3, 6, 9 and so on. The
// first word that differs, such as anything but 6 at k = 2, proves a program and ends the probe; a
// full match gives false. A read that does not return two bytes gives no answer at all, which the
// caller can tell from false.
std::optional<bool> CCalibrateVarnel::ProbeProgrammed() {
    for (uint32_t k = 0; k < varnel::kProbeWords; ++k) {
        std::array<uint8_t, 2> word{};
        if (communicator_->MemoryRequest(
                kReadByAddress, varnel::kProbeStart + varnel::kProbeStep * k, word.data(), 2) != 2)
            return std::nullopt;
        if (varnel::wordOf(word.data()) != 3 * k) return true;
    }
    return false;
}

uint32_t CCalibrateVarnel::ReadEcmState() {
    const std::u16string text = ResourceText(kTextCheckingEcm);
    ReportProgress(text, 20);
    std::array<uint8_t, 2> blank{};
    std::array<uint8_t, 1> range{};
    const bool blankRead = ReadEcmParameter(varnel::kBlankWord, blank).has_value();
    ReportProgress(text, 60);
    const bool rangeRead = ReadEcmParameter(varnel::kBlankRange, range).has_value();
    // Stays 0 unless every test below succeeds, so a parameter that cannot be read counts the same
    // as a module without a program.
    uint32_t valid = 0;
    if (blankRead && rangeRead && varnel::wordOf(blank.data()) == 0 &&
        range[0] < varnel::kBlankRangeLimit) {
        // An unanswered probe is taken as no program.
        const bool programmed = ProbeProgrammed().value_or(false);
        if (programmed) {
            ReportProgress(text, 75);
            std::array<uint8_t, 2> marker{};
            std::array<uint8_t, 1> status{};
            const bool markerRead = ReadEcmParameter(varnel::kDownloadMarker, marker).has_value();
            const bool statusRead = ReadEcmParameter(varnel::kStatusByte, status).has_value();
            ReportProgress(text, 90);
            // The marker must differ from the in-progress value, so a module left in the middle of
            // a download counts as having no program. The status byte only has to be readable; its
            // value is not tested.
            valid = markerRead && statusRead &&
                    varnel::wordOf(marker.data()) != varnel::kMarkerInProgress;
        }
    }
    ReportProgress(text, 100);
    return valid;
}

int32_t CCalibrateVarnel::VerifyCorrectEcm() {
    const std::u16string text = ResourceText(kTextCheckingEcmType);
    ReportProgress(text, 30);
    // Starts as success so that a module without a program, which is not sent the identity
    // command, goes straight on to GetID. With a program the command gets a second try, and only
    // that second answer counts.
    int32_t result = kCalibrationOk;
    // ecmIdWord still holds what ReadEcmState found: 1 for a module with a program.
    if (ecmIdWord_ != 0 && (result = communicator_->Command(varnel::kCommandCheckIdentity)) != 0)
        result = communicator_->Command(varnel::kCommandCheckIdentity);
    // A module that does not answer its identity check is not written to.
    if (result == kCalibrationOk) {
        ReportProgress(text, 60);
        result = GetID();
    }
    if (result == kCalibrationOk) {
        std::array<uint8_t, 2> id{};
        const bool read = ReadEcmParameter(varnel::kSoftwareIdentifier, id).has_value();
        // The two bytes are compared as text. "EC" is accepted in either byte order, "94" only as
        // written; "49" would end in kEcmNotConfirmed with memoryEnd_ untouched.
        const std::string identifier(id.begin(), id.end());
        if (!read) {
            result = kEcmNotAnswering;
        } else if (identifier == "EC" || identifier == "CE") {
            memoryEnd_ = varnel::kLongMemoryEnd;
        } else if (identifier == "94") {
            // The shorter memory and its own buffer registers belong together, so the three values
            // have to change as a set.
            memoryEnd_ = varnel::kShortMemoryEnd;
            bufferBaseName_ = kShortModuleBufferBase;
            bufferSizeName_ = kShortModuleBufferSize;
        } else {
            result = kEcmNotConfirmed;
        }
    }
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "CCalibrateVarnel::VerifyCorrectEcm()");
    return result;
}

std::vector<std::string> CCalibrateVarnel::GetHdrRecs(const std::u16string& fileName) {
    const std::u16string text = ResourceText(kTextReadingHeaderRecords);
    ReportProgress(text, 0);
    HeaderRecordFile file;
    const int32_t result = ReadHeaderRecordFile(
        win::toNativePath(fileName), settings_->GetEcmType(), file,
        [&](int32_t percentage) { ReportProgress(text, percentage); }, HeaderRecordTable::AsStored);
    if (result != kCalibrationOk) {
        failed_ = true;
        // Drops whatever was read before the failure, so blockTable_ becomes empty and no partial
        // records are returned.
        file = {};
    }
    blockTable_ = std::move(file.table);
    ReportProgress(text, 100);
    Log(1, result, "CCalibrateVarnel::GetHdrRecs()");
    // The explicit move is needed: returning a member of a local object would otherwise copy the
    // vector.
    return std::move(file.records);
}

bool CCalibrateVarnel::Send() {
    try {
        const uint16_t ecmType = settings_->GetEcmType();
        const bool sameType = ecmType == settings_->GetConnectedEcmType();
        ecmIdWord_ = ReadEcmState();
        // Assigned in both cases, and used further down to skip the data plate both before and
        // after the load.
        noApplication_ = ecmIdWord_ == 0;
        if (!failed_ && !noApplication_) {
            dataPlateRead_ = dataPlate_->ReadDataPlate(false, false) == 0;
            if (settings_->GetSaveRestore() == kSaveRestoreOn && sameType) {
                tokensSaved_ = dataPlate_->SaveTokens(false, false) == 0;
                tokensSaveTried_ = true;
            } else {
                tokensSaved_ = true;
            }
        }
        // The check runs as an argument of Log, so removing the log call would remove the check.
        // Its code is only logged; failed_ carries the outcome to the next line. LoadCore is
        // called the same way.
        if (!failed_) Log(1, VerifyCorrectEcm(), "VerifyCorrectEcm():");
        if (!failed_) headerRecords_ = GetHdrRecs(settings_->GetCalibrationFileList());
        if (!failed_) GenReadCalFile();
        if (!failed_)
            dataPlate_->SetSerialNumberTexts(settings_->GetSoftwareSerialNumber(),
                                             settings_->GetToolSerialNumber());
        if (!failed_) Log(1, LoadCore(), "LoadCore():");
        if (!failed_) calibrationLoaded_ = true;
        FreeCalibrationData();
        // The restore has to wait until the module is ready again after the load, since it writes
        // to the module.
        if (!failed_) {
            communicator_->Disconnect();
            WaitForEcmReady();
        }
        // A module that held no program had no data plate read, so nothing is put back.
        if (!failed_ && !noApplication_) {
            dataPlateRestored_ = dataPlate_->RestoreDataPlate(false, false) == 0;
            if (settings_->GetSaveRestore() != kSaveRestoreOff && tokensSaveTried_ && sameType)
                adjustablesRestored_ = dataPlate_->RestoreAdjustables(false) == 0;
        }
        if (!failed_) ShowFinalDialog();
    } catch (...) {
        failed_ = true;
    }
    return failed_;
}

}  // namespace download
