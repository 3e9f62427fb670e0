// The program ferrow with its page in headless Chromium (driven by playwright-core), on a fresh
// install root with one network interface file: the tree, adding a network interface, and OK
// writing NETKAVO.INI; the interface plugged on the simulated USB driver in the installed list;
// and the silent modes, which serve no page.
#include "hollen_fixture.h"
#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "testsupport/page_script.h"
#include "usb_plug.h"
#include "win/ini_file.h"

namespace hollen_test {
namespace {

class FerrowPageTest : public HollenTest {
  protected:
    // Starts the program and runs the page script with `arguments` after the screenshot's
    // path; the program must have ended by the script's last step.
    void runPage(const fs::path& screenshot, const std::vector<std::string>& arguments = {}) {
        testsupport::ChildOptions programOptions;
        programOptions.captureOutput = true;
        testsupport::ChildProcess program({KAVO_FERROW_PROGRAM, "--no-browser"}, programOptions);
        ASSERT_TRUE(program.started());
        const std::string url = testsupport::pageAddress(program);
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(testsupport::runPageScript("tools/install/tests/browser/ferrow_page.cjs", url,
                                             screenshot, arguments),
                  0u)
            << "the page test failed (or node is missing: scripts/deps.sh); its output says why";
        EXPECT_EQ(program.wait(60000), 0) << "the program did not end after OK";
    }
};

class FerrowPage : public FerrowPageTest {};

TEST_F(FerrowPage, AddsANetworkInterfaceAndWritesItOnOk) {
    installFixture("netkavo.ini", "NETKAVO.INI");
    installFixture("namemap.ini", "NAMEMAPKAVO.INI");
    runPage(root_ / "page.png");

    win::IniFile written("NETKAVO.INI");
    bool found = false;
    for (int i = 1; i <= 4; ++i)
        found = found || written.getString("KAVO" + std::to_string(i), "Target", "") == "newbox";
    EXPECT_TRUE(found) << readFile(win::windowsDirectory() / "NETKAVO.INI");
}

// The workshop's interface, plugged on the simulated USB driver, is in the list of installed
// interfaces the program shows, kept as a picture in the build tree.
class WorkshopFerrowPage : public FerrowPageTest {};

TEST_F(WorkshopFerrowPage, ListsTheInterfacePluggedOnTheUsbDriver) {
    const auto usb = install_test::plugUsb({{0x150, 12345}});
    ASSERT_TRUE(usb);
    const fs::path screenshot = testsupport::pageArtifact("WorkshopFerrowPage");
    runPage(screenshot, {"Travet USB - USB - Serialnumber 000012345", "USB-Channels 2"});
    EXPECT_TRUE(testsupport::holdsPng(screenshot)) << screenshot;
}

// The silent modes serve no page: the program prints nothing and ends with the mode's code.
TEST_F(FerrowPage, SilentModesEndWithoutAPage) {
    EXPECT_EQ(testsupport::runProgram({KAVO_FERROW_PROGRAM, "SetupSilent"}),
              (testsupport::ProgramRun{0, "", ""}));
    win::writePrivateProfileString("InstallKavoDrivers2", "Restart", "1", "PENNOCK.INI");
    EXPECT_EQ(testsupport::runProgram({KAVO_FERROW_PROGRAM, "setupsilent"}),
              (testsupport::ProgramRun{41, "", ""}));
}

}  // namespace
}  // namespace hollen_test
