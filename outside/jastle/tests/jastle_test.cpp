// Jastle: the scripted answers the interface API's firmware paths act on.
#include "jastle/jastle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/install_root.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own root holding one firmware file, reachable both as C:\FW\kavonet.bin and
// by its native path, and starts without a script, so call counts begin at zero.
class JastleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "c" / "FW");
        std::ofstream(root_ / "c" / "FW" / "kavonet.bin") << "firmware";
    }

    // Resolved after SetUp has installed the test's root.
    static win::IniFile script() { return win::IniFile("JASTLE.INI"); }

    testsupport::TempRoot tempRoot_{"jastle"};
    // Must stay declared after tempRoot_, since members are initialized in declaration order.
    const fs::path root_ = tempRoot_.path();
};

TEST(JastleExports, ExportedUnderTheNamesTheApiBinds) {
    win::ModuleHandle module = win::loadLibrary("Jastle.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win::getProcAddress(module, "DoUpdateFtp"), nullptr);
    EXPECT_NE(win::getProcAddress(module, "CheckVersionFtp"), nullptr);
    win::freeLibrary(module);
}

TEST_F(JastleTest, WithoutAScriptNoInterfaceAnswers) {
    // The firmware exists, so this -1 is the default for a missing Result; a failed path check
    // would give 0 here and -2 below.
    EXPECT_EQ(DoUpdateFtp("192.168.0.7", "C:\\FW\\kavonet.bin"), -1);
    EXPECT_EQ(CheckVersionFtp("192.168.0.7", "C:\\FW\\kavonet.bin"), -1);
}

TEST_F(JastleTest, ScriptedResultsComeBackAndEachCallIsRecorded) {
    // The 7, like the 9 below, is outside the documented results and shows that scripted values
    // pass through unchanged.
    for (int16_t result : {0, 1, -1, 7}) {
        script().setInt("DoUpdateFtp", "Result", result);
        EXPECT_EQ(DoUpdateFtp("kavonet1", "C:\\FW\\kavonet.bin"), result);
    }
    for (int16_t result : {0, 1, 2, -1, -2, 9}) {
        script().setInt("CheckVersionFtp", "Result", result);
        // The native path is used here and the Windows form above, so both are covered.
        EXPECT_EQ(CheckVersionFtp("10.0.0.2", (root_ / "c/FW/kavonet.bin").c_str()), result);
    }
    // Each section counts its own calls, one per value in its loop: four updates and six checks.
    EXPECT_EQ(script().getInt("DoUpdateFtp", "Calls", 0), 4);
    EXPECT_EQ(script().getString("DoUpdateFtp", "LastTarget"), "kavonet1");
    EXPECT_EQ(script().getString("DoUpdateFtp", "LastPath"), "C:\\FW\\kavonet.bin");
    EXPECT_EQ(script().getInt("CheckVersionFtp", "Calls", 0), 6);
    EXPECT_EQ(script().getString("CheckVersionFtp", "LastTarget"), "10.0.0.2");
}

TEST_F(JastleTest, MissingTargetOrFirmwareIsAnsweredBeforeTheScript) {
    // Both scripted results differ from every answer expected below, so a call that slipped past
    // the argument checks would fail its comparison.
    script().setInt("DoUpdateFtp", "Result", 1);
    script().setInt("CheckVersionFtp", "Result", 0);
    const char* firmware = "C:\\FW\\kavonet.bin";
    EXPECT_EQ(DoUpdateFtp(nullptr, firmware), -1);
    EXPECT_EQ(DoUpdateFtp("", firmware), -1);
    EXPECT_EQ(DoUpdateFtp("host", nullptr), 0);
    EXPECT_EQ(DoUpdateFtp("host", "C:\\FW\\missing.bin"), 0);
    EXPECT_EQ(CheckVersionFtp("", firmware), -1);
    EXPECT_EQ(CheckVersionFtp("host", ""), -2);
    EXPECT_EQ(CheckVersionFtp("host", "C:\\FW\\missing.bin"), -2);
    // Writing Result creates no Calls key, so the default 0 proves that no call was recorded.
    EXPECT_EQ(script().getInt("DoUpdateFtp", "Calls", 0), 0);
    EXPECT_EQ(script().getInt("CheckVersionFtp", "Calls", 0), 0);
}

}  // namespace
