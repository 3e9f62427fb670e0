// The program tillen with its page in headless Chromium (driven by playwright-core): on a
// fresh install root with two network interfaces, the page shows both, assigns a unit to one
// through dialog 136, and OK writes DABBREL.INI and ends the program.
#include <gmock/gmock.h>

#include <cstdlib>

#include "testsupport/child_process.h"
#include "tillen_fixture.h"
#include "win/process.h"

namespace tillen_test {
namespace {

using TillenPage = TillenTest;

TEST_F(TillenPage, AssignsAUnitAndSavesInChromium) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    writeConfig({{"A", "KNET_10.0.0.5"}});
    testsupport::ChildOptions programOptions;
    programOptions.captureOutput = true;
    testsupport::ChildProcess program({KAVO_TILLEN_PROGRAM, "--no-browser"}, programOptions);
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
        {"node", std::string(KAVO_SOURCE_DIR) + "/tools/install/tests/browser/tillen_page.cjs",
         url, screenshot},
        options);
    ASSERT_TRUE(node) << "node is not installed (scripts/deps.sh)";
    EXPECT_EQ(node->wait(280000), 0u) << "the page test failed; its output says why";
    EXPECT_EQ(program.wait(60000), 0) << "the program did not end after OK";
    EXPECT_THAT(savedMaps(), ::testing::ElementsAre(Map{"A", "KNET_10.0.0.5"},
                                                    Map{"B", "KNET_10.0.0.6"}));
}

}  // namespace
}  // namespace tillen_test
