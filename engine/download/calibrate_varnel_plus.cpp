// CCalibrateVarnelPlus: construction, the module checks, the header records and the module
// writer; see calibrate_varnel_plus.h.
#include "calibrate_varnel_plus.h"

#include <algorithm>
#include <array>

#include "block_table.h"
#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "hdd_ecm_types.h"
#include "header_record_file.h"
#include "header_record_line.h"

namespace download {
namespace {

constexpr uint32_t kAuditTrailVarnelPlus = 9;
// The module keeps a 32-bit value high byte first at this address that the image wants low
// byte first at its own.
constexpr uint32_t kSwappedValueEcmAddress = 0x38044;
constexpr uint32_t kSwappedValueImageAddress = 0x3810F;
constexpr size_t kSwappedValueLength = 4;
constexpr int32_t kModuleProgressLimit = 98;

}  // namespace

CCalibrateVarnelPlus::CCalibrateVarnelPlus(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback) {
    auditTrailValue_ = kAuditTrailVarnelPlus;
    noKeyDialog_ = false;
    // Lets CycleKey show its dialogs once; CycleKey clears the flag at its first notice.
    dialogPending_ = true;
    unreadableRegionForm_ = {.notWithAdapter4 = true, .copyZeros = false};
}

int32_t CCalibrateVarnelPlus::GetID() {
    return CheckEcmIdentifier({"94"}, ModuleLengthWidth::Wide);
}

std::u16string CCalibrateVarnelPlus::GetEcmName() {
    return u"VARNEL PLUS";
}

int32_t CCalibrateVarnelPlus::VerifyCorrectEcm() {
    const std::u16string text = ResourceText(kTextCheckingEcmType);
    ReportProgress(text, 0);
    std::array<uint8_t, 2> state{};
    ReadEcmParameter(hdd::kEcmStateParameter, state);
    ReportProgress(text, 30);
    // ecmIdWord still holds what ReadEcmState found: 1 for a module with a program.
    if (ecmIdWord_ != 0) communicator_->Command(kCommandCheckIdentity);
    ReportProgress(text, 60);
    // The identifier alone decides the outcome; the result of command 102 above is dropped.
    const int32_t result = GetID();
    if (result != kCalibrationOk) failed_ = true;
    Log(1, result, "VerifyCorrectEcm()");
    return result;
}

std::vector<std::string> CCalibrateVarnelPlus::GetHdrRecs(const std::u16string& fileName) {
    return ReadHdrRecs(fileName, HeaderRecordTable::AsStored, HeaderRecordStart::DataRecordsSection);
}

// Failures leave by two routes. If the swapped value cannot be read, the code is returned at once;
// a failing record is only noted in recordFailure_ while the method still returns 0. PrepareImage
// therefore has to look at recordFailure_ after this call, or the load would go on to the erase.
int32_t CCalibrateVarnelPlus::ProcessAllHdrRecs() {
    const std::u16string text = ResourceText(kTextProcessingHeaderRecords);
    ReportProgress(text, 0);
    // Cleared on each run so that a failure from an earlier job cannot stop this one.
    recordFailure_ = kCalibrationOk;
    const size_t count = headerRecords_.size();
    // Nodes and records share their index; a record passed over below keeps its default node.
    processed_.assign(count, HeaderRecordNode{});
    std::array<uint8_t, kSwappedValueLength> value{};
    if (communicator_->MemoryRequest(kReadByAddress, kSwappedValueEcmAddress, value.data(),
                                     uint16_t(value.size())) != value.size()) {
        failed_ = true;
        return kEcmNotAnswering;
    }
    // A null pointer means the image has no place for the four bytes, and the copy is skipped
    // without an error. Otherwise 12 34 56 78 from the module is stored as 78 56 34 12.
    if (uint8_t* into = FindImageAddress(kSwappedValueImageAddress, kSwappedValueLength))
        std::reverse_copy(value.begin(), value.end(), into);
    for (size_t i = 0; i < count; ++i) {
        // The division is reached only when there is at least one record, so count is never 0
        // here. Four records report 0, 25, 50 and 75.
        ReportProgress(text, int32_t(i * 100 / count));
        const std::string& record = headerRecords_[i];
        if (hdd::passedOverRecordType(HeaderRecordType(record)) || i == hdd::kUnprocessedRecord)
            continue;
        int32_t result = ProcessRecord(record, processed_[i]);
        // A region the module could not give is left out of the image and fails the job.
        if (result == kCalibrationOk && processed_[i].zeroed) result = kEcmNotAnswering;
        if (result == kCalibrationOk) continue;
        failed_ = true;
        // The first failure is kept: if one record gives 28 and a later one 14, the load ends with
        // 28.
        if (recordFailure_ == kCalibrationOk) recordFailure_ = result;
    }
    ReportProgress(text, 100);
    return kCalibrationOk;
}

int32_t CCalibrateVarnelPlus::WriteModules(const std::vector<CalibrationBlock>& blocks,
                                           std::span<const uint8_t> table) {
    ReportProgress(ResourceText(kTextWritingModules), 0);
    // The table is decoded in full before any module is written, so a table that does not decode
    // ends the job without a partial write. By then EnterDownload has already sent the erase
    // command.
    const std::optional<BlockTable> modules = DecodeVarnelPlusBlockTable(table);
    if (!modules) {
        failed_ = true;
        return kHeaderRecordsInvalid;
    }
    ModuleWriteForm form;
    form.headerParameter = hdd::kModuleHeaderParameter;
    // This generation's module header is low byte first, so the shared writer has to be told.
    form.lowByteFirst = true;
    form.timed = false;
    form.progressLimit = kModuleProgressLimit;
    return WriteModuleTable(blocks, *modules, form);
}

}  // namespace download
