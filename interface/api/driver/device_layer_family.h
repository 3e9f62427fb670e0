// The device-layer driver families: Bluetooth (layer "glimmet.dll"), USB ("travet.dll", else
// "kavotrelm.dll") and TCP ("narwel.dll", the Ethernet/WLAN interfaces). One design told by
// a FamilyProfile; one record per context; each open context runs a receive thread that
// performs the write-then-wait-then-read exchange of one telegram per command, so the API
// thread hands a command over and waits at most 50 ms before it polls the state bytes again.
// Channel 1 of the layer carries the interface's trace data, fetched without waiting.
//
// The receive thread works on its own context (its buffer, its time-out mark), never on
// whichever context happens to be current, and takes no API lock; it hands over through the
// record's request, done and exit events and the locked status bytes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver_state.h"
#include "driver/family_profile.h"
#include "win/handle.h"

namespace kavolib::driver {

struct LayerLibrary;

class DeviceLayerFamily final : public DriverFamily {
  public:
    // `libraries` replaces the profile's library names (native paths in tests).
    explicit DeviceLayerFamily(const FamilyProfile& profile, std::vector<std::string> libraries = {});
    ~DeviceLayerFamily() override;

    void baseInit() override;
    void baseEnd() override;
    int32_t connect(KavoContext& context) override;
    int32_t disconnect(KavoContext& context) override;
    int32_t openDevice() override;
    int32_t closeDevice() override;
    int32_t write(const uint8_t* data, uint16_t length) override;
    int32_t resetDriver() override;
    const uint8_t* getDriverStatus() override;
    int32_t receiveBuffer(int32_t waitFlag) override;
    int32_t testResume(bool) override { return 1; }

    int32_t activateTrace(TraceSetup& setup) override;
    void deactivateTrace() override;
    int32_t flushTrace() override;
    int32_t getTraceData(uint8_t* buffer, int32_t length, int32_t* count) override;

    const FamilyProfile& profile() const;
    // The bound layer; the firmware loader's system-mode link writes, reads and controls
    // through it.
    const LayerLibrary& layer() const;
    // The data (auto-reset) and broken (manual-reset) events of `channel` on the connection
    // of the context's unit; {0, 0} while the unit is not connected or for another channel.
    std::pair<win::Handle, win::Handle> channelEvents(const KavoContext& context, int32_t channel) const;

    struct Impl;

  private:
    int32_t handOver(uint8_t command);
    std::unique_ptr<Impl> impl_;
};

// The process's families, installed for driver types 1, 4 and 5 at start.
DeviceLayerFamily& bluetoothFamily();
DeviceLayerFamily& usbFamily();
DeviceLayerFamily& etherFamily();

}  // namespace kavolib::driver
