// The port over the real data-link library: a link-simulator adapter on J1708 whose script
// answers the test's trigger from three senders, heard by listen on the port's own link.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "api_fixture.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/port_tables.h"
#include "datalink/wnx_link.h"
#include "recording_wnx.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace commlib_api_test {
namespace {

constexpr uint8_t kTriggerMid = 0xAC;

// The simulator reads "simhal.txt" from the current directory: one J1708 node that answers
// a frame of MID 0xAC from MIDs 0x80 (128), 0x88 (136) and 0x80 again (listen hears messages
// of three bytes or more).
constexpr const char* kJ1708NodeScript =
    "D1708\n"
    "I AC _\n"
    "O 80 01 02 03\n"
    "O 88 04 05 06\n"
    "O 80 07 08 09\n";

int32_t transmitted(uint32_t, wnxStatus, void*) { return 0; }

class CommlibPortSimulator : public ::testing::Test {
  protected:
    CommlibPortSimulator() {
        tvldata::TokenFile t;
        t.header = tvldata::fileHeader("tokens", "build 1");
        t.adapters = {{TVL_DLA_LINK_SIMULATOR, {{0x0F, TVL_PROT_J1708, 0, 9600, 9600, 0, 0}}}};
        testsupport::writeFile(folder_ / "tokens.qzc", t.bytes());
        testsupport::writeFile(folder_ / "simhal.txt", kJ1708NodeScript);
        std::filesystem::current_path(folder_.path());
        config_ = makeConfig(folder_.path().string());
        wnx_.passThrough = true;
    }
    ~CommlibPortSimulator() override {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

    testsupport::TempFolder folder_{"commlib-port-sim"};
    std::filesystem::path previous_ = std::filesystem::current_path();
    std::unique_ptr<tvlConfig> config_;
    RecordingWnx wnx_;
};

TEST_F(CommlibPortSimulator, ADeviceListenPingAndTheAdaptersTexts) {
    ASSERT_EQ(config_->verify(), TVL_NO_ERROR);
    tvlPort port(0, 0);
    ASSERT_EQ(port.setDLA(TVL_DLA_LINK_SIMULATOR, TVL_PROT_J1708, 0xFFFF, 0xFFFFFFFF, 0, 0,
                          nullptr),
              TVL_NO_ERROR);
    tvlLocalPort& local = *port.obj()->localImp();
    WNX_DEVICE device = 0;
    ASSERT_EQ(local.getDevice(&device, nullptr, 128), TVL_NO_ERROR);
    EXPECT_NE(device, 0);
    EXPECT_EQ(wnx_.count("wnxOpenDevice"), 1u);

    // The test's own place on the port's link, to send the trigger from once listen runs.
    int32_t portCode = 0;
    ASSERT_EQ(tvlPortWnxCode(0, portCode), TVL_NO_ERROR);
    LAT_HANDLE link = 0;
    wnxDlaInfo info{};
    ASSERT_EQ(latConnect(&link, portCode, 0, tvlDlaToWnx(TVL_DLA_LINK_SIMULATOR),
                         port.getDLAChannel(), tvlProtToWnx(TVL_PROT_J1708),
                         tvlDlaBaud(port.getDLABaudRate()).wnxCode,
                         tvlPcBaud(port.getBaudRate()).wnxCode, nullptr, &info),
              0);
    wnxTmbHandle trigger = 0;
    ASSERT_EQ(tmbCreate(&trigger, link, transmitted, nullptr, 2, 21, 0, 0), 0);
    ASSERT_EQ(tmbEnable(trigger), 0);
    std::atomic<bool> sent{false};
    wnx_.onService = [&] {
        if (sent.exchange(true)) return;
        const uint8_t frame[7] = {3, kTriggerMid};
        const uint8_t data[] = {0x01};
        EXPECT_EQ(tmbInsertMessage(trigger, frame, data, sizeof data), 0);
    };

    // Both senders, in arrival order; the deadline only bounds a failing run.
    uint16_t count = 0;
    uint32_t addresses[2] = {};
    EXPECT_EQ(port.listen(30000, &count, addresses, 2), TVL_NO_ERROR);
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(addresses[0], 128u);
    EXPECT_EQ(addresses[1], 136u);
    wnx_.onService = nullptr;
    EXPECT_EQ(tmbDestroy(trigger), 0);
    EXPECT_EQ(latDisconnect(link), 0);

    EXPECT_EQ(port.pingDLA(1, 1), TVL_NO_ERROR);
    tvlValue hardware, firmware, driver;
    EXPECT_EQ(port.getDLAVersionInfo(hardware, firmware, driver), TVL_NO_ERROR);
    EXPECT_STREQ(driver.asText(), "simhal.txt");
}

}  // namespace
}  // namespace commlib_api_test
