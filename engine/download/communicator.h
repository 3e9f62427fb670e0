// CCommunicator: the calibrators' one way to the engine control module. It keeps a raw device
// of the data-link library for memory reads and writes, module commands and the gas-engine
// controller's broadcasts, and a session of the communications library for tokens and the
// module's identity; the two are never open together.
//
// The data-link calls go through device control's seams (WnxApi, LinkApi), so that tests run
// the communicator against recording doubles and the product against libwnx.so. Every wait goes
// through the process clock. The password handed to the device open is never logged.
//
// For a Wend 4.5 transfer it also builds the two calibration data servers the transfer service
// works on (communicator_servers.cpp): one over the calibration file, one over the module's
// device, sharing one symbolic tree. They stay here until the communicator goes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "com/ptr.h"
#include "datalink/wnx.h"
#include "download/tvl_api.h"

struct IQzAmbrel;
struct IQzWnxDevice;

namespace download {

class CCalibrationSettings;
class CLogger;
class CXMLConfigSettings;

// The calibration results the communicator gives besides 0.
inline constexpr int32_t kCommunicatorCommandRefused = 4;
inline constexpr int32_t kCommunicatorFailed = 11;
inline constexpr int32_t kCommunicatorServersFailed = 47;

// Memory request kinds of the classic calibrators and the gas-engine controller.
enum MemoryKind : uint16_t {
    kReadByNameTableAddress = 96,
    kReadByAddress = 192,
    kReadByName = 224,
    kWriteByAddress = 128,
    kWriteByName = 160,
    kControllerRead = 144,
    kControllerWrite = 145,
    kControllerSelectPage = 147,
    kControllerWriteLabel = 148,
    kControllerWriteCode = 149,
};

// A request to the gas-engine controller (WgcRequest).
struct WgcRequestRecord {
    uint16_t kind = 0;
    uint32_t address = 0;
    uint8_t* buffer = nullptr;
    uint16_t length = 0;
};

class CCommunicator {
  public:
    CCommunicator(CCalibrationSettings* settings, CLogger* calibrator);
    virtual ~CCommunicator();
    CCommunicator(const CCommunicator&) = delete;
    CCommunicator& operator=(const CCommunicator&) = delete;

    // The data-link device.
    int32_t InitializeWnx(bool passwordChoice);
    wnxStatus OpenWnxDevice(uint8_t remote, bool passwordChoice);
    wnxStatus ReopenDevice(uint8_t remote);
    wnxStatus OpenDeviceAt(uint8_t remote);
    int32_t Connect();
    int32_t Disconnect();
    int32_t Reconnect(bool passwordChoice);
    int32_t Command(uint16_t code);
    uint16_t MemoryRequest(uint16_t kind, uint32_t address, uint8_t* buffer, uint16_t length);
    uint16_t MemoryRequestTimed(uint16_t kind, uint32_t address, uint8_t* buffer, uint16_t length,
                                uint32_t timeoutMs);
    uint32_t WgcRequest(const WgcRequestRecord& request);
    wnxStatus WgcWrite(const WNX_WRITE_PARAMS& descriptor, const uint8_t* buffer, uint32_t offset);
    // The controller answers both by broadcast; see communicator_broadcast.cpp.
    wnxStatus ReadGcmChecksum(WNX_DEVICE device, std::unique_ptr<uint8_t[]>* checksum);
    wnxStatus resetControl(WNX_DEVICE device);

    void SetDeviceAddress(uint8_t address);
    void SetJ1708Address(uint8_t address) { j1708Address_ = address; }
    void SetLocalAddress(uint8_t address) { localAddress_ = address; }
    uint8_t GetRemoteAddress() const { return remoteAddress_; }
    void PreparePassword(bool passwordChoice);
    int32_t GetLastStatus() const { return lastStatus_; }

