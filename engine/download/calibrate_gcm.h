// CCalibrateGCM: the gas-engine controller of an outside firm (ECM type 46 on its own, and the
// second device of a Sturnel job). The controller speaks the data link's WGC protocol at address
// 175: the calibrator reads its identification, container number and checksum kind, loads that
// container from the label file (CCalibrationImageWoodWard), announces the first block, sends
// every block in pieces of at most 10 bytes and compares the checksum the controller reports
// with the file's. A calibration checksum that differs is only written to the debug output; a
// label checksum that differs fails the label download (42).
//
// The controller answers its checksum and its reset by broadcast (the communicator waits for
// them). Every wait goes through the process clock. Not a heavy-duty module: no header records,
// no identifier, nothing saved or restored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calibrate_ecm.h"
#include "calibration_image_woodward.h"

namespace download {

// The controller's address, and the tool's while it talks to it.
inline constexpr uint8_t kGcmAddress = 175;
inline constexpr uint8_t kGcmLocalAddress = 64;
// The J1708 instruction protocol of the controller's address (WGC).
inline constexpr int32_t kGcmInstructionProtocol = 9;

// The controller items the calibrator reads.
inline constexpr uint32_t kGcmItemIdentification = 4;
inline constexpr uint32_t kGcmItemContainer = 5;
inline constexpr uint32_t kGcmItemChecksum = 7;
inline constexpr uint32_t kGcmItemChecksumKind = 10;

// DownloadLabels' kinds.
inline constexpr uint16_t kGcmLabelContainers = 1;
inline constexpr uint16_t kGcmLabelData = 2;

class CCalibrateGCM : public CCalibrateEcm {
  public:
    CCalibrateGCM(CCalibrationSettings* settings, CUIFeedback* feedback);

    // Connects to the controller and has Send calibrate it: 0, 11 when the controller cannot be
    // reached, or the settings check's code. A failed download shows only in failed().
    int32_t Run() override;
    // The controller's calibration; true when `failed` stayed clear.
    bool Send() override;
    // Sends the calibration blocks; 0, 14 or 24.
    int32_t LoadCore() override;
    int32_t VerifyCorrectEcm() override { return 0; }
    std::vector<std::string> GetHdrRecs(const std::u16string&) override { return {}; }
    int32_t GetID() override { return 0; }
    std::u16string GetEcmName() override;

    // Which entry of the job's calibration-file list is the label file.
    void SetFileIndex(uint32_t index) { fileIndex_ = index; }
    // Opens the controller's device; 0 or 11.
    int32_t ConnectGcm();
    // Resets the controller; what fails is ignored.
    void ResetGcm();
    // Reads the label containers and label data of the label file; 0 or 26.
    int32_t LoadLabelFile();
    // Sends the label containers (kGcmLabelContainers) or the label data (kGcmLabelData) and
    // compares the controller's checksum with the file's; 0, 14, 24 or 42.
    int32_t DownloadLabels(uint16_t kind);

    const std::string& identification() const { return identification_; }
    uint16_t containerNumber() const { return containerNumber_; }
    uint16_t checksumKind() const { return checksumKind_; }
    uint16_t controllerChecksum() const { return controllerChecksum_; }
    const CCalibrationImageWoodWard& image() const { return image_; }

  private:
    // Opens the device at the controller's address, with `text` at 10, 50 and 100 %; 0 or 11
    // (a failed settings check gives its own code).
    int32_t OpenController(uint32_t text);
    // Send's steps; 0 or the code that ends them.
    int32_t SendSteps();
    // Reads `item` into `buffer` (10 bytes); false when nothing came back.
    bool ReadItem(uint32_t item, uint8_t* buffer);
    // Announces block 0 and sends every block in pieces, pausing `pauseMs` after each; 0 or 24.
    int32_t SendBlocks(const WoodWardBlocks& blocks, uint32_t pauseMs);
    // The checksum the controller broadcasts, first byte high; 0 when nothing came back.
    uint16_t ReadBroadcastChecksum();

    CCalibrationImageWoodWard image_;
    std::string identification_;
    uint16_t containerNumber_ = 0;
    uint16_t checksumKind_ = 0;
    uint16_t controllerChecksum_ = 0;
    uint32_t fileIndex_ = 0;
    uint16_t labelDataTries_ = 0;
    uint16_t labelContainerTries_ = 0;
};

}  // namespace download
