// CWend45Calibration: the calibration object of a Wend 4.5 module, reached through its secured
// session. A download (mode 2, the module runs its application) takes the module's change lock,
// sends it to its boot loader through the run-location operation, writes the blocks with the
// common block loop over the Wend 4.5 layout, reconnects to the restarted application, takes the
// change lock again and sets the super user; once the post-transfer processes are done it saves
// the changes and releases the lock. Mode 4 (an application of an earlier level) goes to the
// boot loader by Mfp commands instead; other modes start in the boot loader.
//
// The module's operations are the destination server's operation entities of the module's
// configuration file. The fixed waits (1000 ms after each change-lock request and release) and
// the job's ReconnectTimeout and UpdateStatusTimeout pass on the process clock.
//
// A failure or cancel half-way undoes nothing in the module: before the switch it stays in its
// application with the change lock taken, after it in the boot loader with the blocks written so
// far; only the destination server's description is put back (by the base's template). A cancel
// skips the closing save and release; a run that failed before the closing operations still
// releases the lock and keeps its failure as the result.
//
// Uploads refuse a module that runs its boot loader (diagnostic 261) and otherwise read the
// module back with the Wend 4.5 layout and header records. Failures are raised with the hops
// "CWend45Calibration::ExecuteDownload", "::XferProcess" and "::ExecuteUpload".
#pragma once

#include <cstdint>
#include <string_view>

#include "transfer/calibration.h"

namespace transfer {

// Calibration modes that change how a Wend 4.5 download reaches the boot loader.
inline constexpr int32_t kModeSecuredApplication = 2;
inline constexpr int32_t kModeMfpApplication = 4;

class CWend45Calibration : public CCalibration {
  public:
    CWend45Calibration() = default;
    explicit CWend45Calibration(CConfigurationSetting* configuration)
        : CCalibration(configuration) {}
    ~CWend45Calibration() override;

    HRESULT ExecuteUpload(std::string_view calFilePath) override;
    HRESULT ExecuteDownload() override;
    HRESULT GetRunLocation(int32_t* runLocation) override;
    HRESULT XferProcess() override;

    // The secured-session read first in mode 2, the Mfp read first otherwise; the other only
    // when the first fails. Whether one succeeded.
    bool GetModuleSerialNumber();
    bool GetModulePartNumber();
    // Mode 4: the prepare command, the recalibration status written to entry 11, then the
    // command to run the boot loader; nothing in other modes.
    HRESULT RombootByMfp();

  protected:
    bool hasBlockTransfer() const { return download_ != nullptr; }

  private:
    void prepareTransfer();
    HRESULT toBootLoader();
    HRESULT transferBlocks();
    HRESULT backToApplication();
    // The module's device: the calibration's, else the one behind the module's server.
    IQzWnxDevice* moduleDevice();
    void sleepMs(int32_t ms) const;
};

}  // namespace transfer
