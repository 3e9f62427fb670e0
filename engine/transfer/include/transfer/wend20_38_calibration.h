// CWend20_38Calibration: the calibration object of the Tervin (type 2), Wend 2.0 (5) and Wend
// 3.8 (7) modules. A download walks a running module by Mfp commands through stop broadcast,
// acknowledgement, preparation, the safe-to-program check and the recalibration-in-progress
// status into its boot loader (each step only as the module's status allows; a module already
// in its boot loader skips the broadcast and the boot-loader command), or, for a module still
// running a Wend 4.5 calibration (mode 5), through the secured session's change lock and
// run-location operations. Then the common block loop over the family's layout, the job's
// ReconnectTimeout, a valid program checked and the destination server given the calibration's
// description and the product's data structures. Tervin modules are asked to have their key
// switched off and on around the transfer. With DataPlate enabled a Wend 3.8 download carries
// the data plate into the image once before the blocks.
//
// Waits pass on the process clock. A cancel returns what was reached; nothing is undone in the
// module. A final status read that fails ends the download with its result. Failures are raised
// with the hops "CWend20_38Calibration::XferProcess" and so on.
//
// Uploads read the run location from the server's ConfigFile.RUN_LOC (Run_Location for Wend
// 3.8) and refuse the boot loader (diagnostic 261) and an unknown location.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/calibration.h"

struct IQzMfpCommandRequest;

namespace transfer {

class CDownload;

// The calibration mode of a module that still runs a Wend 4.5 calibration.
inline constexpr int32_t kModeWend45Application = 5;

class CWend20_38Calibration : public CCalibration {
  public:
    CWend20_38Calibration() = default;
    explicit CWend20_38Calibration(CConfigurationSetting* configuration)
        : CCalibration(configuration), protocolName_(u"J1939") {}
    ~CWend20_38Calibration() override;

    HRESULT ExecuteUpload(std::string_view calFilePath) override;
    HRESULT GetRunLocation(int32_t* runLocation) override;
    HRESULT XferProcess() override;

    // The status word as an ECMStatus; the read's HRESULT.
    HRESULT GetECMStatus(int32_t* status);
    // Writes the recalibration-in-progress word in the destination's byte order; only the
    // device argument is used.
    HRESULT PutECMStatus2RIP(CDownload* download, IQzWnxDevice* device,
                             IQzMfpCommandRequest* command);
    // The change lock, then the run location set to the boot loader, through the device's
    // secured session; the answers are not looked at and the lock is not released.
    HRESULT RombootByVorn();
    // The secured session first in mode 5, module detection first otherwise.
    bool GetModulePartNumber();
    bool GetModuleSerialNumber();
    // The kept product's data structures for the destination's tree.
    HRESULT AttachProductSelector();

  private:
    com::Ptr<IQzMfpCommandRequest> prepareTransfer();
    void readSessionSettings();
    void toBootLoader();
    void mfpToBootLoader();
    void findModuleAfterSwitch(bool extraInfo);
    HRESULT transferAndCheck(IQzMfpCommandRequest* command);
    int32_t jobType() const;
    uint32_t destinationOrder() const;
    IQzWnxDevice* moduleDevice();
    void sleepMs(int32_t ms) const;

    std::u16string protocolName_;
};

}  // namespace transfer
