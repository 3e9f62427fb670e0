// Driver check and update by OS class against driver files of known versions, the file-version
// query, the administrator check through Lorvin and the parent window of the installers.
#include "hollen_fixture.h"
#include "win/ini_file.h"
#include "win/registry.h"
#include "testsupport/build_paths.h"

namespace hollen_test {
namespace {

// Files whose version resource says 1.0.0.1, 2.10.300.4 and 4.0.0.1381.
fs::path versioned(const char* version) {
    return fs::path(KAVO_INSTALL_DOUBLES_DIR) / (std::string("libversion_") + version + ".so");
}
const fs::path kOld = versioned("1_0_0_1");
const fs::path kNew = versioned("2_10_300_4");
const fs::path kNt4Driver = versioned("4_0_0_1381");

class Drivers : public HollenTest {
  protected:
    fs::path system32() const { return win::systemDirectory(); }
    fs::path drivers32() const { return win::systemDirectory() / "drivers"; }
    // The WDM driver set in the installer folder, every file of one version.
    void sourceSet(const fs::path& version) const {
        for (const char* file : {"mirrow.dll", "kavo2k.sys", "travet.dll", "travet.sys",
                                 "kavotrelm.dll", "kavotrelm.sys", "glimmet.dll", "narwel.dll"})
            placeFile(version, installerFolder() / file);
    }
    void installed(const char* file, const fs::path& version, bool driver = false) const {
        placeFile(version, (driver ? drivers32() : system32()) / file);
    }
};

TEST_F(Drivers, VersionOfFileGivesThreeWords) {
    uint16_t words[3] = {9, 9, 9};
    ASSERT_EQ(GetVersionOfFile(kNew.c_str(), &words[0], &words[1], &words[2]), 1);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[1], 10);
    EXPECT_EQ(words[2], 4);  // the fourth part
    writeFile(root_ / "plain.sys", "no resource");
    EXPECT_EQ(GetVersionOfFile((root_ / "plain.sys").c_str(), &words[0], &words[1], &words[2]), 0);
    EXPECT_EQ(words[0], 2);  // untouched
}

// Windows 2000 and later: every component that needs an update goes into Pennock2k's mask.
TEST_F(Drivers, Wdm2000UpdatesTheComponentsThatNeedIt) {
    placeInstallers();
    sourceSet(kNew);
    installed("mirrow.dll", kNew);
    installed("kavo2k.sys", kNew, true);  // card driver current
    installed("travet.dll", kOld);
    installed("travet.sys", kOld, true);  // USB and Trelm (third pair) older: 3
    installed("glimmet.dll", kNew);       // Bluetooth current; no narwel.dll: 1
    EXPECT_EQ(CheckDrivers(), 1);         // the USB pair
    win::writePrivateProfileString("InstallKavoDrivers2", "Restart", "1", "PENNOCK.INI");
    SetWindowHandle(9);
    int32_t restart = 0;
    ASSERT_EQ(UpdateDrivers(&restart), 1);
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(installerCalls(),
              (std::vector<std::string>{"InstallKavoDrivers2|9|" + installerFolder().string() +
                                        "|0x10110"}));

    // Everything current: nothing to do.
    installed("travet.dll", kNew);
    installed("travet.sys", kNew, true);
    installed("narwel.dll", kNew);
    installed("kavotrelm.dll", kNew);
    installed("kavotrelm.sys", kNew, true);
    EXPECT_EQ(CheckDrivers(), 0);
    restart = 0;
    EXPECT_EQ(UpdateDrivers(&restart), 1);
    EXPECT_EQ(restart, 0);
    EXPECT_EQ(installerCalls().size(), 1u);
}

TEST_F(Drivers, Wdm2000FailsWhenTheInstallerFails) {
    placeInstallers();
    sourceSet(kNew);
    win::writePrivateProfileString("InstallKavoDrivers2", "Result", "0", "PENNOCK.INI");
    int32_t restart = 0;
    EXPECT_EQ(UpdateDrivers(&restart), 0);
    EXPECT_NE(logText().find("InstallKavoDrivers2: Error updating drivers\r\n"
                             "InstallKavoDrivers2 failed\r\n"),
              std::string::npos);
    EXPECT_EQ(UninstallDrivers(&restart), 1);
    EXPECT_EQ(installerCalls().back(), "RemoveKAVODrivers");
}

// NT 4 copies its set from the module folder; an installed kavo.sys 4.0.1381 is replaced even
// when it is newer than the source.
TEST_F(Drivers, Nt4ReplacesTheDriverSetAndRewritesTheService) {
    useOsClass(2);
    placeFile(kNew, moduleFolder() / "winnt" / "mirrow.dll");
    placeFile(kNew, moduleFolder() / "winnt" / "kavo.sys");
    EXPECT_EQ(CheckDrivers(), 1);  // nothing installed, source versions equal
    installed("mirrow.dll", kNt4Driver);
    installed("kavo.sys", kNt4Driver, true);
    EXPECT_EQ(CheckDrivers(), 2);
    int32_t restart = 0;
    ASSERT_EQ(UpdateDrivers(&restart), 1);
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(fs::file_size(drivers32() / "kavo.sys"), fs::file_size(kNew));
    EXPECT_EQ(CheckDrivers(), 0);
    win::RegKey service;
    EXPECT_EQ(win::RegKey::open(win::RegHive::LocalMachine,
                                "System\\CurrentControlSet\\Services\\Kavo", service),
              0u);
    EXPECT_EQ(UninstallDrivers(&restart), 0);  // OS class 4 only
}

TEST_F(Drivers, Win95CopiesTheSetWhenAnInstalledFileIsOlder) {
    useOsClass(1);
    for (const char* file : {"mirrow.dll", "kavo.vxd"})
        placeFile(kNew, moduleFolder() / "win9x" / file);
    for (const char* inf : {"KAVOCARD.INF", "KAVO95.INF", "KAVO295.INF"})
        writeFile(moduleFolder() / "win9x" / inf, "[Version]\r\n");
    placeFile(kOld, win::windowsDirectory() / "system" / "mirrow.dll");
    placeFile(kOld, win::windowsDirectory() / "system" / "kavo.vxd");
    EXPECT_EQ(CheckDrivers(), 3);
    int32_t restart = 0;
    ASSERT_EQ(UpdateDrivers(&restart), 1);
    EXPECT_EQ(restart, 1);
    EXPECT_TRUE(fs::exists(win::windowsDirectory() / "inf" / "KAVO295.INF"));
    EXPECT_EQ(CheckDrivers(), 0);
}

// Windows 98 and ME: old Windows 95 files and Hollen's own INFs go, the PC cards are removed
// by name, and the new card driver set is copied.
TEST_F(Drivers, Wdm98ReplacesOldFilesAndInfs) {
    hollen::OsProfile me;
    me.platformId = hollen::kPlatformWin32Windows, me.majorVersion = 4, me.minorVersion = 10;
    hollen::setOsProfile(me);
    placeInstallers();
    sourceSet(kNew);
    writeFile(installerFolder() / "brenlowkavo.inf",
              "[Version]\r\nClass=BrenlowVehicleInterface\r\n");
    placeFile(kOld, win::windowsDirectory() / "system" / "kavo.vxd");
    fs::path inf = win::windowsDirectory() / "inf";
    writeFile(inf / "OLDKAVO.INF",
              "[Manufacturer]\r\n%String1%=KAVO_INSTALL\r\n[KAVO_INSTALL]\r\n%String2%=x\r\n");
    writeFile(inf / "OLDKAVO.PNF", "precompiled");
    writeFile(inf / "other.inf", "[Version]\r\nClass=Net\r\n");
    int32_t restart = 0;
    ASSERT_EQ(UpdateDrivers(&restart), 1);
    EXPECT_EQ(restart, 1);
    EXPECT_FALSE(fs::exists(win::windowsDirectory() / "system" / "kavo.vxd"));
    EXPECT_FALSE(fs::exists(inf / "OLDKAVO.INF"));
    EXPECT_FALSE(fs::exists(inf / "OLDKAVO.PNF"));
    EXPECT_TRUE(fs::exists(inf / "other.inf"));
    EXPECT_TRUE(fs::exists(inf / "brenlowkavo.inf"));
    EXPECT_TRUE(fs::exists(drivers32() / "kavo2k.sys"));
    EXPECT_EQ(installerCalls(),
              (std::vector<std::string>{"pennockdel|KAVOcard", "pennockdel|KAVOcard2",
                                        "pennockdel|KAVOcardC"}));
}

TEST_F(Drivers, AdministratorCheckAsksLorvinOnNtSystems) {
    EXPECT_EQ(IsAdmin(), 0);  // no Lorvin in the module folder
    EXPECT_NE(logText().find("Lorvin DLL could not be loaded\r\nIsAdmin failed\r\n"),
              std::string::npos);
    placeFile(KAVO_LORVIN_LIBRARY, moduleFolder() / "liblorvin.so");
    EXPECT_EQ(IsAdmin(), 1);
    win::writePrivateProfileString("IsAdmin", "Result", "0", "LORVIN.INI");
    EXPECT_EQ(IsAdmin(), 0);
    EXPECT_EQ(win::IniFile("LORVIN.INI").getInt("IsAdmin", "Calls", 0), 2);
    useOsClass(1);  // Windows 95 knows no administrator
    EXPECT_EQ(IsAdmin(), 1);
    EXPECT_EQ(win::IniFile("LORVIN.INI").getInt("IsAdmin", "Calls", 0), 2);
}

}  // namespace
}  // namespace hollen_test
