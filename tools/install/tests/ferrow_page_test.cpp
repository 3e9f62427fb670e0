// The program ferrow with its page in headless Chromium (driven by playwright-core), on a fresh
// install root with one network interface file: the tree, adding a network interface, and OK
// writing NETKAVO.INI.
#include <cstdlib>

#include "hollen_fixture.h"
#include "testsupport/child_process.h"
#include "win/ini_file.h"
#include "win/process.h"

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
    const std::string line = program.readLine(120000);
    ASSERT_EQ(line.rfind("ui http://127.0.0.1:", 0), 0u) << line;
    const std::string url = line.substr(3);

    const std::string browser = std::string(KAVO_SOURCE_DIR) + "/scripts/browser";
    const char* keep = std::getenv("KAVO_PAGE_SCREENSHOT");
    const std::string screenshot = keep ? keep : (root_ / "page.png").string();
    win::SpawnOptions options;
    options.environment = {{"NODE_PATH", browser + ":" + browser + "/node_modules"}};
    auto node = win::Process::spawn(
        {"node", std::string(KAVO_SOURCE_DIR) + "/tools/install/tests/browser/ferrow_page.cjs", url,
         screenshot},
        options);
    ASSERT_TRUE(node) << "node is not installed (scripts/deps.sh)";
    EXPECT_EQ(node->wait(280000), 0u) << "the page test failed; its output says why";
    EXPECT_EQ(program.wait(60000), 0) << "the program did not end after OK";

    win::IniFile written("NETKAVO.INI");
    bool found = false;
    for (int i = 1; i <= 4; ++i)
        found = found || written.getString("KAVO" + std::to_string(i), "Target", "") == "newbox";
    EXPECT_TRUE(found) << readFile(win::windowsDirectory() / "NETKAVO.INI");
}

}  // namespace
}  // namespace hollen_test
