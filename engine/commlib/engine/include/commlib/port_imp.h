// The implementation behind a port. tvlPortImp lists the operations in the order the facade
// calls them by; tvlLocalPort is the in-process port over the data-link library (reached
// through the seam of wnx_seam.h).
//
// tvlLocalPort keeps the adapter settings, the local address of each protocol, the open
// data-link devices (one per module and destination address) and the adapter information the
// library last reported. Locks: the facade's object lock first, then the port's named mutex,
// which every process that opens the same port number shares. getDevice, closeDevices and
// readAdapterInfo take both; listen and pingDLA hold the mutex for their whole run; lockPort
// and unlockPort hold both around a caller's sequence of requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "commlib/event_source.h"
#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/token_file_records.h"
#include "commlib/value.h"
#include "datalink/wnx.h"

class tvlLocalPort;
class tvlModule;
class tvlPort;
class tvlSystem;

class tvlPortImp {
  public:
    explicit tvlPortImp(tvlPort* facade) : facade_(facade) {}
    virtual ~tvlPortImp() = default;
    tvlPortImp(const tvlPortImp&) = delete;
    tvlPortImp& operator=(const tvlPortImp&) = delete;

    virtual short autoDetectEnabled() = 0;
    virtual TVLStatus calcBusLoading(uint16_t argument, float& load) = 0;
    virtual void disableAutoDetect() = 0;
    virtual void enableAutoDetect() = 0;
    virtual uint32_t getBaudRate() = 0;
    virtual uint32_t getDLABaudRate() = 0;
    virtual uint16_t getDLAChannel() = 0;
    virtual TVLStatus getDLACompatibility(tvlValue& a, tvlValue& b, tvlValue& c) = 0;
    virtual TVLProtType getDLAProtocol() = 0;
    virtual TVLDlaType getDLAType() = 0;
    virtual TVLStatus getDLAVersionInfo(tvlValue& a, tvlValue& b, tvlValue& c) = 0;
    virtual uint8_t getDosNum() = 0;
    virtual uint8_t getIrq() = 0;
    virtual uint32_t getLocalAddress(TVLProtType protocol) = 0;
    virtual uint32_t getPCMemAddr() = 0;
    virtual uint32_t getPCPortAddr() = 0;
    virtual TVLStatus listen(uint16_t ms, uint16_t* count, uint32_t* addresses,
                             uint16_t capacity) = 0;
    virtual TVLStatus pingDLA(uint16_t tag, uint16_t tries) = 0;
    virtual TVLStatus setBaudRate(uint32_t baud) = 0;
    virtual TVLStatus setDLA(TVLDlaType type, const char* deviceName, uint8_t device,
                             TVLProtType protocol) = 0;
    virtual TVLStatus setDLA(TVLDlaType type, const char* protocolName, const char* libraryName,
                             uint8_t device, TVLProtType protocol, int32_t emulateTransport) = 0;
    virtual TVLStatus setDLA(TVLDlaType type, TVLProtType protocol, uint16_t channel,
                             uint32_t dlaBaud, uint32_t portAddress, uint32_t memoryAddress,
                             void** option) = 0;
    virtual void setLocalAddress(uint32_t address, TVLProtType protocol) = 0;
    virtual TVLStatus verify() = 0;
    virtual void yieldResources(tvlModule* module) = 0;
    virtual void close() = 0;
    virtual void init() = 0;
    virtual tvlLocalPort* localImp() { return nullptr; }
    virtual tvlPortImp* altImp() { return nullptr; }
    virtual short getIsVornConnection() = 0;
    virtual void setIsVornConnection(short value) = 0;
    virtual void setDLAVersionInfo(const tvlValue& version) = 0;

    tvlPort* facade() const { return facade_; }

  private:
    tvlPort* facade_;
};

// One open data-link device of the port: its handle, the module it serves (null: unclaimed),
// the password handed to the open and the destination address.
struct tvlPortDevice {
    WNX_DEVICE handle = 0;
    tvlModule* module = nullptr;
    std::vector<char> password;  // NUL-terminated; nine zero bytes without a module
    uint8_t destination = 0;
};

class tvlLocalPort : public tvlPortImp, public tvlEventSource {
  public:
    tvlLocalPort(tvlPort* facade, uint8_t port, uint8_t irq);
    ~tvlLocalPort() override;

