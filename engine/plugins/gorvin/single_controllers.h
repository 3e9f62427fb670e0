// The controllers of the three single objects Init makes and their controllers own: the
// configuration (class 3), the port (class 5) and the system (class 6).
//
// Each reads its settings at construction, makes its object in create() (with the creation
// trace lines; false and the object gone when the library refuses it) and deletes it at its
// end. Their functions answer 73 "TVL-object is missing" while the object does not exist.
#pragma once

#include <cstdint>
#include <string>

#include "controller.h"

class tvlConfig;
class tvlModule;
class tvlPort;
class tvlSystem;

namespace frame {
class CPluginConfig;
}

namespace gorvin {

class CTvlConfigController : public CController {
  public:
    CTvlConfigController(CTvlInterface& face, const frame::CPluginConfig& config);
    ~CTvlConfigController() override;

    bool create();
    void dispatch(uint16_t method) override;
    tvlConfig* object() const { return config_; }

  private:
    void scramble(bool decrypt, const char* funcId, const char* member);

    std::string dataFilePath_;
    tvlConfig* config_ = nullptr;
};

// The port's settings from [TVL].
struct PortSettings {
    int32_t simulation = 0;
    uint8_t portNo = 0;
    uint8_t portIrqNo = 0;
    int32_t dlaType = 0;
    std::string rp1210aProtocol;
    std::string rp1210aDllName;
    uint8_t rp1210aDeviceId = 0;
    int32_t tvlProtocolType = 0;
};

class CTvlPortController : public CController {
  public:
    // The simulated port's number and interrupt.
    static constexpr uint8_t kSimulatedPort = 23;

    CTvlPortController(CTvlInterface& face, const frame::CPluginConfig& config);
    ~CTvlPortController() override;

    bool create();
    void dispatch(uint16_t method) override;
    tvlPort* object() const { return port_; }
    const PortSettings& settings() const { return settings_; }
    // After a Run whose adapter error the RP1210A library latched.
    void yieldResources();

  private:
    PortSettings settings_;
    tvlPort* port_ = nullptr;
};

class CTvlSystemController : public CController {
  public:
    using CController::CController;
    ~CTvlSystemController() override;

    // Connects the new system to the port; false without a port.
    bool create(tvlPort* port);
    void dispatch(uint16_t method) override;
    tvlSystem* object() const { return system_; }
    // Refills the module list from the system, then the lists below it; `clear` empties the
    // module, array, group, item and dependency lists first.
    void rebuild(bool clear);

  private:
    void addModule();
    // Lists the module as a module and as a group; its handle (0 for none).
    uint32_t listModule(tvlModule* module);

    tvlSystem* system_ = nullptr;
};

}  // namespace gorvin
