// The Ostrel double: the generator's answers, scripted per package script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ostrel/ostrel.h"
#include "win/ini_file.h"
#include "win/library.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh script holding only a PACKAGE section, so the double starts without
// scripted results or a call count.
class OstrelFakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("kavo-ostrel-fake-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        script_ = (dir_ / "kavo_pack.ini").string();
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before GenerateFirmware opens it.
        std::ofstream(script_) << "[PACKAGE]\r\nVersion=1\r\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string script_;
};

// Looks up the decorated name, because that is the one the interface API binds by.
TEST(OstrelFakeExports, GenerateFirmwareIsBoundUnderItsDecoratedName) {
    win::ModuleHandle module = win::loadLibrary("OSTREL.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win::getProcAddress(module, "_GenerateFirmware@8"), nullptr);
    win::freeLibrary(module);
}

TEST_F(OstrelFakeTest, ResultsFollowTheScriptAndTheLastOneRepeats) {
    // This call is counted too and leaves Calls at 1, which is why the count is set back to 0
    // below.
    EXPECT_EQ(GenerateFirmware(script_.c_str(), nullptr), 0u);  // no Results: success
    // script_ is a full path of the host system, hence atNativePath.
    win::IniFile package = win::IniFile::atNativePath(script_);
    package.setString("OSTREL_FAKE", "Results", "0xF301, 0xF301,0");
    package.setInt("OSTREL_FAKE", "Calls", 0);
    EXPECT_EQ(GenerateFirmware(script_.c_str(), nullptr), kOstrelLocatingFull);
    EXPECT_EQ(GenerateFirmware(script_.c_str(), nullptr), kOstrelLocatingFull);
    EXPECT_EQ(GenerateFirmware(script_.c_str(), nullptr), 0u);
    EXPECT_EQ(GenerateFirmware(script_.c_str(), nullptr), 0u);
    // Four calls since the count was set back: indexes 0 and 1 gave 0xF301, index 2 gave 0, and
    // index 3 repeated the last entry.
    EXPECT_EQ(package.getInt("OSTREL_FAKE", "Calls", 0), 4);
    EXPECT_EQ(package.getString("PACKAGE", "Version"), "1");  // the script itself stays
}

TEST_F(OstrelFakeTest, MissingScriptsFailAsTheGeneratorDoes) {
    // A null and an empty path share one result; a path to a file that does not exist has another.
    EXPECT_EQ(GenerateFirmware(nullptr, nullptr), kOstrelNoScript);
    EXPECT_EQ(GenerateFirmware("", nullptr), kOstrelNoScript);
    EXPECT_EQ(GenerateFirmware((dir_ / "none.ini").c_str(), nullptr), kOstrelFileNotFound);
}

}  // namespace
