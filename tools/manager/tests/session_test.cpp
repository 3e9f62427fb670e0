// The configuration session: the library's exports, opening the one USB interface through
// the real USB device layer, opening again, closing, and every export without a session.
#include <cstdio>
#include <set>
#include <string>

#include "config_channel.h"
#include "tobrin_fixture.h"
#include "testsupport/build_paths.h"

namespace tobrin_test {
namespace {

// Checks the life of a session from the outside: which names the library exports, what opening,
// reopening and closing send, and what calls return without a session or with null pointers. The
// fixture starts the simulated USB server but opens nothing, so each session test decides when its
// session begins. The driver's write log tells a call that sent nothing from one that failed on
// the wire. The last test uses the channel class alone, with no device behind it.
const std::set<std::string> kExports = {
    "OpenInterface",     "CloseInterface",    "EnterConfigMode", "LeaveConfigMode",
    "GetDeviceInfo",     "SetSetupRecord",    "GetSetupRecord",  "ActivateWLANConfiguration",
    "SetConnectionMode", "GetConnectionMode", "GetMacAddress",   "IsWLANModulePresent",
    "IsBatteryPresent",  "SetConfigAkkuMgmt", "SetWLANOnOff",    "GetFirmWareVersion",
    "BeginSelfTest",     "ExecuteSelfTest",   "EndSelfTest",     "UpdateWlanFirmware"};

TEST(TobrinLibrary, ExportsExactlyTheTwentyNames) {
    const std::string command = std::string("nm -D --defined-only ") + KAVO_TOBRIN_LIBRARY;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400] = {};
        // The skipped address does not count as a conversion, so a complete line gives 2. Type T
        // is a global symbol in the code section; other types are passed over. The width 399
        // leaves room for the terminator in name.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T')
            functions.insert(name);
    }
    // A failing nm would leave the set empty or partial, so its exit status is checked before the
    // names are compared.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(functions, kExports);
}

using TobrinSession = TobrinTest;

TEST_F(TobrinSession, OpensTheOneInterfaceInSystemModeAndProbesWhenOpenedAgain) {
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(fromBox<bool>([](vci::Firmware& f) { return f.systemMode(); }));
    uint8_t info[tobrin::kDeviceInfoSize] = {};
    ASSERT_EQ(GetDeviceInfo(info), 1);
    // The serial 123456 from the fixture, padded with zeros to nine digits.
    EXPECT_STREQ(reinterpret_cast<const char*>(info), "000123456");

    // Opened again without a close: the firmware-version probe, and the session stays.
    const size_t before = written();
    EXPECT_EQ(open(), 0);
    ASSERT_FALSE(telegrams(before).empty());
    EXPECT_EQ(telegrams(before).front(), (Bytes{0xFF, 0x55, 0x03, 0x00}));
    EXPECT_EQ(IsBatteryPresent(), 1);

    // Once the interface has gone the probe fails: closed, no session.
    server_->unplug(0);
    EXPECT_EQ(open(), 1);
    // The failed probe made the channel close its device, so this call finds no session and gives
    // 5.
    EXPECT_EQ(IsBatteryPresent(), 5);
}

TEST_F(TobrinSession, CloseSendsTheReleaseAndEndsTheSession) {
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(close(), 1);
    EXPECT_EQ(telegrams().back(), (Bytes{0xFF, 0x11}));
    EXPECT_EQ(fromBox<uint32_t>([](vci::Firmware& f) { return f.monitor().releases(); }), 1u);
    EXPECT_EQ(IsWLANModulePresent(), 5);
    // Closing without a session also gives 1. TearDown relies on this kind of call, as it closes
    // after every test whether or not a session is open.
    EXPECT_EQ(close(), 1);
    // A new session opens the interface again.
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(IsWLANModulePresent(), 1);
}

TEST_F(TobrinSession, NeedsExactlyOneInterface) {
    server_->unplug(0);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(IsWLANModulePresent(), 5);

    usbsim::SimDeviceOptions second;
    second.serial = 1;
    // The fixture's own interface is unplugged by now, so these two make the count 2. Both have
    // the same options; only their number can make the opening fail.
    server_->addDevice(second);
    server_->addDevice(second);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(IsWLANModulePresent(), 5);
}

