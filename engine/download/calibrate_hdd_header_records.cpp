// CCalibrateHdd: reading the header records and checking and patching the image against the
// module with them.
//
// Record types: '3' copies module memory into the image, '4' only carries bytes, '5' to '8'
// compare module memory with the record's bytes, '9' is block-table data (kept by GetHdrRecs,
// passed over here), 'F' the count record. The record right after the count record is never
// processed.
#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.h"
#include "calibrate_ecm_texts.h"
#include "calibrate_hdd.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/calibration_settings.h"
#include "hdd_ecm_types.h"
#include "header_record_file.h"
#include "header_record_line.h"
#include "win/install_root.h"

namespace download {
namespace {

// What the module's error code says when a region cannot be read on each link: such a
// region is taken as zeros.
bool unreadableRegionError1708(uint32_t code) {
    return code == 5 || code == 8 || code == 9;
}
bool unreadableRegionError1939(int32_t status) {
    return status == 32 || status == 33;
}

// The adapter type whose J1708 link reads such regions itself.
constexpr int32_t kAdapterTypeWithOwnRegions = 4;

// The answer of ProcessNonStandardDPRecs that asks for the bytes in host order.
constexpr int32_t kHostOrderCopy = -1;
constexpr size_t kHostOrderWidth = 4;
}  // namespace

std::vector<std::string> CCalibrateHdd::GetHdrRecs(const std::u16string& fileName) {
    return ReadHdrRecs(fileName, HeaderRecordTable::Convert, HeaderRecordStart::DataRecordsSection);
}

// Results are split up: the block table and, when splitting is on, the module starts go into
// members, while the records go only to the caller. headerRecords_ is not touched here.
std::vector<std::string> CCalibrateHdd::ReadHdrRecs(const std::u16string& fileName,
                                                    HeaderRecordTable tableForm,
                                                    HeaderRecordStart start) {
    const std::u16string text = ResourceText(kTextReadingHeaderRecords);
    ReportProgress(text, 0);
    HeaderRecordFile file;
    int32_t result = ReadHeaderRecordFile(
        win::toNativePath(fileName), settings_->GetEcmType(), file,
        [&](int32_t percentage) { ReportProgress(text, percentage); }, tableForm, start);
    // A table kept as stored is not checked, but there has to be one.
    if (result == kCalibrationOk && file.table.empty()) result = kHeaderRecordsInvalid;
    if (result != kCalibrationOk) {
        failed_ = true;
        // Emptying the file makes the returned record list empty, and the swap below drops a table
        // left from an earlier read together with its storage.
        file = {};
        std::vector<uint8_t>().swap(blockTable_);
    } else {
        blockTable_ = std::move(file.table);
        if (splitAtBoundaries_) {
            blockBoundaries_ = std::move(file.moduleStarts);
            // The list ends with a 0 after the last start, so it has an entry even when the file
            // gave no starts.
            blockBoundaries_.push_back(0);
        }
    }
    ReportProgress(text, 100);
    Log(1, result, "GetHdrRecs()");
    // A member of a local object is not moved implicitly on return; without std::move the records
    // would be copied.
    return std::move(file.records);
}

int32_t CCalibrateHdd::ProcessAllHdrRecs() {
    const std::u16string text = ResourceText(kTextProcessingHeaderRecords);
    ReportProgress(text, 0);
    // One fresh node per record keeps both lists aligned by index. Records passed over below keep
    // a default node.
    processed_.assign(headerRecords_.size(), HeaderRecordNode{});
    const size_t count = headerRecords_.size();
    // Whole-number steps: 7 records give 14, so the loop reports 0 to 84 and the jump to 100
    // follows at the end. With more than 100 records the step is 0 and the display stays at 0
    // until then.
    const size_t step = count == 0 ? 100 : 100 / count;
    int32_t result = kCalibrationOk;
    // The first failing record ends the loop. Bytes that earlier copy records put into the image
    // stay there.
    for (size_t i = 0; i < count && result == kCalibrationOk; ++i) {
        ReportProgress(text, int32_t(i * step));
        const std::string& record = headerRecords_[i];
        if (hdd::passedOverRecordType(HeaderRecordType(record)) || i == hdd::kUnprocessedRecord)
            continue;
        result = ProcessRecord(record, processed_[i]);
    }
    if (result == kCalibrationOk) ReportProgress(text, 100);
    return result;
}

// Decides from the record's condition and the module's variant whether a record is used. Condition
// 2 also accepts a module of another variant when the data plate has a field for the item. An
// unknown condition gives false, which skips the record instead of failing the run.
bool CCalibrateHdd::AppliesToModule(uint32_t condition, uint16_t item) const {
    switch (condition) {
        case 0:
            return true;
        case 1:
            return ecmVariant_ == 0;
        case 2:
            return ecmVariant_ == 1 || CDataPlate::FindDataPlateField(item) >= 0;
        default:
            return false;
    }
}

int32_t CCalibrateHdd::ProcessRecord(const std::string& record, HeaderRecordNode& node) {
    const std::optional<HeaderRecordHead> head = ReadHeaderRecordHead(record);
    std::optional<uint32_t> condition;
    if (head && head->type == '3') {
        if (const std::optional<CopyRecordFields> copy = ReadCopyRecord(record))
            condition = copy->condition;
    } else if (head) {
        condition = ReadApplyCondition(record);
    }
    // The condition is set only when the head was read, so this one test covers a bad head, a bad
    // copy record and a missing condition, and head can be dereferenced below.
    if (!condition) {
        failed_ = true;
        return kHeaderRecordsInvalid;
    }
    // Filled before the condition is tested, so a record that does not apply still shows its
    // address, offset and mode in processedRecords().
    node.address = head->address;
    node.offset = head->item;
    node.mode = head->mode;
    if (!AppliesToModule(*condition, head->item)) return kCalibrationOk;
    switch (head->type) {
        case '3':
            return ProcessCopyRecord(record, node);
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
            return ProcessCompareRecord(record, head->type, node);
        default:
            failed_ = true;
            return kHeaderRecordsInvalid;
    }
}

int32_t CCalibrateHdd::ProcessCopyRecord(const std::string& record, HeaderRecordNode& node) {
    // Dereferenced without a test because ProcessRecord has already parsed the same record
    // successfully.
    const CopyRecordFields copy = *ReadCopyRecord(record);
    const int32_t answer = ProcessNonStandardDPRecs(node.address, node.offset, record);
    // A positive answer ends the record here: no module memory is read and nothing more is copied
    // into the image.
    if (answer > 0) return kCalibrationOk;
    node.ecmAddress = ResolveHeaderAddress(node.mode, node.address, node.offset);
    if (const int32_t result = ReadCopyBytes(node, copy.length)) return result;
    if (node.zeroed && !unreadableRegionForm_.copyZeros) return kCalibrationOk;
    if (answer == kHostOrderCopy) {
        // A 32-bit value the module sends high byte first; a shorter record turns only its own.
        const size_t width = std::min(kHostOrderWidth, node.bytes.size());
        // Bytes 12 34 56 78 become 78 56 34 12, and a 2-byte record has both bytes swapped. In a
        // longer record the bytes after the fourth keep their places. The node keeps the turned
        // order.
        std::reverse(node.bytes.begin(), node.bytes.begin() + long(width));
    }
    const uint32_t imageAddress =
        ResolveHeaderAddress(copy.imageMode, copy.imageAddress, copy.offset);
    uint8_t* into = FindImageAddress(imageAddress, copy.length);
    if (!into) {
        failed_ = true;
        return kCalFileOutOfMemory;
    }
    if (answer == kHostOrderCopy)
        OrderedCopy(into, node.bytes.data(), copy.length, true);
    else
        std::copy(node.bytes.begin(), node.bytes.end(), into);
    return kCalibrationOk;
}

int32_t CCalibrateHdd::ReadCopyBytes(HeaderRecordNode& node, uint16_t length) {
    node.bytes.assign(length, 0);
    // A resolved address of 0 sends no request and goes straight to the error check. A read counts
    // only when the full length arrives.
    if (node.ecmAddress != 0 && communicator_->MemoryRequest(kReadByAddress, node.ecmAddress,
                                                             node.bytes.data(), length) == length)
        return kCalibrationOk;
    // A short read may have filled part of the buffer; clearing it keeps real bytes from mixing
    // with the zeros.
    std::fill(node.bytes.begin(), node.bytes.end(), 0);
    bool unreadable = false;
    if (settings_->GetDataLinkProtocol() == kProtocolJ1708) {
        std::array<uint8_t, 2> code{};
        if (ReadEcmParameter(hdd::kEcmErrorParameter, code)) {
            // The code arrives low byte first: bytes 08 00 give 8, which allows zeros.
            const uint32_t error = uint32_t(code[0] | code[1] << 8);
            Log(1, 0, "ProcessAllHdrRecs(): EcmError(1708)=%d", error);
            unreadable = unreadableRegionError1708(error) &&
                         !(unreadableRegionForm_.notWithAdapter4 &&
                           settings_->GetAdapterType() == kAdapterTypeWithOwnRegions);
        }
    } else if (unreadableRegionError1939(communicator_->GetLastStatus())) {
        // On this link the reason is the communicator's last status, so no other request may be
        // placed between the failed read and this check.
        Log(1, 0, "ProcessAllHdrRecs(): EcmError(1939)=%d", communicator_->GetLastStatus());
        unreadable = true;
    }
    if (!unreadable) return kEcmNotAnswering;
    node.zeroed = true;
    return kCalibrationOk;
}

int32_t CCalibrateHdd::ProcessCompareRecord(const std::string& record, char type,
                                            HeaderRecordNode& node) {
    const std::optional<HeaderRecordHead> head = ReadHeaderRecordHead(record);
    // The record's length counts three more than its data bytes: a length of 7 gives 4 bytes.
    // Lengths below 3 are refused before the subtraction.
    const std::optional<std::vector<uint8_t>> bytes =
        head->length < 3
            ? std::nullopt
            : ReadHeaderRecordBytes(record, kCompareRecordDataColumn, head->length - 3);
    if (!bytes) {
        failed_ = true;
        return kHeaderRecordsInvalid;
    }
    node.bytes = *bytes;
    // The bytes of a type '4' record are only kept in the node; the module is not asked.
    if (type == '4') return kCalibrationOk;
    std::vector<uint8_t> module(bytes->size());
    const auto length = uint16_t(module.size());
    if (communicator_->MemoryRequest(kReadByName, node.address, module.data(), length) != length) {
        failed_ = true;
        return kEcmNotAnswering;
    }
    int32_t comparison = 0;
    // The first differing byte decides, compared as unsigned, so the data ranks like a number with
    // its high byte first. Module bytes 01 05 against 01 03 in the record give 1: types '6' and
    // '7' hold, '5' and '8' do not.
    const auto differs = std::mismatch(module.begin(), module.end(), bytes->begin());
    if (differs.first != module.end()) comparison = *differs.first > *differs.second ? 1 : -1;
    const bool holds = (type == '5' && comparison == 0) || (type == '6' && comparison != 0) ||
                       (type == '7' && comparison > 0) || (type == '8' && comparison < 0);
    if (holds) return kCalibrationOk;
    Log(1, kCalibrationIncompatible, "ProcessAllHdrRecs(): RecType is %d, CmpResult is %d",
        type - '0', comparison);
    failed_ = true;
    return kCalibrationIncompatible;
}

}  // namespace download
