// CCalibrateVarnel::LoadCore: the boot check (the module's variant, its program stopped), the
// header records, the preparation (download mode, the calibration range and the marker
// 0xC34B), the image, the header-record patches, the audit trail, the marker 0xFFFF and the
// restart of a blank or busy module.
#include <algorithm>
#include <array>

#include "calibrate_ecm_texts.h"
#include "calibrate_varnel.h"
#include "calibrate_varnel_params.h"
#include "calibration_result_code.h"
#include "communicator.h"

namespace download {
namespace {

// A calibration range kept below the image lies this much lower than where it is written.
constexpr uint32_t kCalibrationRangeShift = 0x7000;
// Each round writes the restart value and sends the command afresh, so 3 rounds of 20 polls allow
// at most 60 status reads before kVarnelRestartFailed.
constexpr int32_t kRestartRounds = 3;
constexpr int32_t kRestartPolls = 20;

}  // namespace

// Sorts the module by ecmVariant_, which the later stages rely on: 0 for a blank module, 1 for a
// programmed one, 2 for a programmed one whose marker still reads 0xC34B. Prepare and Finish test
// it against 0, while AppliesToModule tells all three apart.
int32_t CCalibrateVarnel::BootCheck() {
    ecmVariant_ = 0;
    prepared_ = 0;
    std::array<uint8_t, 2> blank{};
    std::array<uint8_t, 1> range{};
    if (!ReadEcmParameter(varnel::kBlankWord, blank) ||
        !ReadEcmParameter(varnel::kBlankRange, range))
        return kEcmNotAnswering;
    // A parameter that cannot be read ends as kEcmNotAnswering; one that reads but has the wrong
    // value ends here. A range byte of 4 passes, 5 does not.
    if (varnel::wordOf(blank.data()) != 0 || range[0] >= varnel::kBlankRangeLimit)
        return kVarnelBootCheckFailed;
    const std::optional<bool> programmed = ProbeProgrammed();
    // The probe has three outcomes, so the empty one (a failed read) must be ruled out before the
    // value is used. A blank module leaves here with variant 0 and is sent no command.
    if (!programmed) return kEcmNotAnswering;
    if (!*programmed) return kCalibrationOk;
    ecmVariant_ = 1;
    std::array<uint8_t, 2> marker{};
    std::array<uint8_t, 1> status{};
    if (!ReadEcmParameter(varnel::kDownloadMarker, marker) ||
        !ReadEcmParameter(varnel::kStatusByte, status))
        return kEcmNotAnswering;
    if (varnel::wordOf(marker.data()) == varnel::kMarkerInProgress) ecmVariant_ = 2;
    // A busy module has stopped its program already.
    if (status[0] & varnel::kStatusBusy) return kCalibrationOk;
    // Command gives 0 on success, so any other value goes straight back to LoadCore. prepared_ is
    // set between the two commands and stays 1 even if the resume fails.
    if (const int32_t result = communicator_->Command(varnel::kCommandRunProgram)) return result;
    prepared_ = 1;
    return communicator_->Command(varnel::kCommandResume);
}

// The parameter is read only for the address it resolves to; the old marker value is dropped.
bool CCalibrateVarnel::WriteMarker(uint16_t value) {
    std::array<uint8_t, 2> marker{};
    const std::optional<EcmParameter> at = ReadEcmParameter(varnel::kDownloadMarker, marker);
    if (!at) return false;
    // Low byte first, as wordOf reads it back: 0xC34B goes out as 4B C3.
    const std::array<uint8_t, 2> bytes = {uint8_t(value), uint8_t(value >> 8)};
    return WriteThroughWindow(kWindowOpen | kWindowWrite | kWindowCommit, {at->resolvedAddress, 2},
                              bytes) == 2;
}

int32_t CCalibrateVarnel::Prepare() {
    const std::u16string text = ResourceText(kTextLoadingCalibration);
    ReportProgress(text, 25);
    // A blank module has no program to stop, so only variants 1 and 2 get the command.
    if (ecmVariant_ != 0 && communicator_->Command(varnel::kCommandStopProgram) != 0)
        return kVarnelBootCheckFailed;
    ReportProgress(text, 50);
    communicator_->Command(varnel::kCommandCheckIdentity);
    communicator_->Reconnect(true);
    ReportProgress(text, 75);
    std::array<uint8_t, 4> range{};
    const std::optional<EcmParameter> at = ReadEcmParameter(varnel::kCalibrationRange, range);
    // The empty test has to come before front() below, which needs at least one block.
    if (!at || blocks_.empty()) return kVarnelBootCheckFailed;
    const CalibrationBlock& first = blocks_.front();
    uint32_t address = at->resolvedAddress;
    // With a first block at 0x8000, a range that resolves to 0x1F00 is written at 0x8F00; one
    // already at or above 0x8000 keeps its address.
    if (address < first.start) address += kCalibrationRangeShift;
    // The larger of the module's own end (bytes 2 and 3 of the parameter) and the block's end is
    // kept, so the range never shrinks below what the module had. With start 0x8000, module end
    // 0x9FFE and block end 0xBFFE, last is 0xC000 and the bytes are 00 80 00 C0.
    const uint32_t end = std::max<uint32_t>(varnel::wordOf(range.data() + 2), first.end());
    const uint32_t last = (first.start | end) + 2;
    const std::array<uint8_t, 4> bytes = {uint8_t(first.start), uint8_t(first.start >> 8),
                                          uint8_t(last), uint8_t(last >> 8)};
    if (WriteThroughWindow(kWindowOpen | kWindowWrite | kWindowCommit, {address, 4}, bytes) != 4)
        return kVarnelBootCheckFailed;
    ReportProgress(text, 95);
    // The marker must be in place before XferCalData starts, so that an image write cut short is
    // still recognised by the next BootCheck on a programmed module.
    if (!WriteMarker(varnel::kMarkerInProgress)) return kVarnelBootCheckFailed;
    ReportProgress(text, 100);
    return kCalibrationOk;
}

int32_t CCalibrateVarnel::Restart() {
    std::array<uint8_t, 2> current{};
    const std::optional<EcmParameter> at = ReadEcmParameter(varnel::kRestartLocation, current);
    if (!at) return kVarnelRestartFailed;
    std::array<uint8_t, 2> value = {uint8_t(restartValue_), uint8_t(restartValue_ >> 8)};
    for (int32_t round = 0; round < kRestartRounds; ++round) {
        // The restart value goes by a plain write by address, not through the RAM window, and is
        // repeated in each round before the command.
        if (communicator_->MemoryRequest(kWriteByAddress, at->resolvedAddress, value.data(), 2) !=
                2 ||
            communicator_->Command(varnel::kCommandRestart) != 0)
            return kVarnelRestartFailed;
        for (int32_t poll = 0; poll < kRestartPolls; ++poll) {
            std::array<uint8_t, 1> status{};
            // A status that cannot be read counts as still busy: it uses up one poll instead of
            // ending the restart.
            if (ReadEcmParameter(varnel::kStatusByte, status) && !(status[0] & varnel::kStatusBusy))
                return kCalibrationOk;
        }
    }
    return kVarnelRestartFailed;
}

int32_t CCalibrateVarnel::Finish() {
    // The audit trail comes before the finished marker, so a failure here leaves 0xC34B standing.
    if (WriteAuditTrail() != 0) return kVarnelAuditTrailFailed;
    // The audit trail went through the library session, which closed the device: the window's
    // commands want it opened as the preparation opened it.
    communicator_->Reconnect(true);
    if (!WriteMarker(varnel::kMarkerFinished)) return kVarnelEndMarkerFailed;
    std::array<uint8_t, 1> status{};
    if (!ReadEcmParameter(varnel::kStatusByte, status)) return kVarnelStatusUnreadable;
    // ecmVariant_ still describes the module as BootCheck found it, so a module that began blank
    // is restarted even when its status is no longer busy.
    if (ecmVariant_ == 0 || (status[0] & varnel::kStatusBusy)) return Restart();
    return kCalibrationOk;
}

// Each stage runs only if the one before it gave 0. The header records must be processed before
// Prepare and the image, because the '3' records save module bytes that ProgramHeaderRecords
// writes back afterwards.
int32_t CCalibrateVarnel::LoadCore() {
    int32_t result = BootCheck();
    if (result == kCalibrationOk) result = ProcessAllHdrRecs();
    if (result == kCalibrationOk) result = Prepare();
    // Only the first block is written, and whatever code XferCalData ends with, such as 11 or 39,
    // is reported as kVarnelImageWriteFailed.
    if (result == kCalibrationOk &&
        (blocks_.empty() || XferCalData(blocks_.front().data) != kCalibrationOk))
        result = kVarnelImageWriteFailed;
    if (result == kCalibrationOk) result = ProgramHeaderRecords();
    if (result == kCalibrationOk) result = Finish();
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "CCalibrateVarnel::LoadCore()");
    return result;
}

}  // namespace download
