// CPavrikCalibration: the calibration object of a Pavrik module, programmed over J1708 with Mfp
// requests only. A download stops the module's broadcast, checks that it is safe to program
// (only while it runs a valid program), marks the recalibration in progress, commands it into
// its boot loader (unless it runs there already), writes the blocks with the common block loop
// over the Pavrik layout (no erase), waits the job's ReconnectTimeout and checks that the
// module came back with a valid program. The destination server then describes the source's
// calibration and gets the data structures of the product module detection finds; a detection
// or attachment that fails is logged and the download still succeeds.
//
// A final status read that fails by its result ends the download with that result. The waits
// pass on the process clock. Nothing is undone in the module on failure.
//
// Uploads read the run location from the status word (a valid program is the application when
// its calibration date can be read) and refuse the boot loader (diagnostic 261) and an unknown
// location. Failures are raised with the hops "CPavrikCalibration::XferProcess" and so on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/calibration.h"

struct IQzMfpCommandRequest;

namespace transfer {

class CDownload;

class CPavrikCalibration : public CCalibration {
  public:
    CPavrikCalibration() = default;
    explicit CPavrikCalibration(CConfigurationSetting* configuration)
        : CCalibration(configuration), protocolName_(u"J1708") {}
    ~CPavrikCalibration() override;

    HRESULT ExecuteUpload(std::string_view calFilePath) override;
    HRESULT GetRunLocation(int32_t* runLocation) override;
    HRESULT XferProcess() override;

    // The module's status word as an ECMStatus (1 valid program ... 7 unknown); the read's
    // HRESULT.
    HRESULT GetECMStatus(int32_t* status);
    // Writes the recalibration-in-progress word to the module; the first and third arguments
    // are not used. Only a J1708 calibration may.
    HRESULT PutECMStatus2RIP(CDownload* download, IQzWnxDevice* device,
                             IQzMfpCommandRequest* command);

  private:
    com::Ptr<IQzMfpCommandRequest> prepareTransfer();
    void toBootLoader();
    HRESULT transferBlocks(IQzMfpCommandRequest* command);
    HRESULT attachStructuresAfterDownload();
    IQzWnxDevice* moduleDevice();
    void sleepMs(int32_t ms) const;

    std::u16string protocolName_;
};

}  // namespace transfer
