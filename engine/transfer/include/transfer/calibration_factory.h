// CCalibrationFactory: turns one transfer job into a ready calibration object.
//
// For a download it looks at the module first, through the destination server's device: the
// interface level of the calibration (from its header, or fixed by the Pavrik, Sollam and
// Tervin scenarios), the link's instruction protocol, the module's identifier, run location and
// status. From these and the job's calibration scenario it decides the calibration type and
// mode. A job that does not fit the module is put to the user (diagnostic 35, OK/Cancel; OK or
// no answer goes on with the row's type and mode); an unknown scenario is refused (diagnostic
// 10). Then it makes the family's calibration object and adds the adjustment processes the job
// enables and the family supports. An upload skips the module and goes by the job's type.
//
// Module states: 8 a module without an identifier of its own (0x5858, "XX"); 9 one in its boot
// loader at start-up; 1 one in its boot loader; 6 any other. Run locations: 1 boot loader, 3 and
// 4 further known locations, 5 unknown. The module queries do not look at a read's HRESULT: an
// unanswered read maps to the query's default (run location 5, status 7, identifier 0).
//
// Every operation raises (com::ComError) with its hop appended ("CCalibrationFactory::
// CreateCalibration" and so on); nothing is turned into a result. The out calibration is set
// before the processes are added, so a failure there leaves the object with the caller.
//
// One factory serves one initialisation on one thread and is discarded afterwards; the
// configuration is the caller's and must outlive the calibration object.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "com/ptr.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"

struct IQzAmbrel;
struct IQzWnxDevice;
enum tagMfpInstProtocolEnum : int32_t;

namespace transfer {

class CCalibration;
class CConfigurationSetting;

// The module identifier of a module that reports none of its own.
inline constexpr int32_t kAnonymousModuleIdentifier = 0x5858;

// What a module's run-location answer (name-table entry 16) says.
int32_t RunLocationOfAnswer(uint32_t answer);
// The interface level of a calibration header's interface_level text: 5, 7 or 8.
int32_t InterfaceLevelOfText(std::u16string_view text);

class CCalibrationFactory {
  public:
    // Makes the logger and the message factory; a failure there is put on the thread's error
    // chain and the factory goes on without them.
    CCalibrationFactory();
    CCalibrationFactory(const CCalibrationFactory&) = delete;
    CCalibrationFactory& operator=(const CCalibrationFactory&) = delete;

    void SetMsgGroup(int32_t group) { group_ = group; }

    // A download: the module checked against the job, then the calibration object.
    HRESULT CreateCalibration(IQzAmbrel* source, IQzAmbrel* destination,
                              CConfigurationSetting* configuration,
                              std::unique_ptr<CCalibration>& calibration);
    // An upload: the calibration object of the job's type, mode and run location 0.
    HRESULT CreateCalibration(int32_t calibrationType, CConfigurationSetting* configuration,
                              std::unique_ptr<CCalibration>& calibration);

    // Sets calibration type, mode and run location from the module and the job (the job's
    // configuration must have been given).
    HRESULT verifyCalibrationModeAndScenario(IQzAmbrel* source, IQzAmbrel* destination);
    HRESULT createAdjustmentProcesses(CCalibration* calibration);

    int32_t GetRunLocation(IQzWnxDevice* device);
    int32_t getECMStatus(IQzWnxDevice* device);
    int32_t getECMID(IQzWnxDevice* device);
    // "CalHeaders.interface_level", else "CalHeaders.InterfaceLevel" (as a Wend 3.8 image
    // names it); 5 when neither can be read.
    int32_t getInterfaceLevelFromHeader(IQzAmbrel* source);
    int32_t getSollam_RunLocation(IQzWnxDevice* device);

    // What the checks found.
    int32_t calibrationType() const { return calibrationType_; }
    int32_t calibrationMode() const { return calibrationMode_; }
    int32_t runLocation() const { return runLocation_; }
    int32_t moduleState() const { return moduleState_; }
    int32_t interfaceLevel() const { return interfaceLevel_; }
    int32_t ecmStatus() const { return ecmStatus_; }
    tagMfpInstProtocolEnum instructionProtocol() const { return instructionProtocol_; }

  private:
    std::unique_ptr<CCalibration> makeCalibration();
    void trace(const char* signature, int32_t line) const;
    void progress(int32_t identifier, std::u16string_view text) const;
    // The module's state from its run location and status.
    void queryModuleState(IQzWnxDevice* device);
    // The Wend scenarios' table; whether the job fits.
    bool applyScenarioRow(int32_t scenario);
    // Asks whether a job that does not fit goes on; raises when not.
    void confirmMismatch();
    [[noreturn]] void refuseUnknownScenario();

    com::Ptr<IQzLog> logger_;
    CConfigurationSetting* configuration_ = nullptr;
    int32_t calibrationType_ = 0;
    int32_t moduleState_ = 0;
    int32_t interfaceLevel_ = 0;
    int32_t calibrationMode_ = 0;
    com::Ptr<IQzMsgFactory> messageFactory_;
    int32_t group_ = 0;
    int32_t runLocation_ = 0;
    int32_t ecmStatus_ = 0;
    tagMfpInstProtocolEnum instructionProtocol_ = tagMfpInstProtocolEnum(4);  // BRASTLE_MFPJ1939
    uint32_t byteOrder_ = 0;
};

}  // namespace transfer
