// CSollamCalibration: the calibration object of a Sollam module (calibration type 3). The
// module keeps its calibration in EE from 0x8000 up behind a RAM buffer it exposes, so the
// engine programs it itself rather than through the block loop: it has the module copy an EE
// range into the buffer (copy registers at entries 0x404C, 0x404E, 0x4050 and command 15),
// overwrites the buffer with Mfp writes and has the module write it back (command 20). A
// footprint word in the EE marks a download in progress; the written range is read back and
// compared, and the module is re-initialised until its EE checksum is good.
//
// Before writing it checks the module's identifier, that engine and vehicle stand still and the
// module's security (an unsecured module's password goes to the device's Password only: never
// logged, traced or written to the debug output), then either the test pattern of a blank
// module or the state an earlier download left. A download the module cannot complete (the
// read-back fails twice, or the checksum fault stays) ends in state 5 and fails: the module is
// unusable until the next download, which finds the footprint and writes again.
//
// The RAM buffer values, the EE parameter address and the parameter block are process-wide (a
// blank module is written with those of the previous download, the initial ones in a fresh
// process); one Sollam download runs at a time in a process. The re-initialisation waits pass
// on the process clock. Failures are raised with the hop "CSollamCalibration::<operation>".
// Texts for whoever watches the process go to the debug output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/bin_image.h"
#include "kernel/msg.h"
#include "transfer/calibration.h"
#include "transfer/sollam_module_constants.h"

enum tagMfpReadTypeEnum : int32_t;
enum tagMfpWriteTypeEnum : int32_t;
enum tagMfpCommandEnum : int32_t;

namespace transfer {

// Where a Sollam module runs from, besides the boot loader and unknown.
inline constexpr int32_t kRunLocationSollamEeprom = 3;
inline constexpr int32_t kRunLocationSollamRam = 4;

// Download states of a Sollam download.
enum class SollamState : int32_t {
    Initial = 0,
    Blank = 1,
    Calibrated = 2,
    Footprint = 3,
    Failed = 5,
    Finished = 6,
};

// The values every Sollam download of the process shares.
struct SollamProcessValues {
    uint16_t ramBufferAddress = 0xD000;
    uint16_t ramBufferSize = 0x1400;
    uint16_t eeParameterAddress = 0;
    std::array<uint8_t, 4> parameterBlock{};
};
// A copy of the process's values, and putting back the initial ones (a fresh process).
SollamProcessValues CurrentSollamProcessValues();
void ResetSollamProcessValues();

class CSollamCalibration : public CCalibration {
  public:
    CSollamCalibration();
    explicit CSollamCalibration(CConfigurationSetting* configuration);
    ~CSollamCalibration() override;

    HRESULT ExecuteUpload(std::string_view calFilePath) override;
    HRESULT GetRunLocation(int32_t* runLocation) override;
    HRESULT XferProcess() override;

    // One Mfp read: up to 4 bytes as an integer (first byte lowest), more as a byte array. A
    // read the module answers without success leaves `value` as it was.
    HRESULT getMfpParamValue(int32_t length, int32_t location, tagMfpReadTypeEnum readType,
                             VARIANT* value);
    HRESULT putMfpParamValue(int32_t length, const std::vector<uint8_t>& data, int32_t location,
                             tagMfpWriteTypeEnum writeType);
    HRESULT processMfpCommand(tagMfpCommandEnum operation);
    HRESULT getCalEE_CKSUMAddr(uint32_t* address);
    HRESULT writeEEDataToRam(int32_t eeAddress, int32_t ramAddress, int32_t words);
    HRESULT writeParamData(int32_t eeAddress, int32_t ramAddress, int32_t words,
                           const std::vector<uint8_t>& data);
    HRESULT sendDataBlock(int32_t length, const std::vector<uint8_t>& data, int32_t address);
    HRESULT getFOOTPRINTState(bool* set);
    HRESULT setFOOTPRINTState(bool set);
    HRESULT writeBlockToEE();
    HRESULT compareEEBlockToCal(bool* equal);
    HRESULT eeCkSumFaultStatus(bool* fault);
    HRESULT checkMotorolaTestPattern(bool* matched);
    HRESULT checkECMSecurity(bool* secured, int32_t* phase);

    SollamState downloadState() const { return state_; }
    uint32_t eeEnd() const { return eeEnd_; }
    bool eeChecksumFault() const { return eeChecksumFault_; }

  private:
    void setUp();
    HRESULT download();
    HRESULT prepareCalibratedModule(uint32_t checksumAddress, HRESULT& hr);
    HRESULT reinitialise();
    // A 16-bit word (or the address an entry holds) read into `value`; false when the read
    // gave no integer.
    bool readWord(int32_t length, int32_t location, tagMfpReadTypeEnum readType, uint32_t& value,
                  HRESULT& hr);
    void progress(int32_t identifier, std::u16string_view text);
    void logError(std::u16string_view text, int32_t line) const;

    std::string protocolName_;
    bool eeChecksumFault_ = false;
    SollamState state_ = SollamState::Initial;
    uint32_t eeEnd_ = 0;
    com::Ptr<IQzProgressMsg> progressMessage_;
    com::Ptr<IQzBinaryDataList> sourceImage_;
    SollamModuleConstants constants_;
};

}  // namespace transfer
