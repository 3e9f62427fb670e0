// The installer's start-up and command-line modes with their exit codes, on a fresh install
// root with the real Hollen, Corrimet, Lorvin and Pennock stand-ins.
#include <cstdlib>

#include "ferrow_fixture.h"
#include "installer_app.h"
#include "network_dlg.h"
#include "select_type_dlg.h"
#include "win/ini_file.h"

namespace ferrow_test {
namespace {

// Runs the installer once per table row and compares the whole outcome of that run: exit code,
// message boxes, modal windows, and whether NETKAVO.INI remains. Each row carries a bit mask that
// the fixture turns into system state and dialog handlers before the app object is built. A last
// test outside the table looks inside the written INI file. These names are the files a row can
// plant and later expect to be gone.
constexpr const char* kIniFiles[] = {"NETKAVO.INI", "HWKAVO.INI", "NAMEMAPKAVO.INI"};

// Separate bits, so a row can join conditions: kUninstallRestart | kIniFilesThere is 2 + 64 = 66,
// and arrange tests each bit on its own.
enum Arrange : uint32_t {
    kNothing = 0,
    kDriverRestart = 1,     // the driver update at start needs a restart
    kUninstallRestart = 2,  // Windows 98 with old driver files: their removal needs a restart
    kNotAdmin = 4,
    kNoCorrimet = 8,
    kConfigured = 16,    // an interface is configured already
    kAddNetwork = 32,    // the user adds a network interface "box"
    kIniFilesThere = 64  // the three INI files exist
};

struct ModeCase {
    const char* name;
    const char* commandLine;
    uint32_t arrange;
    int32_t exitCode;
    // Compared as a whole and in order, so an empty list demands that no box appeared.
    std::vector<std::string> boxes;
    std::vector<int32_t> dialogs;  // modal windows, in order
    bool iniFilesLeft;             // NETKAVO.INI exists at the end
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase; failures then show the row's name.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class FerrowModes : public FerrowTest, public ::testing::WithParamInterface<ModeCase> {
  protected:
    // Takes the mask as an argument instead of calling GetParam, so the TEST_F below, which has no
    // parameter, can use it too.
    void arrange(uint32_t what) {
        if (what & kDriverRestart) {
            placeInstallers();
            win::writePrivateProfileString("InstallKavoDrivers2", "Restart", "1", "PENNOCK.INI");
        }
        if (what & kUninstallRestart) {
            hollen::OsProfile windows98;
            windows98.platformId = hollen::kPlatformWin32Windows;
            windows98.majorVersion = 4, windows98.minorVersion = 10;
            hollen::setOsProfile(windows98);
            writeFile(win::windowsDirectory() / "system" / "mirrow.dll", "old");
        }
        if (what & kNotAdmin) win::writePrivateProfileString("IsAdmin", "Result", "0", "LORVIN.INI");
        if (what & kConfigured) installFixture("netkavo.ini", "NETKAVO.INI");
        // Runs after the kConfigured step, so a row with both flags would have its configured
        // NETKAVO.INI overwritten by the bare [X] section.
        if (what & kIniFilesThere)
            for (const char* file : kIniFiles) writeFile(win::windowsDirectory() / file, "[X]\n");
        // The handlers must be in place before Run opens the dialogs: 143 picks the type by its
        // text, then 132 takes the host name.
        if (what & kAddNetwork) {
            onDialog(143, [](ui::Window& w) {
                w.control(ferrow::kTypeCombo).selection =
                    w.control(ferrow::kTypeCombo).findItem("KAVOnet");
                w.command(ui::IDOK);
            });
            onDialog(132, [](ui::Window& w) {
                w.control(ferrow::kHostNameEdit).text = "box";
                w.command(ui::IDOK);
            });
        }
    }
};

TEST_P(FerrowModes, RunsTheModeAndEndsWithItsExitCode) {
    const ModeCase& c = GetParam();
    arrange(c.arrange);
    const testsupport::TempFolder empty("nolib");
    // Points the library search at an empty folder, which has to outlive Run; the variable belongs
    // to the process, so it is cleared afterwards or later tests would inherit it.
    if (c.arrange & kNoCorrimet) ::setenv("KAVO_LIBRARY_PATH", empty.path().c_str(), 1);
    ferrow::CInstallerApp app(host_, c.commandLine, programFolder());
    const int32_t exitCode = app.Run();
    ::unsetenv("KAVO_LIBRARY_PATH");

    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(boxTexts(), c.boxes);
    EXPECT_EQ(modals_, c.dialogs);
    EXPECT_EQ(fs::exists(win::windowsDirectory() / "NETKAVO.INI"), c.iniFilesLeft);
    // Without the planted files, the absence of the other two would prove nothing about removal.
    if (c.arrange & kIniFilesThere && !c.iniFilesLeft) {
        for (const char* file : kIniFiles) EXPECT_FALSE(fs::exists(win::windowsDirectory() / file));
    }
    for (const auto& box : host_.boxes()) EXPECT_FALSE(box.hadOwner) << box.text;
    EXPECT_FALSE(corrimet_link::isCorrimetLoaded());  // the exit unbinds it
}

// Letter case matters for one word only: "setup" opens the main dialog 102, while "Setup" goes to
// the type dialog 143. The silent modes and uninstall are accepted in differing case. Exit code 41
// marks a needed restart; missing rights or a missing library still end with 0, so there only the
// box tells the failure apart.
const ModeCase kModes[] = {
    {"lower-case setup runs the dialog", "setup", kNothing, 0, {}, {102}, false},
    {"blanks before the mode", "   SetupSilent", kNothing, 0, {}, {}, false},
    {"setupsilent", "setupsilent", kNothing, 0, {}, {}, false},
    {"restart at start, normal mode", "", kDriverRestart, 41,
     {"Please reboot and start Ferrow again"}, {}, false},
    {"restart at start, setup", "Setup", kDriverRestart, 41, {}, {}, false},
    {"restart at start, silent setup", "SETUPSILENT", kDriverRestart, 41, {}, {}, false},
    {"uninstall needing a restart", "uninstall", kUninstallRestart | kIniFilesThere, 41,
     {"Please reboot"}, {}, false},
    {"silent uninstall needing a restart", "UNINSTALLSILENT", kUninstallRestart | kIniFilesThere,
     41, {}, {}, false},
    // No installer library: the driver removal fails, the INI files go all the same.
    {"uninstall whose driver removal fails", "Uninstall", kIniFilesThere, 0, {}, {}, false},
    {"no administrator", "Setup", kNotAdmin, 0, {"Administrator rights required!"}, {}, false},
    {"no Corrimet", "", kNoCorrimet, 0, {"Error loading corrimet.dll"}, {}, false},
    {"setup with an interface configured", "Setup", kConfigured, 0, {}, {}, true},
    {"setup whose type dialog is cancelled", "Setup", kNothing, 0, {}, {143}, false},
    {"setup adding a network interface", "Setup", kAddNetwork, 0, {}, {143, 132}, true},
};

INSTANTIATE_TEST_SUITE_P(Table, FerrowModes, ::testing::ValuesIn(kModes));

TEST_F(FerrowModes, SetupWritesTheAddedInterface) {
    arrange(kAddNetwork);
    ferrow::CInstallerApp app(host_, "Setup", programFolder());
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(win::IniFile("NETKAVO.INI").getString("KAVO1", "Target", ""), "box");
    // The handler never touches the radio buttons, so 1 also shows that the network dialog opens
    // in host name mode; the default 0 makes a missing key fail.
    EXPECT_EQ(win::IniFile("NETKAVO.INI").getInt("KAVO1", "IsName", 0), 1);
}

}  // namespace
}  // namespace ferrow_test
