// CCalibrateEcm: construction, the client-facing slots and the calibration file.
#include "calibrate_ecm.h"

#include "base/clock.h"
#include "base/text.h"
#include "com/bstr.h"
#include "communicator.h"
#include "download/calibration_settings.h"
#include "download/text_helpers.h"
#include "download/ui_feedback.h"
#include "download/xml_com_module.h"
#include "win/install_root.h"

namespace download {
namespace {

// Resource strings of the file read.
constexpr uint32_t kTextReadingCalibrationFile = 109;

// What ProcessHeaderRecord answers for modules without an application to keep.
constexpr int32_t kHeaderRecordSkipped = 255;

}  // namespace

CCalibrateEcm::CCalibrateEcm(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CLogger(feedback),
      settings_(settings),
      feedback_(feedback),
      communicator_(std::make_unique<CCommunicator>(settings, this)) {}

CCalibrateEcm::~CCalibrateEcm() = default;

void CCalibrateEcm::ReportProgress(std::u16string_view message, int32_t percentage) {
    if (!feedback_) return;
    if (message != lastMessage_) {
        lastMessage_ = message;
        feedback_->UpdateMessage(message);
    }
    feedback_->UpdatePercentage(percentage);
}

void CCalibrateEcm::ShowDialog(VARIANT* answer, std::u16string_view message,
                               std::u16string_view caption, int32_t type) {
    if (feedback_) feedback_->DisplayDialog(answer, message, caption, type);
}

int32_t CCalibrateEcm::ProcessHeaderRecord(const std::string& /*record*/, uint32_t /*address*/,
                                           uint32_t /*length*/) {
    return ecmVariant_ == 0 || ecmVariant_ == 2 ? kHeaderRecordSkipped : 0;
}

int32_t CCalibrateEcm::GenReadCalFile() {
    CalibrationFileLayout layout;
    layout.boundaries = blockBoundaries_;
    layout.splitAtBoundaries = splitAtBoundaries_;
    const std::u16string text = ResourceText(kTextReadingCalibrationFile);
    // The settings' file text is one name here, whatever commas it holds.
    const int32_t result = ReadCalibrationFile(
        win::toNativePath(base::utf16ToAnsi(settings_->GetCalibrationFileList())), layout, blocks_,
        [&](int32_t percentage) { ReportProgress(text, percentage); });
    if (result != 0) failed_ = true;
    blockCount_ = uint16_t(blocks_.size());
    Log(1, result, "GenReadCalFile(): %d blocks", blockCount_);
    return result;
}

void CCalibrateEcm::FreeCalibrationData() {
    std::vector<CalibrationBlock>().swap(blocks_);
    std::vector<std::string>().swap(headerRecords_);
    std::vector<uint8_t>().swap(blockTable_);
    blockCount_ = 0;
}

std::u16string CCalibrateEcm::ResourceText(uint32_t number) {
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
