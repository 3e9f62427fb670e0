// The program with its Common Settings and Status Info pages in headless Chromium, on a fresh
// install root beside the simulated USB driver serving one interface with a WLAN module: the
// self test and the report file, and what Status Info shows after the self test.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "olmstave_fixture.h"
#include "testsupport/child_process.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/page_script.h"
#include "usbsim/usb_sim.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

constexpr char kStatusPageScript[] = "tools/manager/tests/browser/olmstave_status_page.cjs";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class StatusPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        usbsim::SimDeviceOptions device;
        device.productId = 0x230;
        device.serial = 4711;
        server_.addDevice(device);
        ASSERT_TRUE(server_.start());
        ASSERT_NO_FATAL_FAILURE(olmstave_test::installProgram(program_));
    }

    // Starts the program and runs the page script with `arguments` after the screenshot's
    // path; the program must have ended by the script's last step.
    void runPage(const fs::path& screenshot, const std::vector<std::string>& arguments) {
        testsupport::ChildOptions options;
        options.captureOutput = true;
        testsupport::ChildProcess olmstave({(program_ / "olmstave").string(), "--no-browser"},
                                           options);
        ASSERT_TRUE(olmstave.started());
        const std::string url = testsupport::pageAddress(olmstave);
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(testsupport::runPageScript(kStatusPageScript, url, screenshot, arguments), 0u)
            << "the page test failed (or node is missing: scripts/deps.sh); its output says why";
        EXPECT_EQ(olmstave.wait(60000), 0) << "the program did not end after Cancel";
    }
    std::string selfTestReport() const {
        return testsupport::readFile(program_ / "VCI_REPORT.RPT");
    }

    testsupport::TempRoot root_{"olsp"};
    usbsim::UsbSimServer server_;
    const fs::path program_ = root_ / "program";
};

class OlmstaveStatusPage : public StatusPageTest {};

TEST_F(OlmstaveStatusPage, SelfTestAndReportFileInChromium) {
    const fs::path report = root_ / "vci.rpt";
    runPage(root_ / "page.png", {report.string()});
    EXPECT_TRUE(contains(selfTestReport(), "SRAM test: OK\n"));
    EXPECT_TRUE(contains(testsupport::readFile(report), "Selftest Information"));
}

// The workshop's view of its interface: after the self test the Status Info page shows the
// interface's numbers and its USB connection, kept as a picture in the build tree.
class WorkshopOlmstavePage : public StatusPageTest {};

TEST_F(WorkshopOlmstavePage, StatusInfoShowsTheInterfaceAfterTheSelfTest) {
    const fs::path screenshot = testsupport::pageArtifact("WorkshopOlmstavePage");
    runPage(screenshot, {"-", "VCI Serial Number:=4711", "VCI Firmware Version:=02.10.017",
                         "Connection Status:=connected", "Connection Type:=USB",
                         "Tester Software Bundle:=V02.10.005"});
    EXPECT_TRUE(contains(selfTestReport(), "SRAM test: OK\n"));
    EXPECT_TRUE(testsupport::holdsPng(screenshot)) << screenshot;
}

}  // namespace
}  // namespace olmstave