TEST_F(TobrinSession, EveryExportWithoutASessionGivesItsResultAndSendsNothing) {
    uint8_t buffer[256] = {};
    uint8_t mode = 0, profile = 0;
    uint16_t time = 0;
    // The value for "no session" depends on the export: 5, 0 or 1. It has to be read per function,
    // since 1 is a failure from EnterConfigMode but is also what CloseInterface returns after a
    // normal close.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
    } cases[] = {
        {"GetSetupRecord", [&] { return GetSetupRecord(0, 1, buffer, 120); }, 5},
        {"SetSetupRecord", [&] { return SetSetupRecord(0, 1, buffer, 120); }, 5},
        {"ActivateWLANConfiguration", [] { return ActivateWLANConfiguration(); }, 5},
        {"SetConnectionMode", [] { return SetConnectionMode(1, 30); }, 5},
        {"GetConnectionMode", [&] { return GetConnectionMode(&mode, &profile, &time); }, 5},
        {"GetMacAddress", [&] { return GetMacAddress(buffer, 22); }, 5},
        {"IsWLANModulePresent", [] { return IsWLANModulePresent(); }, 5},
        {"IsBatteryPresent", [] { return IsBatteryPresent(); }, 5},
        {"SetConfigAkkuMgmt", [] { return SetConfigAkkuMgmt(30, 1); }, 0},
        {"SetWLANOnOff", [] { return SetWLANOnOff(1); }, 0},
        {"GetDeviceInfo", [&] { return GetDeviceInfo(buffer); }, 0},
        {"BeginSelfTest", [] { return BeginSelfTest(); }, 0},
        {"ExecuteSelfTest", [&] { return ExecuteSelfTest(buffer, tobrin::kSramTest); }, 0},
        {"EndSelfTest", [] { return EndSelfTest(); }, 0},
        {"EnterConfigMode", [] { return EnterConfigMode(); }, 1},
        {"LeaveConfigMode", [] { return LeaveConfigMode(); }, 1},
        {"CloseInterface", [] { return CloseInterface(); }, 1},
        {"GetFirmWareVersion", [&] { return GetFirmWareVersion(buffer); }, 5},
        {"UpdateWlanFirmware", [] { return UpdateWlanFirmware(u"boot.bin", u"image.bin"); }, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
    // Nothing was opened in this test, so the log must be empty from the start, not just
    // unchanged.
    EXPECT_EQ(written(), 0u);
}

TEST_F(TobrinSession, NullPointersGiveTheNoSessionResultsAndSendNothing) {
    // With a session open, the results below can come only from the null pointers.
    ASSERT_EQ(open(), 0);
    uint8_t buffer[16] = {};
    uint8_t mode = 0;
    uint16_t time = 0;
    const size_t before = written();
    EXPECT_EQ(GetDeviceInfo(nullptr), 0);
    EXPECT_EQ(GetSetupRecord(0, 1, nullptr, 120), 5);
    EXPECT_EQ(SetSetupRecord(0, 1, nullptr, 120), 5);
    // One null among the three pointers is enough to refuse the call.
    EXPECT_EQ(GetConnectionMode(&mode, nullptr, &time), 5);
    EXPECT_EQ(GetMacAddress(nullptr, 22), 5);
    EXPECT_EQ(GetFirmWareVersion(nullptr), 5);
    EXPECT_EQ(ExecuteSelfTest(nullptr, tobrin::kSramTest), 0);
    EXPECT_EQ(UpdateWlanFirmware(nullptr, u"image.bin"), 5);
    EXPECT_EQ(UpdateWlanFirmware(u"boot.bin", nullptr), 5);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(GetMacAddress(buffer, 0), 0);  // nothing to copy is no error
}

TEST(TobrinChannel, PromptWaitWithoutModuleModeFailsAtOnce) {
    DrivenClock clock;
    base::ScopedClock scope(clock);
    // No device is opened and module mode was never entered, so WaitForPrompt returns before its
    // first poll. Any wait on this thread would have added a jump to the clock, hence the check
    // for an empty list.
    tobrin::CConfigChannel channel;
    EXPECT_FALSE(channel.WaitForPrompt(tobrin::kPromptTimeoutMs));
    EXPECT_TRUE(clock.jumps().empty());
}

}  // namespace
}  // namespace tobrin_test
