// What the set-up program's tests share: a clock on which sleeps cost no time, the simulated USB
// driver serving interfaces of given product ids, string tables whose texts are their numbers (so
// that a box tells which string it showed), the numbers of the boxes a scripted host showed, and
// the GUID of the PC's WLAN adapter, and the program's folder as the page tests start it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "testsupport/build_paths.h"
#include "ui/scripted_ui_host.h"
#include "usbsim/usb_sim.h"
#include "win/registry.h"

namespace olmstave_test {

// The PC's WLAN adapter that the network tests add to the install root.
inline constexpr const char* kWifiGuid = "{1111111A-2222-3333-4444-55555555555B}";

// The system clock, except that a sleep moves it on at once (the start-up's pause and the
// device layer's pauses cost no time); waits still run in real time.
class SkippingClock : public base::SystemClock {
  public:
    uint64_t monotonicMs() const override { return SystemClock::monotonicMs() + skipped_; }
    void sleepMs(uint32_t ms) override { skipped_ += ms; }

  private:
    std::atomic<uint64_t> skipped_{0};
};

// Started, or null (and the test failed) when the driver cannot serve.
inline std::unique_ptr<usbsim::UsbSimServer> serveInterfaces(
    std::initializer_list<uint16_t> productIds) {
    auto server = std::make_unique<usbsim::UsbSimServer>();
    uint32_t serial = 1000;
    for (uint16_t id : productIds) {
        usbsim::SimDeviceOptions device;
        device.productId = id;
        device.serial = ++serial;
        server->addDevice(device);
    }
    if (!server->start()) {
        ADD_FAILURE() << "the simulated USB driver did not start";
        return nullptr;
    }
    return server;
}

inline ui::Resources numberedStrings() {
    ui::Resources r;
    for (int32_t id = 1; id <= 200; ++id) r.setString(id, std::to_string(id));
    return r;
}

inline std::vector<int32_t> boxNumbers(const ui::ScriptedUiHost& host) {
    std::vector<int32_t> ids;
    for (const auto& box : host.boxes()) ids.push_back(std::atoi(box.text.c_str()));
    return ids;
}

// The program's folder as the page tests start it: the program, its language libraries and the
// interface API's stand-in, so that the start-up's firmware load stays in the test. An installed
// system names its software bundle too; without it the Status Info page, which opens first,
// stops the sheet with its message.
inline void installProgram(const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    win::RegKey k;
    ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, "Software\\Brenlow\\Vci", k), 0u);
    ASSERT_EQ(k.setString("SoftwareVersion", "V02.10.005"), 0u);
    fs::create_directories(program);
    const fs::path built = fs::path(KAVO_OLMSTAVE_PROGRAM);
    fs::copy_file(built, program / "olmstave");
    fs::copy(built.parent_path() / "Lang", program / "Lang", fs::copy_options::recursive);
    fs::copy_file(fs::path(KAVO_MANAGER_DOUBLES_DIR) / "kavolib_double" / "libkavolib.so",
                  program / "libkavolib.so");
}

}  // namespace olmstave_test
