// CCalibrateVarnel: the header records, read against the module before the download and
// programmed through the window after the image.
//
// Record types: '3' reads module memory that the new program keeps (written back at the
// record's image address), '4' carries bytes to patch in, '5' to '8' compare module memory
// with the record's bytes and patch nothing; '9' (block table) and 'F' (count) are passed over.
// A type outside these is taken as a patch record.
#include <algorithm>

#include "calibrate_ecm_texts.h"
#include "calibrate_varnel.h"
#include "calibration_result_code.h"
#include "communicator.h"
#include "hdd_ecm_types.h"
#include "header_record_line.h"

namespace download {
namespace {

// Items that the condition-2 records patch even on a module without a program.
constexpr uint16_t kAlwaysKeptItemA = 0x5900;
constexpr uint16_t kAlwaysKeptItemB = 0xDA00;
constexpr int32_t kPatchTries = 2;

}  // namespace

// Variant 2, a module with an unfinished download, matches neither condition 1 nor condition 2:
// apart from condition 0, only condition-2 records for the two always-kept items apply to it. A
// blank module takes conditions 0 and 1, and those two items as well.
bool CCalibrateVarnel::AppliesToModule(uint32_t condition, uint16_t item) const {
    switch (condition) {
        case 0:
            return true;
        case 1:
            return ecmVariant_ == 0;
        case 2:
            return ecmVariant_ == 1 || item == kAlwaysKeptItemA || item == kAlwaysKeptItemB;
        // An unknown condition makes the record not apply; it is not treated as an error.
        default:
            return false;
    }
}

// Fills the node that ProgramHeaderRecords later works from. Records that do not apply return
// success before any module access, but malformed ones fail whether they apply or not.
int32_t CCalibrateVarnel::ProcessRecord(const std::string& record, VarnelRecordNode& node) {
    const std::optional<HeaderRecordHead> head = ReadHeaderRecordHead(record);
    if (!head) return kHeaderRecordsInvalid;
    node.type = head->type;
    node.mode = head->mode;
    node.address = head->address;
    node.item = head->item;
    if (head->type == '3') {
        const std::optional<CopyRecordFields> copy = ReadCopyRecord(record);
        if (!copy) return kHeaderRecordsInvalid;
        node.condition = copy->condition;
        node.imageMode = copy->imageMode;
        node.imageAddress = copy->imageAddress;
        node.imageOffset = copy->offset;
        node.applies = AppliesToModule(node.condition, node.item);
        if (!node.applies) return kCalibrationOk;
        // The module bytes have to be saved now, because the image write comes before
        // ProgramHeaderRecords puts them back.
        node.bytes.assign(copy->length, 0);
        const uint32_t ecmAddress = ResolveHeaderAddress(node.mode, node.address, node.item);
        // A resolved address of 0 means there is no usable address, and is reported in the same
        // way as a short read.
        if (ecmAddress == 0 ||
            communicator_->MemoryRequest(kReadByAddress, ecmAddress, node.bytes.data(),
                                         copy->length) != copy->length)
            return kEcmNotAnswering;
        return kCalibrationOk;
    }
    const std::optional<uint32_t> condition = ReadApplyCondition(record);
    // The head's length counts 3 more than the data: 7 leaves 4 bytes and 3 leaves none. Anything
    // below 3 is refused before the subtraction could go below zero.
    const std::optional<std::vector<uint8_t>> bytes =
        head->length < 3
            ? std::nullopt
            : ReadHeaderRecordBytes(record, kCompareRecordDataColumn, head->length - 3);
    if (!condition || !bytes) return kHeaderRecordsInvalid;
    node.condition = *condition;
    node.bytes = *bytes;
    node.applies = AppliesToModule(node.condition, node.item);
    // A '4' record is complete at this point, its bytes waiting in the node; only the compare
    // types go on to read the module.
    if (!node.applies || head->type < '5' || head->type > '8') return kCalibrationOk;
    std::vector<uint8_t> module(bytes->size());
    const auto length = uint16_t(module.size());
    const uint32_t ecmAddress = ResolveHeaderAddress(node.mode, node.address, node.item);
    if (ecmAddress == 0 ||
        communicator_->MemoryRequest(kReadByAddress, ecmAddress, module.data(), length) != length)
        return kEcmNotAnswering;
    int32_t comparison = 0;
    // The first differing byte decides, as in an unsigned comparison with the leading byte most
    // significant. Module 12 40 against record 12 3F gives 1, so types '6' and '7' hold while '5'
    // and '8' fail. Both sides have the same length, which keeps mismatch within the record's
    // bytes.
    const auto differs = std::mismatch(module.begin(), module.end(), bytes->begin());
    if (differs.first != module.end()) comparison = *differs.first > *differs.second ? 1 : -1;
    const char type = head->type;
    const bool holds = (type == '5' && comparison == 0) || (type == '6' && comparison != 0) ||
                       (type == '7' && comparison > 0) || (type == '8' && comparison < 0);
    return holds ? kCalibrationOk : kCalibrationIncompatible;
}

int32_t CCalibrateVarnel::ProcessAllHdrRecs() {
    const std::u16string text = ResourceText(kTextProcessingHeaderRecords);
    ReportProgress(text, 0);
    // Nodes share the index of their records. A passed-over record keeps type 0, which
    // ProgramHeaderRecords skips.
    nodes_.assign(headerRecords_.size(), VarnelRecordNode{});
    // The added 1 keeps the divisor above zero when there are no records, and keeps the loop below
    // 100: four records report 20, 40, 60 and 80.
    const double step = 100.0 / double(headerRecords_.size() + 1);
    int32_t result = kCalibrationOk;
    // The loop ends at the first failure. LoadCore then never reaches Prepare, so nothing has been
    // written to program memory.
    for (size_t i = 0; i < headerRecords_.size() && result == kCalibrationOk; ++i) {
        ReportProgress(text, int32_t(double(i + 1) * step));
        if (hdd::passedOverRecordType(HeaderRecordType(headerRecords_[i]))) continue;
        result = ProcessRecord(headerRecords_[i], nodes_[i]);
    }
    if (result != kCalibrationOk) failed_ = true;
    ReportProgress(text, 100);
    Log(1, result, "ProcessAllHdrRecs()");
    return result;
}

// True only if the write gave the full length, the run command succeeded and the same bytes were
// read back. A read-back that could not be done counts as a mismatch.
bool CCalibrateVarnel::WriteVerified(uint32_t address, std::span<const uint8_t> bytes) {
    const auto length = uint32_t(bytes.size());
    if (WriteThroughWindow(kWindowOpen | kWindowWrite | kWindowCommit, {address, length}, bytes) !=
        length)
        return false;
    if (SendRunCommand() != kCalibrationOk) return false;
    return ReadsBack(address, bytes).value_or(false);
}

int32_t CCalibrateVarnel::ProgramHeaderRecords() {
    const std::u16string text = ResourceText(kTextProgrammingHeaderRecords);
    ReportProgress(text, 0);
    const double step = 100.0 / double(nodes_.size() + 1);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        ReportProgress(text, int32_t(double(i + 1) * step));
        const VarnelRecordNode& node = nodes_[i];
        // Compare records did their work in ProcessRecord and have nothing to write. An empty node
        // is skipped too, since there would be nothing to verify.
        if ((node.type != '3' && node.type != '4') || !node.applies || node.bytes.empty()) continue;
        bool verified = false;
        for (int32_t attempt = 0; attempt < kPatchTries && !verified; ++attempt) {
            // A '3' record is read from one place and written to another: its destination comes
            // from the image fields, not from the address ProcessRecord read. A '4' record has
            // just the one address.
            const uint32_t address =
                node.type == '3'
                    ? ResolveHeaderAddress(node.imageMode, node.imageAddress, node.imageOffset)
                    : ResolveHeaderAddress(node.mode, node.address, node.item);
            // Address 0 fails the attempt without opening a window. A failed attempt repeats the
            // whole cycle of write, run command and read-back.
            verified = address != 0 && WriteVerified(address, node.bytes);
        }
        // Leaving here skips Finish, so the marker stays at 0xC34B and the patches already made
        // remain in the module.
        if (!verified) return kVarnelPatchNotVerified;
    }
    ReportProgress(text, 100);
    return kCalibrationOk;
}

}  // namespace download
