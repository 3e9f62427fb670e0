// The TCP device-layer family (Ethernet/WLAN interfaces, layer "narwel.dll"). One record
// per context; each open context runs a receive thread that performs the
// write-then-wait-then-read exchange of one telegram per command, so the API thread hands a
// command over and waits at most 50 ms before it polls the state bytes again.
//
// The receive thread works on its own context (buffer, time-out mark), never on whichever
// context happens to be current, and takes no API lock; it hands over through the record's
// request, done and exit events and the locked status bytes.
#pragma once

#include <memory>
#include <string>

#include "driver/driver_state.h"

namespace kavolib::driver {

class EtherFamily final : public DriverFamily {
  public:
    // `library`: the layer's system name, or a native path (tests).
    explicit EtherFamily(std::string library = "narwel.dll");
    ~EtherFamily() override;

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

    struct Impl;

  private:
    int32_t handOver(uint8_t command);
    std::unique_ptr<Impl> impl_;
};

// The process's TCP family, installed for driver type 5 at start.
EtherFamily& etherFamily();

}  // namespace kavolib::driver
