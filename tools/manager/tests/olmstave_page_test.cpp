// The program olmstave with its page in headless Chromium: a copy of the program with its
// language library runs on a fresh install root beside the simulated USB driver serving one
// interface; a second start ends at once; the start-up finishes, the sheet opens, and Cancel
// ends the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "olmstave_fixture.h"
#include "testsupport/child_process.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/page_script.h"
#include "usbsim/usb_sim.h"
#include "win/process.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

TEST(OlmstaveCorePage, RunsOnceOpensTheSheetAndEndsOnCancelInChromium) {
    testsupport::TempRoot root("olmp");
    usbsim::UsbSimServer server;
    usbsim::SimDeviceOptions device;
    device.productId = 0x230;
    server.addDevice(device);
    ASSERT_TRUE(server.start());
    const fs::path program = root / "program";
    ASSERT_NO_FATAL_FAILURE(olmstave_test::installProgram(program));

    testsupport::ChildOptions programOptions;
    programOptions.captureOutput = true;
    testsupport::ChildProcess olmstave({(program / "olmstave").string(), "--no-browser"},
                                       programOptions);
    ASSERT_TRUE(olmstave.started());
    const std::string url = testsupport::pageAddress(olmstave);
    ASSERT_FALSE(url.empty());
    // A second start while the program runs ends at once, without serving a page.
    EXPECT_EQ(testsupport::runProgram({(program / "olmstave").string(), "--no-browser"}),
              (testsupport::ProgramRun{0, "", ""}));

    EXPECT_EQ(testsupport::runPageScript("tools/manager/tests/browser/olmstave_page.cjs", url,
                                         root / "page.png"),
              0u)
        << "the page test failed (or node is missing: scripts/deps.sh); its output says why";
    EXPECT_EQ(olmstave.wait(60000), 0) << "the program did not end after Cancel";
    // The start-up cleared the last update error before the module's update wrote its own.
    EXPECT_NE(testsupport::readFile(program / "Olmstave.ini").find("LastUpdateError"),
              std::string::npos);
}

}  // namespace
}  // namespace olmstave
