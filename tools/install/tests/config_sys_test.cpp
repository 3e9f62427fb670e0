// C:\config.sys lines on Windows 95.
#include "hollen_fixture.h"

namespace hollen_test {
namespace {

using namespace kavo;

class ConfigSys : public HollenTest {
  protected:
    void SetUp() override {
        HollenTest::SetUp();
        useOsClass(1);
    }
    fs::path configSys() const { return win::toNativePath("C:\\config.sys"); }
    List cards_{dpram(kTypeIsaFelwick, 0xD0000, 0x4000), usb(kTypeTravetUsb, 3),
                dpram(kTypeIsaJorvastRolt, 0xD8000, 0x4000), dpram(kTypeIsaDrumeth, 0, 0x1000)};
};

TEST_F(ConfigSys, RewriteMatchesGolden) {
    writeFile(configSys(), readFile(dataFile("config_sys_before.txt")));
    char needed[512];
    ASSERT_EQ(GetConfigSysEntries(cards_.head(), needed, sizeof needed), 1);
    EXPECT_STREQ(needed,
                 "device=C:\\WINDOWS\\himem.sys\n"
                 "device=C:\\WINDOWS\\emm386.exe X=D000-D3FF X=D800-DBFF NOEMS\n");

    int32_t changed = 0;
    ASSERT_EQ(AddMemExcludeToConfigSys(cards_.head(), &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(readFile(configSys()), readFile(dataFile("config_sys_after.txt")));
    EXPECT_EQ(readFile(win::toNativePath("C:\\config.000")),
              readFile(dataFile("config_sys_before.txt")));

    // Now in place (Hollen's lines with the file's CR LF ends): nothing needed, nothing
    // rewritten.
    ASSERT_EQ(GetConfigSysEntries(cards_.head(), needed, sizeof needed), 1);
    EXPECT_STREQ(needed, "");
    ASSERT_EQ(AddMemExcludeToConfigSys(cards_.head(), &changed), 1);
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(fs::exists(win::toNativePath("C:\\config.001")));
}

// config.sys in its normal form, with CR LF line ends, that already starts with the two lines
// (the EMM386 line indented and in other letter case): nothing to show, nothing to rewrite. A
// file whose lines end with a line feed alone is read the same way.
TEST_F(ConfigSys, LinesInPlaceAreFoundWhateverTheLineEnds) {
    for (const char* end : {"\r\n", "\n"}) {
        const std::string text = std::string("device=C:\\WINDOWS\\himem.sys") + end +
                                 "  DEVICE=c:\\windows\\EMM386.EXE X=D000-D3FF X=D800-DBFF NOEMS" +
                                 end + "files=40" + end;
        writeFile(configSys(), text);
        char needed[512] = "x";
        ASSERT_EQ(GetConfigSysEntries(cards_.head(), needed, sizeof needed), 1) << end;
        EXPECT_STREQ(needed, "") << end;
        int32_t changed = 5;
        ASSERT_EQ(AddMemExcludeToConfigSys(cards_.head(), &changed), 1) << end;
        EXPECT_EQ(changed, 0) << end;
        EXPECT_EQ(readFile(configSys()), text) << end;
        EXPECT_FALSE(fs::exists(win::toNativePath("C:\\config.000"))) << end;
    }
}

TEST_F(ConfigSys, NothingNeededWithoutExclusionsAndLinesCutToTheBuffer) {
    List usbOnly{usb(kTypeTravetUsb, 3), dpram(kTypePcCard, 0xD0000, 0x4000)};
    char needed[256] = "x";
    int32_t changed = 5;
    EXPECT_EQ(GetConfigSysEntries(usbOnly.head(), needed, sizeof needed), 1);  // no file needed
    EXPECT_STREQ(needed, "");
    EXPECT_EQ(AddMemExcludeToConfigSys(usbOnly.head(), &changed), 1);
    EXPECT_EQ(changed, 0);

    // A missing config.sys is a failure without a message.
    EXPECT_EQ(GetConfigSysEntries(cards_.head(), needed, sizeof needed), 0);
    EXPECT_EQ(AddMemExcludeToConfigSys(cards_.head(), &changed), 0);
    EXPECT_EQ(logText(), "");

    // Each line goes into the buffer only when it is shorter than the room left.
    writeFile(configSys(), "files=40\r\n");
    char small[40];
    ASSERT_EQ(GetConfigSysEntries(cards_.head(), small, sizeof small), 1);
    EXPECT_STREQ(small, "device=C:\\WINDOWS\\himem.sys\n");
}

TEST_F(ConfigSys, TooLongEmm386LineFails) {
    hollen::OsProfile p = hollen::osProfile();
    p.windowsDirectoryText = "C:\\" + std::string(240, 'W');
    hollen::setOsProfile(p);
    writeFile(configSys(), "files=40\r\n");
    char needed[512];
    EXPECT_EQ(GetConfigSysEntries(cards_.head(), needed, sizeof needed), 0);
    EXPECT_NE(logText().find("GetEMM386 failed\r\n"), std::string::npos);
    EXPECT_NE(logText().find("GetConfigSysEntries9x failed\r\n"), std::string::npos);
}

}  // namespace
}  // namespace hollen_test
