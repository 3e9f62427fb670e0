// CCalibrateGCM's connection, calibration and label steps; see calibrate_gcm.h.
#include "calibrate_gcm.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "calibrate_ecm_texts.h"
#include "communicator.h"
#include "data_link_descriptors.h"
#include "download/calibration_settings.h"
#include "win/debug_output.h"

namespace download {
namespace {

constexpr int32_t kGcmJ1708WriteSize = 240;
constexpr int32_t kGcmNotReached = 11;
constexpr int32_t kGcmSendException = 14;
constexpr int32_t kGcmAnnouncementFailed = 24;
constexpr int32_t kGcmNoAnswer = 37;
constexpr int32_t kGcmChecksumMismatch = 42;
constexpr int32_t kGcmNoContainer = 43;

constexpr uint16_t kGcmItemLength = 10;
constexpr uint16_t kGcmPieceSize = 10;
constexpr uint32_t kGcmPrepareAddress = 8;
constexpr uint32_t kGcmChecksumPauseMs = 1000;
constexpr uint32_t kGcmLabelPiecePauseMs = 300;
// The pieces take the bar to 98 % at most; LoadCore and DownloadLabels report 100 after they have
// asked for the checksum.
constexpr double kGcmSendShare = 98.0;

void debugLine(const std::string& text) {
    win::outputDebugString(text + "\n");
}

}  // namespace

CCalibrateGCM::CCalibrateGCM(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateEcm(settings, feedback) {
    auditTrailValue_ = 0;
    noKeyDialog_ = true;
    dialogPending_ = false;
    // Changes the caller's settings object, and only for J1708; on another data link its family
    // options stay as they were.
    if (settings->GetDataLinkProtocol() == kProtocolJ1708) {
        settings->SetFamilyOption2(kGcmInstructionProtocol);
        settings->SetFamilyOption1(kGcmJ1708WriteSize);
    }
}

std::u16string CCalibrateGCM::GetEcmName() {
    return u"Woodward GCM";
}

// Shared by Run and ConnectGcm, which differ only in the text shown. Both addresses are set before
// the device is opened. Failures are returned without touching failed_, which is left to the
// caller.
int32_t CCalibrateGCM::OpenController(uint32_t text) {
    const std::u16string connecting = ResourceText(text);
    ReportProgress(connecting, 10);
    if (int32_t code = CheckSettings()) return code;
    ReportProgress(connecting, 50);
    communicator_->SetDeviceAddress(kGcmAddress);
    communicator_->SetJ1708Address(kGcmAddress);
    if (communicator_->OpenDeviceAt(kGcmAddress) != 0) return kGcmNotReached;
    ReportProgress(connecting, 100);
    return 0;
}

// Replaces the base sequence, so there is no saving, restoring or restore report. When the
// connection succeeds but Send fails, result is still 0 and only failed_ shows the failure.
int32_t CCalibrateGCM::Run() {
    failed_ = false;
    int32_t result = 0;
    try {
        communicator_->SetLocalAddress(kGcmLocalAddress);
        ReportProgress(ResourceText(kTextGcmCalibration), 0);
        result = OpenController(kTextGcmConnecting);
        if (result == 0 && Send()) {
            ReportProgress(ResourceText(kTextGcmCalibrated), 100);
            return 0;
        }
    } catch (...) {
        // Keeps a code that was already found; an exception with no code yet counts as not
        // reached.
        if (result == 0) result = kGcmNotReached;
    }
    failed_ = true;
    ReportProgress(ResourceText(kTextGcmFailed), 0);
    return result;
}

// Opens the controller for a label download without running the calibration. A code from the
// settings check passes through unchanged, and failed_ is not touched.
int32_t CCalibrateGCM::ConnectGcm() {
    try {
        communicator_->SetLocalAddress(kGcmLocalAddress);
        ReportProgress(ResourceText(kTextGcmLabels), 0);
        return OpenController(kTextGcmConnectingLabels);
    } catch (...) {
        return kGcmNotReached;
    }
}

// Returns true on success, the reverse of CCalibrateEcm::Send, which returns failed_. The flag is
// not cleared here, so one left set by an earlier failure makes the result false even if every
// step succeeds; Run clears it first.
bool CCalibrateGCM::Send() {
    try {
        if (int32_t code = SendSteps()) {
            Log(1, code, "CCalibrateGCM::Send():");
            failed_ = true;
        }
    } catch (...) {
        failed_ = true;
    }
    return !failed_;
}

// WgcRequest gives nonzero for an answer, unlike the calls here where 0 means success. The buffer
// must hold at least kGcmItemLength bytes.
bool CCalibrateGCM::ReadItem(uint32_t item, uint8_t* buffer) {
    return communicator_->WgcRequest({kControllerRead, item, buffer, kGcmItemLength}) != 0;
}

int32_t CCalibrateGCM::SendSteps() {
    uint8_t buffer[kGcmItemLength + 1] = {};
    ReportProgress(ResourceText(kTextGcmReadingIdentification), 0);
    if (!ReadItem(kGcmItemIdentification, buffer)) return kGcmNoAnswer;
    // Ends at the first zero byte, or takes all ten bytes when there is none.
    identification_.assign(reinterpret_cast<const char*>(buffer),
                           std::find(buffer, buffer + kGcmItemLength, 0) - buffer);

    ReportProgress(ResourceText(kTextGcmReadingContainer), 0);
    // Cleared before each read, so that a shorter answer cannot leave bytes of the previous item
    // behind.
    std::fill(std::begin(buffer), std::end(buffer), 0);
    if (!ReadItem(kGcmItemContainer, buffer)) return kGcmNoContainer;
    // High byte first: 01 2C gives 300. The number selects what is loaded from the file below, so
    // it has to be read before that.
    containerNumber_ = uint16_t(buffer[0] << 8 | buffer[1]);

    ReportProgress(ResourceText(kTextGcmReadingChecksumKind), 0);
    std::fill(std::begin(buffer), std::end(buffer), 0);
    if (!ReadItem(kGcmItemChecksumKind, buffer)) return kGcmNoAnswer;
    checksumKind_ = buffer[0];

    ReportProgress(ResourceText(kTextGcmReadingLabelFile), 0);
    image_.SetSettings(settings_);
    // Loaded before the preparing write, so a file that cannot be used ends the download before
    // anything is written to the controller.
    if (int32_t code = image_.LoadCalibration(containerNumber_, fileIndex_)) return code;

    // The controller's answer to the preparing write does not stop the download.
    ReportProgress(ResourceText(kTextGcmPreparing), 0);
    communicator_->WgcRequest({kControllerWrite, kGcmPrepareAddress, buffer, 0});

    if (int32_t code = LoadCore()) return code;

    ReportProgress(ResourceText(kTextGcmReadingChecksum), 0);
    std::fill(std::begin(buffer), std::end(buffer), 0);
    if (!ReadItem(kGcmItemChecksum, buffer)) return kGcmNoAnswer;
    controllerChecksum_ = uint16_t(buffer[0] << 8 | buffer[1]);
    if (controllerChecksum_ != image_.GetChecksum(checksumKind_))
        debugLine("Checksum of downloaded GCM data doesnt match that in cal file.");
    return 0;
}

// Adds up the sizes first because each percentage needs the total. An empty set of blocks never
// reaches the division, as that happens only once a piece has been sent.
int32_t CCalibrateGCM::SendBlocks(const WoodWardBlocks& blocks, uint32_t pauseMs) {
    uint64_t total = 0;
    for (const auto& [number, block] : blocks) total += block.bytes.size();
    // The counters of both label kinds are added, so the second label download on this object
    // shows the other text, whichever kind it is. LoadCore does not count its own tries.
    const uint32_t text =
        labelContainerTries_ + labelDataTries_ > 1 ? kTextProgrammingGcmAgain : kTextProgrammingGcm;
    const std::u16string programming = ResourceText(text);

    int32_t result = 0;
    uint64_t sent = 0;
    // Starts below 0 so that a first percentage of 0 is reported too.
    int32_t reported = -1;
    // Runs on across blocks: the first piece of the whole transfer is 1, and a new block does not
    // restart it.
    uint16_t sequence = 0;
    for (const auto& [number, block] : blocks) {
        if (number == 0) {
            uint8_t announcement[2] = {};
            // A failed announcement is remembered as 24, but the blocks are still sent.
            if (communicator_->WgcRequest(
                    {kControllerWriteLabel, block.start, announcement, sizeof announcement}) == 0)
                result = kGcmAnnouncementFailed;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(block.bytes.data());
        // A block of 25 bytes starting at 100 goes out as 10, 10 and 5 bytes at 100, 110 and 120.
        for (size_t offset = 0; offset < block.bytes.size(); offset += kGcmPieceSize) {
            const auto length =
                uint8_t(std::min<size_t>(kGcmPieceSize, block.bytes.size() - offset));
            const auto descriptor = controllerDescriptor<WNX_WRITE_PARAMS>(
                {length, uint16_t(block.start + offset), ++sequence, 0});
            communicator_->WgcWrite(descriptor, bytes, uint32_t(offset));
            if (pauseMs) Pause(pauseMs);
            sent += length;
            // The first 10 of 250 bytes give 10 * (98 / 250) = 3.92, reported as 3. Pieces that do
            // not raise the whole number report nothing.
            const auto percentage = int32_t(double(sent) * (kGcmSendShare / double(total)));
            if (percentage > reported) {
                ReportProgress(programming, percentage);
                reported = percentage;
            }
        }
    }
    return result;
}

uint16_t CCalibrateGCM::ReadBroadcastChecksum() {
    std::unique_ptr<uint8_t[]> checksum;
    // The result 0 can mean no answer as well as a checksum of 0. In DownloadLabels a missing
    // answer therefore fails as a mismatch whenever the file's checksum is not 0.
    communicator_->ReadGcmChecksum(communicator_->DeviceAddress().device, &checksum);
    return checksum ? uint16_t(checksum[0] << 8 | checksum[1]) : 0;
}

int32_t CCalibrateGCM::LoadCore() {
    try {
        WoodWardBlocks blocks;
        image_.GetCalibrationBlocks(blocks);
        const int32_t result = SendBlocks(blocks, 0);
        Pause(kGcmChecksumPauseMs);
        // The value is not used here; SendSteps compares the one it reads afterwards as
        // kGcmItemChecksum.
        ReadBroadcastChecksum();
        ReportProgress(lastMessage_, 100);
        return result;
    } catch (...) {
        // Caught here rather than in Send, so that SendSteps gets a code to return and Send can
        // log it.
        ReportProgress(ResourceText(kTextGcmDownloadFailed), 0);
        return kGcmSendException;
    }
}

void CCalibrateGCM::ResetGcm() {
    try {
        communicator_->resetControl(communicator_->DeviceAddress().device);
    } catch (...) {
        // The controller restarts on its own when it has taken the download.
    }
}

// Has to come before DownloadLabels, which takes both its blocks and the expected checksum from
// image_. SetFileIndex chooses the file.
int32_t CCalibrateGCM::LoadLabelFile() {
    image_.SetSettings(settings_);
    return image_.LoadLabels(fileIndex_);
}

int32_t CCalibrateGCM::DownloadLabels(uint16_t kind) {
    try {
        WoodWardBlocks blocks;
        // Any kind other than kGcmLabelContainers sends the label data. The counter goes up before
        // SendBlocks, which picks its text by it.
        if (kind == kGcmLabelContainers) {
            ++labelContainerTries_;
            image_.GetContainerBlocks(blocks);
        } else {
            ++labelDataTries_;
            image_.GetLabelDataBlocks(blocks);
        }
        // Label pieces are spaced out, unlike calibration pieces: 250 bytes make 25 pieces and so
        // 7.5 seconds of pauses alone.
        int32_t result = SendBlocks(blocks, kGcmLabelPiecePauseMs);
        const uint16_t controller = ReadBroadcastChecksum();
        const uint32_t file = image_.GetLabelChecksum(kind);
        char text[96];
        // The longest line is 51 fixed characters, 10 and 5 digits and the closing zero, 67 in
        // all.
        std::snprintf(text, sizeof text, "DownloadLabels :: Checksum_in_cal=%u Checksum_in_ECM=%u",
                      unsigned(file), unsigned(controller));
        debugLine(text);
        // A mismatch replaces a 24 from the announcement; when the checksums agree, the 24 is
        // still returned.
        if (file != controller) {
            debugLine("Checksum match failure.");
            result = kGcmChecksumMismatch;
        }
        ReportProgress(lastMessage_, 100);
        return result;
    } catch (...) {
        ReportProgress(ResourceText(kTextGcmDownloadFailed), 0);
        return kGcmSendException;
    }
}

}  // namespace download
