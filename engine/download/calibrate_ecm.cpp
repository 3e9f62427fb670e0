// CCalibrateEcm: construction, the client-facing slots and the calibration file.
#include "calibrate_ecm.h"

#include "base/clock.h"
#include "base/text.h"
#include "block_table.h"
#include "calibrate_ecm_texts.h"
#include "calibration_result_code.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "communicator.h"
#include "data_plate.h"
#include "download/calibration_settings.h"
#include "download/text_helpers.h"
#include "download/ui_feedback.h"
#include "download/xml_com_module.h"
#include "win/install_root.h"

namespace download {
namespace {

// ECM types whose calibration blocks their block table cuts.
bool tableCutEcmType(uint16_t ecmType) {
    return ecmType == 5 || ecmType == 6;
}

// What ProcessHeaderRecord answers for modules without an application to keep.
constexpr int32_t kHeaderRecordSkipped = 255;

}  // namespace

// The communicator is declared before the data plate in the class, so it already exists when its
// pointer is handed over, and it is destroyed after the data plate. Keep that order. The settings
// and feedback objects are not owned and must outlive this one.
CCalibrateEcm::CCalibrateEcm(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CLogger(feedback),
      settings_(settings),
      feedback_(feedback),
      communicator_(std::make_unique<CCommunicator>(settings, this)),
      dataPlate_(std::make_unique<CDataPlate>(communicator_.get(), feedback, this)) {}

// Defined here because the header only forward-declares the communicator and data plate classes,
// and unique_ptr needs the complete types to delete them.
CCalibrateEcm::~CCalibrateEcm() = default;

void CCalibrateEcm::ReportProgress(std::u16string_view message, int32_t percentage) {
    if (!feedback_) return;
    // lastMessage_ starts empty, so an empty first text is not sent. Without feedback it is not
    // updated either.
    if (message != lastMessage_) {
        lastMessage_ = message;
        feedback_->UpdateMessage(message);
    }
    feedback_->UpdatePercentage(percentage);
}

void CCalibrateEcm::ShowDialog(VARIANT* answer, std::u16string_view message,
                               std::u16string_view caption, int32_t type) {
    // Without feedback the answer stays as the caller set it, so callers must initialise it first.
    if (feedback_) feedback_->DisplayDialog(answer, message, caption, type);
}

void CCalibrateEcm::ShowNotice(std::u16string_view message, uint32_t caption) {
    // Zeroed means VT_EMPTY, so the VariantClear below is valid even when no dialog was shown;
    // otherwise it frees whatever the client answered.
    VARIANT answer{};
    ShowDialog(&answer, message, ResourceText(caption), 0);
    VariantClear(&answer);
}

int32_t CCalibrateEcm::ProcessHeaderRecord(const std::string& /*record*/, uint32_t /*address*/,
                                           uint32_t /*length*/) {
    // The variant alone decides. ProcessNonStandardDPRecs narrows the answer to a signed byte, so
    // 255 reaches its caller as -1.
    return ecmVariant_ == 0 || ecmVariant_ == 2 ? kHeaderRecordSkipped : 0;
}

std::optional<CalibrationFileLayout> CCalibrateEcm::FileLayout() const {
    CalibrationFileLayout layout;
    const uint16_t ecmType = settings_->GetEcmType();
    // With an empty block table even these types use the family's boundaries; only a table that is
    // present but undecodable gives nothing.
    if (tableCutEcmType(ecmType) && !blockTable_.empty()) {
        const std::optional<BlockTable> table = DecodeBlockTable(blockTable_, ecmType);
        if (!table) return std::nullopt;
        layout.cutAtTableEnds = true;
        // Each end is the first address past its block: start 0x1000 with length 0x200 gives
        // 0x1200.
        for (size_t i = 0; i < table->starts.size(); ++i)
            layout.tableEnds.push_back(table->starts[i] + table->lengths[i]);
        return layout;
    }
    layout.boundaries = blockBoundaries_;
    layout.splitAtBoundaries = splitAtBoundaries_;
    return layout;
}

int32_t CCalibrateEcm::GenReadCalFile() {
    const std::u16string text = ResourceText(kTextReadingCalibrationFile);
    const auto progress = [&](int32_t percentage) { ReportProgress(text, percentage); };
    // This code stands only if no layout is found; otherwise the reader's result replaces it.
    int32_t result = kHeaderRecordsInvalid;
    // A table that cannot be read would cut the image wrongly: nothing is read then.
    if (const std::optional<CalibrationFileLayout> layout = FileLayout()) {
        // The settings' file text is one name here, whatever commas it holds.
        result = ReadCalibrationFile(
            win::toNativePath(settings_->GetCalibrationFileList()), *layout,
            blocks_, progress);
    } else {
        progress(0);
        // Swapping with an empty vector also releases the capacity, which clear() would keep.
        std::vector<CalibrationBlock>().swap(blocks_);
    }
    // Only ever set here: a good read does not undo an earlier failure.
    if (result != 0) failed_ = true;
    blockCount_ = uint16_t(blocks_.size());
    Log(1, result, "GenReadCalFile(): %d blocks", blockCount_);
    return result;
}

// Pointers obtained from FindImageAddress point into the blocks and are invalid after this call.
void CCalibrateEcm::FreeCalibrationData() {
    std::vector<CalibrationBlock>().swap(blocks_);
    std::vector<std::string>().swap(headerRecords_);
    std::vector<uint8_t>().swap(blockTable_);
    blockCount_ = 0;
}

std::u16string CCalibrateEcm::ResourceText(uint32_t number) {
    // Starts null so that SysFreeString, which accepts null, can run even if no string was loaded.
    // The text is copied before the BSTR is freed.
    BSTR text = nullptr;
    LoadResourceString(number, &text);
    std::u16string result = WideToWString(text);
    SysFreeString(text);
    return result;
}

void CCalibrateEcm::Pause(uint32_t ms) {
    base::clock().sleepMs(ms);
}

}  // namespace download
