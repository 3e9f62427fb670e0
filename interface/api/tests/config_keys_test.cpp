// The configuration keys: which keys a set reaches before and after activation, the unit
// and device selection, the cut of string answers, and what falls through to the driver
// layer.
#include <gtest/gtest.h>

#include "admin/api_state.h"
#include "api_fixture.h"
#include "config/software_config.h"

namespace api_test {
namespace {

// Drives the configuration keys through the public calls on a small configuration: unit A with
// applications DEMO and TOOL, unit B with X, hence three devices. SetUp writes that text before it
// initialises the interface, since the tests read its values back. Handle 0x7fff reaches the
// administration, which works on the unit and device chosen by earlier sets, so the order of calls
// within a test matters. A handle from KavoInit works on the device it was bound to. Refused keys
// answer 45, bad arguments 51.
class ConfigKeysTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        writeConfig(configText({{"A", {{"DEMO", "Simulation=1\nIfhTrace=2\n"}, {"TOOL", ""}}},
                                {"B", {{"X", "ComTrace=16\n"}}}},
                               "TracePath=trace\nSimulationPath=C:\\sim\nMaxTraceFileSize=8\n"));
        ASSERT_EQ(0, KavoAdmInit());
    }

    // The start value -12345 shows up in the caller's comparison when a get reports success but
    // writes nothing.
    int32_t getLong(int32_t handle, const char* key, int16_t expected = 0) {
        int32_t value = -12345;
        EXPECT_EQ(expected, KavoGetConfigLong(handle, key, &value)) << key;
        return value;
    }

    // The buffer is filled with '#' and is four bytes longer than the length passed on, so an
    // answer without a terminator comes back with filler attached and fails the comparison.
    std::string getString(int32_t handle, const char* key, int32_t length = 64,
                          int16_t expected = 0) {
        std::string buffer(std::size_t(length) + 4, '#');
        EXPECT_EQ(expected, KavoGetConfigString(handle, key, buffer.data(), length)) << key;
        return buffer.substr(0, buffer.find('\0') == std::string::npos ? buffer.size()
                                                                        : buffer.find('\0'));
    }
};

TEST_F(ConfigKeysTest, BeforeActivationTheAdministrationSelectsUnitAndDevice) {
    EXPECT_EQ(2, getLong(0x7fff, "NoOfUnits"));
    EXPECT_EQ(3, getLong(0x7fff, "noofdevices"));
    EXPECT_EQ(0, getLong(0x7fff, "UnitNo")) << "no unit selected";
    EXPECT_EQ(45, KavoSetConfigLong(0x7fff, "UnitNo", 5));
    EXPECT_EQ(45, KavoSetConfigLong(0x7fff, "UnitNo", 3)) << "only two units";
    EXPECT_EQ(45, KavoSetConfigLong(0x7fff, "Autoload", 1)) << "a unit key needs a unit";
    // Unit numbers start at 1, and 0 means none, so 2 selects B.
    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "UnitNo", 2));
    EXPECT_EQ(2, getLong(0x7fff, "UnitNo"));
    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "Autoload", 7));
    EXPECT_EQ(7, getLong(0x7fff, "Autoload"));
    EXPECT_EQ(45, KavoSetConfigLong(0x7fff, "ComTrace", 1)) << "a device key needs a device";

    // Devices are numbered through all units: ADEMO 1, ATOOL 2, BX 3. Number 3 therefore brings in
    // X's ComTrace=16.
    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "DeviceNo", 3));
    EXPECT_EQ(16, getLong(0x7fff, "ComTrace"));
    EXPECT_EQ("BX", getString(0x7fff, "Device"));
    EXPECT_EQ("B", getString(0x7fff, "Unit"));
    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "InterfaceDeadlockTimeout", 0x12345));
    EXPECT_EQ(0x2345, getLong(0x7fff, "InterfaceDeadlockTimeout")) << "kept as 16 bits";

    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "ReceiveTimeout", 100))
        << "a driver key without a firmware set record is dropped and accepted";
    EXPECT_EQ(45, KavoSetConfigLong(0x7fff, "NoSuchKey", 100))
        << "unknown keys go to the driver layer, which refuses them";
}

