// Test fixture: a fresh install root per test (the simulated driver's socket and the named
// objects live in it, so tests run in parallel), a clock running 50 times faster (the power-up
// and system-mode pauses), the simulated driver, and the USB library's layer over the driver
// client it uses at run time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "layers/device_layer.h"
#include "layers/usb_transport.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "usbsim/usb_sim.h"
#include "win/handle.h"
#include "win/sync.h"

namespace layers_test {

// Long enough for any real machine, on the fast clock.
inline constexpr uint32_t kWaitMs = 500000;
inline constexpr uint32_t kRealWaitMs = 20000;

class UsbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(libDir_);
        server_ = std::make_unique<usbsim::UsbSimServer>();
    }
    void TearDown() override {
        layer_.reset();
        server_.reset();
        for (const auto& pair : events_.pairs) {
            if (pair.data) win::closeHandle(pair.data);
            if (pair.second) win::closeHandle(pair.second);
        }
    }

    bool startServer() { return server_->start(); }
    layers::DeviceLayer& makeLayer() {
        layer_.reset();  // one layer per process at a time, as a loaded library
        layer_ = std::make_unique<layers::DeviceLayer>(
            layers::travetProfile(), std::make_shared<layers::usb::UsbTransport>(), libDir_);
        return *layer_;
    }
    // Starts channels 0 to count-1 with fresh events.
    int32_t startChannels(int32_t handle, uint16_t count) {
        events_ = layers::CommEventSet{};
        events_.count = count;
        for (uint16_t i = 0; i < count; ++i)
            events_.pairs[i] = {win::createEvent(false, false), win::createEvent(true, false)};
        return layer_->startCommunication(handle, &events_);
    }

    testsupport::ScaledClockScope fastClock_{50.0};
    testsupport::TempRoot tempRoot_{"usb"};
    const std::filesystem::path root_ = tempRoot_.path();
    const std::filesystem::path libDir_ = root_ / "lib";
    std::unique_ptr<usbsim::UsbSimServer> server_;
    std::unique_ptr<layers::DeviceLayer> layer_;
    layers::CommEventSet events_;
};

}  // namespace layers_test
