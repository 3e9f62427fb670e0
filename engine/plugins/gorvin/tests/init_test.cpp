// Init on the fake library: the host version, the library objects it makes from the settings,
// the RP1210A administration, a second Init after a failed one, and the after-run check of
// the adapter's latched error.
#include "plugin_fixture.h"
#include "plugintest/admin_init_watch.h"

namespace gorvin_test {
namespace {

class GorvinCoreInit : public GorvinCopy {};

TEST_F(GorvinCoreInit, TheHostVersionIsChecked) {
    writeSettings("Simulation=1\r\n");
    load();
    EXPECT_EQ(init(0x102), 74);
    EXPECT_TRUE(logged("ERROR: Invalid version: Reqired version is 0x00000102, plugin version is "
                       "0x00000101\n"));
    EXPECT_EQ(pushLong(1), 73);  // no interface yet
    EXPECT_EQ(init(0x101), 0);
    EXPECT_EQ(init(0), 0);
    EXPECT_EQ(pushLong(1), 0);
}

TEST_F(GorvinCoreInit, SimulationMakesPort23AndLeavesTheAdapterAlone) {
    plugintest::AdminInitWatch admin;
    rp1210admin::LatchError latch = nullptr;
    admin_.bind(latch, rp1210admin::kLatchError);
    writeSettings("TVLDataFilePath=C:\\data\r\nSimulation=1\r\nPortNo=4\r\n"
                  "RP1210ADllName=RP1210ADMIN\r\n");
    load();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(fake().take(),
              (std::vector<std::string>{"tvlConfig::tvlConfig C:\\data", "tvlConfig::verify",
                                        "tvlPort::tvlPort 23 0", "tvlPort::verify",
                                        "tvlSystem::tvlSystem", "tvlSystem::connect"}));
    latch(7);
    pushLong(5);
    EXPECT_EQ(run(0x00000004), 0);  // no adminGetError: the error stays latched
    EXPECT_EQ(admin.calls(), 0);
    latch(0);
    EXPECT_TRUE(traced("create CRp1210aController-Object\n"));
}

TEST_F(GorvinCoreInit, AnAdapterTypeThePortRefusesFailsInit) {
    fake().dlaStatus = 5;  // the library's answer for any type but 11 in this form
    writeSettings("DLAType=5\r\nPortNo=2\r\nPortIrqNo=7\r\nRP1210AProtocol=J1708\r\n"
                  "RP1210ADeviceId=3\r\nTVLProtocolType=4\r\n");
    load();
    EXPECT_EQ(init(), 73);
    EXPECT_TRUE(logged("ERROR: Unable to create tvlPortController object\n"));
    EXPECT_TRUE(logged("ERROR: Unable to create plugin-interface (create() failed)\n"));
    const std::vector<std::string> calls = fake().take();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[2], "tvlPort::tvlPort 2 7");
    EXPECT_EQ(calls[4], "tvlPort::setDLA 5 J1708 Kestrum 3 4 0");
    EXPECT_EQ(calls[5], "tvlPort::~tvlPort");
    // The interface is there; the port's functions find no port.
    EXPECT_EQ(run(0x00050001), 73);
    EXPECT_TRUE(traced("       Exception (CTvlPortController::dispatch): TVL-object is missing\n"));
    EXPECT_EQ(run(0x0006000B), 73);
    EXPECT_TRUE(
        traced("       Exception (CTvlSystemController::dispatch): TVL-object is missing\n"));
}

TEST_F(GorvinCoreInit, AnRp1210aLibraryThatDoesNotLoadFailsAfterTheLibraryObjects) {
    writeSettings("RP1210ADllName=NOSUCHADAPTER\r\n");
    load();
    EXPECT_EQ(init(), 73);
    EXPECT_TRUE(logged("ERROR: Unable to load RP1210a-DLL\n"));
    EXPECT_TRUE(fake().configExists());
    EXPECT_TRUE(fake().portExists());
    EXPECT_TRUE(fake().systemExists());
    // Nothing can report the adapter's errors: no Run passes as clean.
    pushLong(5);
    EXPECT_EQ(run(0x00000004), 73);
    EXPECT_EQ(pop(4).result, 75);
}

TEST_F(GorvinCoreInit, AnRp1210aLibraryWithoutAdminResetErrorFails) {
    copyBeside(KAVO_GORVIN_NORESET_ADMIN, "libnoreset.so");
    writeSettings("RP1210ADllName=NORESET\r\n");
    load();
    EXPECT_EQ(init(), 73);
    EXPECT_TRUE(logged("ERROR: 'adminResetStatus' does not exist in RP1210a-DLL\n"));
}

TEST_F(GorvinCoreInit, AdminInitGetsTheIniFileOnEveryInit) {
    plugintest::AdminInitWatch admin;
    writeSettings("RP1210ADllName=RP1210ADMIN\r\n");
    load();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(admin.lastIniFile(), (folder() / "SARABEL.INI").string());
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(admin.calls(), 2);
    EXPECT_TRUE(traced("TvlInterface-Object already exists\n"));
    EXPECT_EQ(fake().take().size(), 7u);  // config, port with its adapter, system: once
}

TEST_F(GorvinCoreInit, ASecondInitGoesOnWithTheSettingsAsTheFirstLeftThem) {
    // The RP1210A library keeps its default name: a scripted one answers under it.
    copyBeside(KAVO_RP1210ADMIN_LIBRARY, "libkestrum.so");
    writeSettings("PortIrqNo=9\r\nPortNo=12a\r\nDLAType=3\r\n");
    load();
    EXPECT_EQ(init(), 73);
    EXPECT_TRUE(logged("ERROR: Unable to read configuration\n"));
    EXPECT_EQ(fake().take(), std::vector<std::string>{});
    EXPECT_EQ(init(), 0);
    const std::vector<std::string> calls = fake().take();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[2], "tvlPort::tvlPort 0 0");  // PortNo 0; PortIrqNo came after it
    EXPECT_EQ(calls[4], "tvlPort::setDLA 11 J1939 Kestrum 0 0 0");
}

TEST_F(GorvinCoreInit, ALatchedAdapterErrorBecomesRunsResult) {
    rp1210admin::LatchError latch = nullptr;
    admin_.bind(latch, rp1210admin::kLatchError);
    writeSettings("RP1210ADllName=RP1210ADMIN\r\n");
    load();
    ASSERT_EQ(init(), 0);
    fake().take();
    pushLong(5);
    EXPECT_EQ(run(0x00000004), 0);
    EXPECT_EQ(pop(4).result, 0);
    latch(7);
    pushLong(5);
    EXPECT_EQ(run(0x00000004), 7);
    EXPECT_TRUE(traced("SARABEL ERROR CODE 7\n"));
    EXPECT_EQ(fake().take(), std::vector<std::string>{"tvlPort::yieldResources"});
    EXPECT_EQ(pop(4).result, 75);  // the result is gone
    EXPECT_EQ(pushLong(5), 0);
    EXPECT_EQ(run(0x00000004), 0);  // read once, cleared with it
}

}  // namespace
}  // namespace gorvin_test