    short autoDetectEnabled() override;
    TVLStatus calcBusLoading(uint16_t argument, float& load) override;
    void disableAutoDetect() override;
    void enableAutoDetect() override;
    uint32_t getBaudRate() override;
    uint32_t getDLABaudRate() override;
    uint16_t getDLAChannel() override;
    TVLStatus getDLACompatibility(tvlValue& a, tvlValue& b, tvlValue& c) override;
    TVLProtType getDLAProtocol() override;
    TVLDlaType getDLAType() override;
    TVLStatus getDLAVersionInfo(tvlValue& a, tvlValue& b, tvlValue& c) override;
    uint8_t getDosNum() override;
    uint8_t getIrq() override;
    uint32_t getLocalAddress(TVLProtType protocol) override;
    uint32_t getPCMemAddr() override;
    uint32_t getPCPortAddr() override;
    TVLStatus listen(uint16_t ms, uint16_t* count, uint32_t* addresses, uint16_t capacity) override;
    TVLStatus pingDLA(uint16_t tag, uint16_t tries) override;
    TVLStatus setBaudRate(uint32_t baud) override;
    TVLStatus setDLA(TVLDlaType type, const char* deviceName, uint8_t device,
                     TVLProtType protocol) override;
    TVLStatus setDLA(TVLDlaType type, const char* protocolName, const char* libraryName,
                     uint8_t device, TVLProtType protocol, int32_t emulateTransport) override;
    TVLStatus setDLA(TVLDlaType type, TVLProtType protocol, uint16_t channel, uint32_t dlaBaud,
                     uint32_t portAddress, uint32_t memoryAddress, void** option) override;
    void setLocalAddress(uint32_t address, TVLProtType protocol) override;
    TVLStatus verify() override;
    void yieldResources(tvlModule* module) override;
    void close() override;
    void init() override;
    tvlLocalPort* localImp() override { return this; }
    short getIsVornConnection() override;
    void setIsVornConnection(short value) override;
    void setDLAVersionInfo(const tvlValue& version) override;

    // A data-link device for the module (null: none) and destination address, opened on the
    // first request and handed out again after.
    TVLStatus getDevice(WNX_DEVICE* handle, tvlModule* module, uint8_t destination);
    // Closes the devices of the module (all when null); the next request reopens.
    void closeDevices(tvlModule* module);
    // Copies the module's new password into each open device of that module, as far as the
    // device's buffer reaches (its terminator stays).
    void refreshDevicePasswords(tvlModule* module, const tvlValue& password);
    // The data-link library's code of the current protocol.
    uint16_t wnxProtocol();
    tvlAdapterInfo getAdapterSettings();
    // A detection's setup: every device closes and the settings are replaced; the adapter type
    // stays and nothing is posted.
    void useDetectionSetup(const tvlAdapterInfo& settings);
    // Both locks for a caller's sequence of requests: non-zero with both held; 0 with
    // neither when the mutex could not be waited for.
    short lockPort();
    void unlockPort();
    // Waits while another holder has the port's mutex.
    void waitPortFree();
    // Runs while a detection has let go of both locks to make a module. Tests set it to stand
    // in for whoever takes the port in that gap; the library itself never sets it.
    void setDetectionGapHook(std::function<void()> hook) { detectionGapHook_ = std::move(hook); }
    void runDetectionGapHook() {
        if (detectionGapHook_) detectionGapHook_();
    }
    // The port's named mutex.
    const tvlMutex& portMutex() const { return mutex_; }

    void addSystem(tvlSystem* system);
    void removeSystem(tvlSystem* system);

  private:
    // Reads the adapter information unless it is cached; the facade lock and the port mutex
    // are taken here.
    TVLStatus readAdapterInfo();
    TVLStatus applySettings(TVLDlaType type, tvlAdapterInfo settings, bool numericForm);
    void closeDevicesLocked(tvlModule* module);
    int32_t wnxPcBaudCode() const;

    tvlPort* facade_;
    short autoDetect_ = 1;
    std::vector<std::unique_ptr<tvlPortDevice>> devices_;
    wnxDlaInfo info_{};
    short infoCached_ = 0;
    tvlAdapterInfo settings_;
    TVLDlaType type_ = TVL_DLA_TESK;
    uint32_t localAddresses_[9] = {};
    TVLStatus status_ = TVL_NO_ERROR;
    std::vector<tvlSystem*> systems_;
    uint8_t port_;
    uint8_t irq_;
    tvlMutex mutex_;
    uint32_t emulateTransport_ = 0;
    short vornConnection_ = 0;
    std::function<void()> detectionGapHook_;
};
