// The program ferrow with its page in headless Chromium (driven by playwright-core), on a fresh
// install root with one network interface file: the tree, adding a network interface, and OK
// writing NETKAVO.INI; and the silent modes, which serve no page.
#include "hollen_fixture.h"
#include "testsupport/page_script.h"
#include "win/ini_file.h"
#include "testsupport/build_paths.h"

namespace hollen_test {
namespace {

class FerrowPage : public HollenTest {};

TEST_F(FerrowPage, AddsANetworkInterfaceAndWritesItOnOk) {
    installFixture("netkavo.ini", "NETKAVO.INI");
    installFixture("namemap.ini", "NAMEMAPKAVO.INI");
    testsupport::ChildOptions programOptions;
    programOptions.captureOutput = true;
    testsupport::ChildProcess program({KAVO_FERROW_PROGRAM, "--no-browser"}, programOptions);
    ASSERT_TRUE(program.started());
    const std::string url = testsupport::pageAddress(program);
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(testsupport::runPageScript("tools/install/tests/browser/ferrow_page.cjs", url,
                                         root_ / "page.png"),
              0u)
        << "the page test failed (or node is missing: scripts/deps.sh); its output says why";
    EXPECT_EQ(program.wait(60000), 0) << "the program did not end after OK";

    win::IniFile written("NETKAVO.INI");
    bool found = false;
    for (int i = 1; i <= 4; ++i)
        found = found || written.getString("KAVO" + std::to_string(i), "Target", "") == "newbox";
    EXPECT_TRUE(found) << readFile(win::windowsDirectory() / "NETKAVO.INI");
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
