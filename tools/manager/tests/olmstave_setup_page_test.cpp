// The set-up pages of the program olmstave in headless Chromium, on a fresh install root beside
// the simulated USB driver serving one interface and a PC with a wireless adapter: the Basic
// Setup writes the new network name into the interface's record 8, the Advanced Setup the
// chosen channel; each OK ends the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "olmstave_fixture.h"
#include "testsupport/child_process.h"
#include "testsupport/install_root.h"
#include "testsupport/page_script.h"
#include "usbsim/usb_sim.h"
#include "vci/firmware.h"
#include "win/ini_file.h"
#include "win/network_services.h"
#include "win/process.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

class OlmstaveSetupPage : public ::testing::Test {
  protected:
    void SetUp() override {
        usbsim::SimDeviceOptions device;
        device.productId = 0x230;
        server_.addDevice(device);
        ASSERT_TRUE(server_.start());
        ASSERT_NO_FATAL_FAILURE(olmstave_test::installProgram(program_));
        win::IniFile::atNativePath(program_ / "Olmstave.ini")
            .setString("WLAN", "IPADDRESS_DEF", "192.168.136.10");
        win::NetworkAdapter wifi;
        wifi.guid = "{1111111A-2222-3333-4444-55555555555B}";
        wifi.description = "Intel WLAN Link";
        wifi.index = 7;
        wifi.wireless = true;
        ASSERT_EQ(win::addNetworkAdapter(wifi, win::AdapterLayout::ClassKey), 0u);
    }

    // Runs the program and the page script's scenario against it.
    void runScenario(const std::string& scenario) {
        testsupport::ChildOptions programOptions;
        programOptions.captureOutput = true;
        testsupport::ChildProcess olmstave({(program_ / "olmstave").string(), "--no-browser"},
                                           programOptions);
        ASSERT_TRUE(olmstave.started());
        const std::string url = testsupport::pageAddress(olmstave);
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(testsupport::runPageScript("tools/manager/tests/browser/olmstave_setup_page.cjs",
                                             url, root_ / (scenario + ".png"), {scenario}),
                  0u)
            << "the page test failed (or node is missing: scripts/deps.sh); its output says why";
        EXPECT_EQ(olmstave.wait(60000), 0) << "the program did not end after OK";
    }
    std::vector<uint8_t> record8() {
        std::vector<uint8_t> r;
        server_.update(0, [&](vci::Firmware& f) {
            r = f.monitor().setup().state().records[{1, 8}];
        });
        return r;
    }

    testsupport::TempRoot root_{"olsp"};
    const fs::path program_ = root_ / "program";
    usbsim::UsbSimServer server_;
};

TEST_F(OlmstaveSetupPage, BasicThenAdvancedSetupWriteTheInterfaceInChromium) {
    runScenario("basic");
    std::vector<uint8_t> r8 = record8();
    EXPECT_EQ(std::string(r8.begin() + 3, r8.begin() + 9), std::string("Werk7\0", 6));
    EXPECT_EQ(r8[2], 0x41);

    runScenario("advanced");
    r8 = record8();
    EXPECT_EQ(r8[1] >> 4, 3);
    EXPECT_EQ(std::string(r8.begin() + 3, r8.begin() + 9), std::string("Werk7\0", 6));
}

}  // namespace
}  // namespace olmstave
