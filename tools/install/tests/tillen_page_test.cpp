// The program tillen with its page in headless Chromium (driven by playwright-core): on a
// fresh install root with two network interfaces, the page shows both, assigns a unit to one
// through dialog 136, and OK writes DABBREL.INI and ends the program.
#include <gmock/gmock.h>

#include "testsupport/page_script.h"
#include "tillen_fixture.h"
#include "testsupport/build_paths.h"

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
    const std::string url = testsupport::pageAddress(program);
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(testsupport::runPageScript("tools/install/tests/browser/tillen_page.cjs", url,
                                         root_ / "page.png"),
              0u)
        << "the page test failed (or node is missing: scripts/deps.sh); its output says why";
    EXPECT_EQ(program.wait(60000), 0) << "the program did not end after OK";
    EXPECT_THAT(savedMaps(),
                ::testing::ElementsAre(Map{"A", "KNET_10.0.0.5"}, Map{"B", "KNET_10.0.0.6"}));
}

}  // namespace
}  // namespace tillen_test
