// KavoLoad through the USB family's own firmware-load use: no source of the test's, the
// family's layer (Travet, found by name) on the simulated USB driver, and the interface
// emulator's system-mode monitor behind it. The load takes the unit's connection for its run
// and gives it back; a second load finds everything on the interface.
#include <cstdlib>
#include <optional>

#include "admin/api_state.h"
#include "api_fixture.h"
#include "driver/driver_state.h"
#include "driver/unit_uses.h"
#include "firmware_fixture.h"
#include "usbsim/usb_sim.h"
#include "testsupport/build_paths.h"

namespace {

using namespace firmware_test;
namespace fw = kavolib::firmware;
using kavolib::driver::kTypeUsb;

constexpr uint32_t kFamilyLoadSerial = 321;

class FirmwareFamilyLoad : public api_test::ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_TRUE(server_ = startUsbDriver(kFamilyLoadSerial));
        writeUsbPackage(root_ / "fw");

        writeConfig(api_test::configText({{"A", {{"DEV", "Simulation=0\n"}}}}));
        // The family loads its layer by name from the library folder: a copy of the built
        // Travet with its INI beside it.
        const fs::path lib = useLibraryFolder();
        fs::copy_file(fs::path(KAVO_NARWEL_LIBRARY).parent_path() / "libtravet.so", lib / "libtravet.so");
        std::ofstream(lib / "travet.ini") << "[Trace]\nTraceLevel=0\n";
        const char* path = std::getenv("KAVO_LIBRARY_PATH");
        savedPath_ = path ? std::optional<std::string>(path) : std::nullopt;
        ::setenv("KAVO_LIBRARY_PATH", lib.c_str(), 1);

        startActivated();
        ASSERT_EQ(0, KavoInit(&h_, "A", "DEV"));
        attachUsbInterface(context(), root_ / "fw", kFamilyLoadSerial);
    }
    void TearDown() override {
        ApiTest::TearDown();
        server_.reset();
        if (savedPath_) ::setenv("KAVO_LIBRARY_PATH", savedPath_->c_str(), 1);
        else ::unsetenv("KAVO_LIBRARY_PATH");
    }
    kavolib::KavoContext& context() { return kavolib::apiState().contexts[static_cast<size_t>(h_)]; }
    int16_t load(int32_t mode) {
        PumpedClock::Pumping pumping(clock_.clock());
        return KavoLoad(h_, mode);
    }
    std::string log() const { return readFile(root_ / "fw" / "KAVOLOAD.LOG"); }

    std::unique_ptr<usbsim::UsbSimServer> server_;
    std::optional<std::string> savedPath_;
    PumpedClock clock_;
    int32_t h_ = -1;
};

TEST_F(FirmwareFamilyLoad, UsbFamilyLoadsThePackageAndGivesItsUseBack) {
    ASSERT_NE(nullptr, fw::loaderLinkSource(kTypeUsb)) << "the USB family registers its use at start";
    ASSERT_EQ(0, load(3));
    EXPECT_EQ(readFile(kGoldens / "first_load.log"), log());
    const kavolib::driver::UnitDriverSlot* unit = kavolib::driver::unitDriverSlot(context());
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(0, unit->counters[kTypeUsb][kavolib::driver::kUseFirmware - 1]);
    EXPECT_EQ(0, unit->connection) << "the last use given back disconnects the unit";

    ASSERT_EQ(0, load(3));
    EXPECT_EQ(readFile(kGoldens / "second_load.log"), log());
    EXPECT_EQ(0, unit->connection);

    EXPECT_EQ(std::make_pair(size_t(3), uint32_t(2)), monitorCounts(*server_))
        << "three applications, started once per load";
}

// A load while another use (the open's) holds the unit shares that connection and leaves it
// standing with the other use's count.
TEST_F(FirmwareFamilyLoad, LoadBesideAnotherUseKeepsItsConnection) {
    using namespace kavolib::driver;
    DriverFamily* usb = family(kTypeUsb);
    ASSERT_NE(nullptr, usb);
    auto withContext = [&](auto step) {
        PumpedClock::Pumping pumping(clock_.clock());  // the layer pauses while it connects
        kavolib::ApiGuard guard;
        kavolib::setCurrentContextLocked(&context());
        return step();
    };
    ASSERT_EQ(0, withContext([&] { return accessDevice(*usb, kTypeUsb, kUseOpen); }));
    const UnitDriverSlot* unit = unitDriverSlot(context());
    ASSERT_NE(nullptr, unit);
    const int32_t connection = unit->connection;
    ASSERT_NE(0, connection);

    ASSERT_EQ(0, load(3));
    EXPECT_EQ(readFile(kGoldens / "first_load.log"), log());
    EXPECT_EQ(connection, unit->connection);
    EXPECT_EQ(0, unit->counters[kTypeUsb][kUseFirmware - 1]);
    EXPECT_EQ(1, unit->counters[kTypeUsb][kUseOpen - 1]);

    EXPECT_EQ(0, withContext([&] { return releaseDevice(*usb, kTypeUsb, kUseOpen); }));
    EXPECT_EQ(0, unit->connection);
}

}  // namespace