    // Hexadecimal text as the module addresses and serial numbers are written: every character
    // counts (upper-cased, a digit by its distance from '0', any other by that less 7, so "G"
    // is 16); the empty text is 0.
    static uint32_t ParseHex(std::string_view text);

    // The communications-library session.
    int32_t InitializeTvl(bool recordConfigFile, bool openSecuredDevice);
    void CloseTvl(bool endSecuredSession);
    TvlApi::Config* GetTvlConfig();
    TvlApi::Module* GetTvlModule();
    uint16_t GetModuleType();
    int32_t ReadToken(uint32_t token, char* buffer, size_t size);
    int32_t SendPassword();

    bool IsDeviceOpen() const { return deviceOpen_; }
    const WNX_DATA_LINK& DeviceAddress() const { return deviceAddress_; }

    // The calibration data servers of a Wend 4.5 transfer.
    int32_t InitializeAmbrels();
    int32_t ConnectDestAmbrel(bool connectSession);
    // Ends the destination device's secured session and closes the device; failing calls
    // raise a com::ComError.
    HRESULT EndDestinationSession();
    com::Ptr<IQzAmbrel>& GetSourceServer() { return sourceServer_; }
    com::Ptr<IQzAmbrel>& GetDestinationServer() { return destinationServer_; }
    // The builder of the device configuration and the session parameters (not owned).
    void SetXmlSettings(CXMLConfigSettings* builder) { xmlSettings_ = builder; }
    // What the last failing server set-up or connect traced (the trace itself is off).
    const std::string& ServerErrorText() const { return serverErrorText_; }

  private:
    void CloseDevice(bool wait);
    int32_t EndTvlSetUp(int32_t code, int32_t status);
    // Operations run on the secured module's device, each followed by a 1000 ms wait.
    void RunSecuredOperations(std::initializer_list<int32_t> operations);
    // The connected ECM type as the module's token 15 gives it.
    void TakeEcmTypeFromToken();
    void ResetRequestOptions();
    wnxStatus ChunkedRead(WNX_READ_PARAMS descriptor, uint8_t* buffer, uint16_t length);
    wnxStatus ChunkedWrite(WNX_WRITE_PARAMS descriptor, const uint8_t* buffer, uint16_t length);
    wnxStatus SingleWrite(const WNX_DATA_LINK& link, const WNX_WRITE_PARAMS& descriptor,
                          const void* data);
    wnxStatus ControllerRequest(uint16_t kind, uint32_t address, uint8_t* buffer, uint16_t length,
                                bool* known);
    wnxStatus AwaitBroadcast(WNX_DEVICE device, uint32_t request, bool reset);
    // The device under the destination server's data access; raises E_POINTER when a link of
    // that chain is missing.
    com::Ptr<IQzWnxDevice> DestinationDevice() const;
    std::string DeviceConfiguration() const;
    int32_t TraceServerFailure(int32_t code, std::string text);

    WNX_DATA_LINK deviceAddress_{};
    bool tvlSessionOpen_ = false;
    bool deviceOpen_ = false;
    int32_t retries_ = 3;
    int32_t lastStatus_ = 0;
    TvlApi::Config* config_ = nullptr;
    TvlApi::Port* port_ = nullptr;
    TvlApi::System* system_ = nullptr;
    TvlApi::Module* module_ = nullptr;  // owned by the system
    uint16_t moduleType_ = 0;
    uint8_t j1708Address_ = 0;
    uint8_t remoteAddress_ = 0;
    uint8_t localAddress_ = 249;
    CCalibrationSettings* settings_;
    CLogger* calibrator_;
    std::string password_;
    // The RP1210 protocol and library names the open device's options point to; they live as
    // long as the device is open.
    std::string rpProtocolName_;
    std::string rpLibraryName_;
    CXMLConfigSettings* xmlSettings_ = nullptr;
    com::Ptr<IQzAmbrel> sourceServer_;
    com::Ptr<IQzAmbrel> destinationServer_;
    std::string serverErrorText_;
};

}  // namespace download
