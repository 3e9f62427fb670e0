// Interfaces on the simulated USB driver for the installation tools' tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "usbsim/usb_sim.h"

namespace install_test {

// A fresh simulated driver with these interfaces (product id, serial number) plugged in;
// null when it cannot start.
inline std::unique_ptr<usbsim::UsbSimServer> plugUsb(
    std::initializer_list<std::pair<uint16_t, uint32_t>> devices) {
    auto usb = std::make_unique<usbsim::UsbSimServer>();
    if (!usb->start()) return nullptr;
    for (auto [pid, serial] : devices) {
        usbsim::SimDeviceOptions o;
        o.productId = pid;
        o.serial = serial;
        usb->addDevice(o);
    }
    return usb;
}

}  // namespace install_test
