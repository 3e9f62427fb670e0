// CCalibrateSturnel: the Sturnel engine (ECM types 20 and 22), an engine controller that works
// with a gas-engine controller; one job downloads both. The job's calibration-file list holds
// the engine's calibration first and the controller's label file second.
//
// Send checks the engine, runs a whole controller calibration (CCalibrateGCM, whose outcome
// only shows in the report's controller line and never stops the engine's download), loads the
// engine with the heavy-duty header records and module writer under its identification word
// (0x1D0A, the modules, 0x2B16, command 105; no erase), then downloads the controller's label
// containers and label data: a failed label download fails the job. The controller steps leave
// the link's instruction protocol at the controller's.
//
// The engine's image is cut by its block table; a module larger than a block buffer continues
// in a new block at the buffer's end. Every wait goes through the process clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calibrate_hdd.h"

namespace download {

class CCalibrateGCM;

class CCalibrateSturnel : public CCalibrateHdd {
  public:
    CCalibrateSturnel(CCalibrationSettings* settings, CUIFeedback* feedback);

    // 0 or the code of the settings or connection check; the outcome is failed().
    int32_t Run() override;
    // Gives failed().
    bool Send() override;
    // Command 102 whatever the module's program state, then GetID; 0 or the failed step's code.
    int32_t VerifyCorrectEcm() override;
    // The header records of the list's first file (the argument is not used).
    std::vector<std::string> GetHdrRecs(const std::u16string& ignored) override;
    // 0 or the failed step's code.
    int32_t LoadCore() override;
    // Accepts "NG".
    int32_t GetID() override;
    std::u16string GetEcmName() override;
    // The list's first file, cut by the block table; 0 or its code (22 for no file, 28 without
    // a block table).
    int32_t GenReadCalFile() override;

    // A whole controller calibration on the list's second file; the controller's Run result.
    int32_t RunGcmCalibration();
    // The controller's label containers and label data; 0 or the failed step's code.
    int32_t DownloadGcmLabels();

    bool gcmCalibrated() const { return gcmCalibrated_; }

  private:
    void SendSteps();
    void RestoreSteps();
    // The closing report's lines.
    std::u16string Report() const;
    // The controller's instruction protocol on the link, the first open option 0.
    void SetControllerLink();

    bool gcmCalibrated_ = false;
};

}  // namespace download
