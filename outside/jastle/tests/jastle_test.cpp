// Jastle: the scripted answers the interface API's firmware paths act on.
#include "jastle/jastle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"

namespace {

namespace fs = std::filesystem;

class JastleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("kavo-jastle-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "c" / "FW");
        win::setInstallRoot(root_);
        std::ofstream(root_ / "c" / "FW" / "kavonet.bin") << "firmware";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Resolved after SetUp has installed the test's root.
    static win::IniFile script() { return win::IniFile("JASTLE.INI"); }

    fs::path root_;
};

TEST(JastleExports, ExportedUnderTheNamesTheApiBinds) {
    win::ModuleHandle module = win::loadLibrary("Jastle.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win::getProcAddress(module, "DoUpdateFtp"), nullptr);
    EXPECT_NE(win::getProcAddress(module, "CheckVersionFtp"), nullptr);
    win::freeLibrary(module);
}

TEST_F(JastleTest, WithoutAScriptNoInterfaceAnswers) {
    EXPECT_EQ(DoUpdateFtp("192.168.0.7", "C:\\FW\\kavonet.bin"), -1);
    EXPECT_EQ(CheckVersionFtp("192.168.0.7", "C:\\FW\\kavonet.bin"), -1);
}

TEST_F(JastleTest, ScriptedResultsComeBackAndEachCallIsRecorded) {
    for (int16_t result : {0, 1, -1, 7}) {
        script().setInt("DoUpdateFtp", "Result", result);
        EXPECT_EQ(DoUpdateFtp("kavonet1", "C:\\FW\\kavonet.bin"), result);
    }
    for (int16_t result : {0, 1, 2, -1, -2, 9}) {
        script().setInt("CheckVersionFtp", "Result", result);
        EXPECT_EQ(CheckVersionFtp("10.0.0.2", (root_ / "c/FW/kavonet.bin").c_str()), result);
    }
    EXPECT_EQ(script().getInt("DoUpdateFtp", "Calls", 0), 4);
    EXPECT_EQ(script().getString("DoUpdateFtp", "LastTarget"), "kavonet1");
    EXPECT_EQ(script().getString("DoUpdateFtp", "LastPath"), "C:\\FW\\kavonet.bin");
    EXPECT_EQ(script().getInt("CheckVersionFtp", "Calls", 0), 6);
    EXPECT_EQ(script().getString("CheckVersionFtp", "LastTarget"), "10.0.0.2");
}

TEST_F(JastleTest, MissingTargetOrFirmwareIsAnsweredBeforeTheScript) {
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
    EXPECT_EQ(script().getInt("DoUpdateFtp", "Calls", 0), 0);
    EXPECT_EQ(script().getInt("CheckVersionFtp", "Calls", 0), 0);
}

}  // namespace