TEST_F(ConfigKeysTest, UnitAndApplicationStrings) {
    // The set answers 0 although it matches no unit, so success does not prove a selection; UnitNo
    // has to be read back.
    EXPECT_EQ(0, KavoSetConfigString(0x7fff, "Unit", "b"));
    EXPECT_EQ(0, getLong(0x7fff, "UnitNo")) << "the first character is compared with case";
    EXPECT_EQ(45, KavoSetConfigString(0x7fff, "Application", "DEMO")) << "no unit selected";
    EXPECT_EQ(0, KavoSetConfigString(0x7fff, "Unit", "Anything"));
    EXPECT_EQ(1, getLong(0x7fff, "UnitNo"));
    // Application names match without regard to case, unlike units. TOOL is the second application
    // of A, hence device 2.
    EXPECT_EQ(0, KavoSetConfigString(0x7fff, "Application", "tool"));
    EXPECT_EQ(2, getLong(0x7fff, "DeviceNo"));
    EXPECT_EQ("AT", getString(0x7fff, "Device", 3)) << "cut to length - 1";
    EXPECT_EQ("", getString(0x7fff, "Device", 1));
    EXPECT_EQ("KAVO", getString(0x7fff, "Interface"));
    // An unknown application is accepted with 0 but leaves no device selected, so the device keys
    // that worked above now answer 45.
    EXPECT_EQ(0, KavoSetConfigString(0x7fff, "Application", "none"));
    getLong(0x7fff, "DeviceNo", 45);
    getString(0x7fff, "Device", 64, 45);
}

TEST_F(ConfigKeysTest, SystemKeysAndAbsolutePaths) {
    // The configured value is the relative trace; the answer must be a full path that still ends
    // in it.
    const std::string tracePath = getString(0x7fff, "TracePath", 260);
    EXPECT_TRUE(fs::path(tracePath).is_absolute()) << tracePath;
    EXPECT_EQ("trace", fs::path(tracePath).filename());
    EXPECT_EQ(8, getLong(0x7fff, "MaxTraceFileSize"));
    EXPECT_EQ(0, KavoSetConfigString(0x7fff, "SystemTraceIfhModul", "control"));
    EXPECT_EQ("control", getString(0x7fff, "SystemTraceIfhModul"));
    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "SystemTraceIfhLevel", 0x21));
    EXPECT_EQ(0x21, getLong(0x7fff, "SystemTraceIfhLevel"));
    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "Sarabel", 1));
    EXPECT_EQ(1, getLong(0x7fff, "Sarabel"));
}

TEST_F(ConfigKeysTest, AfterActivationSystemKeysNeedSarabelMode) {
    ASSERT_EQ(0, KavoAdmActivate());
    int32_t handle = -1;
    ASSERT_EQ(0, KavoInit(&handle, "A", "DEMO"));
    EXPECT_EQ(45, KavoSetConfigLong(handle, "UnitNo", 2)) << "passed to the driver layer";
    EXPECT_EQ(45, KavoSetConfigLong(handle, "SystemTraceIfhLevel", 3));
    EXPECT_EQ(45, KavoSetConfigString(handle, "SimulationPath", "x"));
    EXPECT_EQ(45, KavoSetConfigLong(handle, "Sarabel", 1)) << "only before activation";
    EXPECT_EQ(1, getLong(handle, "UnitNo")) << "reading reaches every key";
    EXPECT_EQ(2, getLong(handle, "IfhTrace")) << "the context's own device";
    // Device keys stay writable after activation without Sarabel mode, unlike the system keys
    // above.
    EXPECT_EQ(0, KavoSetConfigLong(handle, "IfhTrace", 0));
    EXPECT_EQ(0, getLong(handle, "IfhTrace"));
    EXPECT_EQ("ADEMO", getString(handle, "Device"));
    EXPECT_EQ(0, KavoEnd(handle));

    // Sarabel can be set only while the interface is not activated, so the test deactivates, sets
    // it and activates again before it binds a new handle.
    ASSERT_EQ(0, KavoAdmDeactivate());
    EXPECT_EQ(0, KavoSetConfigLong(0x7fff, "Sarabel", 1));
    ASSERT_EQ(0, KavoAdmActivate());
    ASSERT_EQ(0, KavoInit(&handle, "B", nullptr));
    EXPECT_EQ(0, KavoSetConfigLong(handle, "SystemTraceIfhLevel", 3)) << "Sarabel mode";
    EXPECT_EQ(3, getLong(handle, "SystemTraceIfhLevel"));
    EXPECT_EQ(0, KavoSetConfigString(handle, "SimulationPath", "y"));
    EXPECT_EQ(45, KavoSetConfigString(handle, "Unit", "A")) << "administration strings are not";
    getLong(handle, "ComTrace", 45);  // bound without an application
}

TEST_F(ConfigKeysTest, BadArgumentsAreRefused) {
    int32_t value = 0;
    EXPECT_EQ(51, KavoGetConfigLong(0x7fff, nullptr, &value));
    EXPECT_EQ(51, KavoGetConfigLong(0x7fff, "NoOfUnits", nullptr));
    EXPECT_EQ(51, KavoSetConfigString(0x7fff, "TracePath", nullptr));
    EXPECT_EQ(51, KavoGetConfigString(0x7fff, "Interface", nullptr, 10));
    // A null buffer passes only with length 0; with length 10 the same call is refused above.
    EXPECT_EQ(0, KavoGetConfigString(0x7fff, "Interface", nullptr, 0)) << "zero length: scratch";
}

}  // namespace
}  // namespace api_test
