// The program kavoserver with its page in headless Chromium (driven by playwright-core): the
// program runs on a fresh install root with the API copy beside the TCP layer that names this
// test's interface emulator; the page shows the window, the units, a serial number, and the
// end of the program.
#include "kavoserver_fixture.h"
#include "testsupport/page_script.h"
#include "testsupport/build_paths.h"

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
    const std::string url = testsupport::pageAddress(program);
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(testsupport::runPageScript("tools/install/tests/browser/kavoserver_page.cjs", url,
                                         root_ / "page.png"),
              0u)
        << "the page test failed (or node is missing: scripts/deps.sh); its output says why";
    EXPECT_EQ(program.wait(60000), 0) << "the program did not end after Exit";
}

}  // namespace
}  // namespace kavoserver_test
