// The program kavoserver with its page in headless Chromium (driven by playwright-core): the
// program runs on a fresh install root with the API copy beside the TCP layer that names this
// test's interface emulator; the page shows the window, the units, a serial number, and the
// end of the program.
#include <cstdlib>

#include "kavoserver_fixture.h"
#include "testsupport/child_process.h"
#include "win/process.h"

namespace kavoserver_test {
namespace {

class KavoserverPage : public KavoserverRoot {};

TEST_F(KavoserverPage, ShowsTheUnitsASerialNumberAndTheEndInChromium) {
    useConfig("three_units.ini");
    serveInterface();
    // The program takes the API copy (and the TCP layer beside it) before its build folder.
    testsupport::ChildOptions programOptions;
    programOptions.captureOutput = true;
    programOptions.environment = {{"LD_LIBRARY_PATH", apiFolder().string()}};
    testsupport::ChildProcess program({KAVO_KAVOSERVER_PROGRAM, "--no-browser"}, programOptions);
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
        {"node", std::string(KAVO_SOURCE_DIR) + "/tools/install/tests/browser/kavoserver_page.cjs",
         url, screenshot},
        options);
    ASSERT_TRUE(node) << "node is not installed (scripts/deps.sh)";
    EXPECT_EQ(node->wait(280000), 0u) << "the page test failed; its output says why";
    EXPECT_EQ(program.wait(60000), 0) << "the program did not end after Exit";
}

}  // namespace
}  // namespace kavoserver_test
