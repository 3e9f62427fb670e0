/*
 * Tests how a plug-in loads an add-in library and hands its calls over to it. Each test works on
 * its own plug-in copy with the trace on, pushes a version and a name and runs ADDIN_LOAD. The
 * checks compare the result codes, the log and the trace with the record the add-in itself keeps
 * of the calls that reached it.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/plugin_interface.h"
#include "plugin_copy.h"
#include "win/install_root.h"
#include "testsupport/build_paths.h"

namespace {

using frame::ADDIN_ACTIVATE;
using frame::ADDIN_DEACTIVATE;
using frame::ADDIN_LOAD;
using frame::ADDIN_UNLOAD;

constexpr uint32_t kEcho = 1;
// Sent only while the add-in is active, so the add-in records the number and the plug-in's own
// function does not run.
constexpr uint32_t kTwoResults = 2;

class PluginAddIn : public frame_test::PluginCopy {
  protected:
    void SetUp() override {
        // Has to be written before init(), which reads it; without Trace=1 there would be no trace
        // file to check.
        writeIni("[Configuration]\r\nTracePath=" + folder().string() +
                 "\r\n[TEST]\r\nTrace=1\r\nTraceLevel=3\r\n");
        load();
        ASSERT_EQ(init(), 0);
    }
    // The result is ignored, because a test may end with no add-in loaded.
    void TearDown() override { run(ADDIN_UNLOAD); }

    int32_t loadAddIn(const std::string& name, uint32_t version) {
        // The name goes last, so it lies on top of the stack with the version below it.
        pushLong(version);
        pushText(name);
        return run(ADDIN_LOAD);
    }
    // The log ends in a line end, so its last line lies between the last two. For "a\nbc\n", end
    // is 4, the search back from 3 finds 1, and substr(2, 2) gives "bc".
    std::string lastLogDetail() {
        std::string log = file("TESTPLUG.log");
        size_t end = log.rfind('\n');
        size_t start = log.rfind('\n', end - 1);
        return log.substr(start + 1, end - start - 1);
    }
    std::string addInRecord() {
        return testsupport::readFile(win::windowsDirectory() / "SARABEL_ADDIN.TXT");
    }
};

TEST_F(PluginAddIn, RefusedRequests) {
    EXPECT_EQ(run(ADDIN_ACTIVATE), 73);
    EXPECT_EQ(lastLogDetail(),
              "       Exception (CPluginInterface::controlAddIn): Activate request, but addin is "
              "not loaded");

    struct Case {
        const char* name;
        const char* detail;
    };
    // NOPOP is found as this file but lacks an entry, so that case fails after the library has
    // loaded, not while looking for it.
    std::filesystem::copy_file(KAVO_NOPOP_ADDIN, folder() / "libnopop32.so");
    const Case cases[] = {
        {"NOSUCHADDIN", "Unable to load NOSUCHADDIN32.dll"},
        {"../evil", "Unable to load ../evil32.dll"},
        {"plugin\\sarabeladdin", "Unable to load plugin\\sarabeladdin32.dll"},
        {"NOPOP", "sarabelPlugInPop does not exist in NOPOP32.dll"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadAddIn(c.name, 1), 73) << c.name;
        EXPECT_EQ(lastLogDetail(),
                  std::string("       Exception (CPluginInterface::loadAddIn): ") + c.detail);
        EXPECT_EQ(run(ADDIN_ACTIVATE), 73) << c.name << ": nothing stays loaded";
    }
    // No refused add-in got as far as its Init, which would have left a line here.
    EXPECT_EQ(addInRecord(), "");
}

// The 100 pushed before activation must survive on the plug-in's stack while 7 and "abc" go to the
// add-in, and come back once it is deactivated.
TEST_F(PluginAddIn, AnActiveAddInTakesEveryCallButTheControlIds) {
    ASSERT_EQ(loadAddIn("SARABELADDIN", 0x55), 0);
    EXPECT_EQ(pushLong(100), 0);  // on the plug-in's own stack
    EXPECT_EQ(run(ADDIN_ACTIVATE), 0);
    EXPECT_EQ(pushLong(7), 0);
    EXPECT_EQ(pushText("abc"), 0);
    EXPECT_EQ(run(kTwoResults), 0);
    Popped text = pop(0);
    EXPECT_EQ(text.result, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.bytes)), "abc");
    EXPECT_EQ(pop(4).asLong(), 7u);
    EXPECT_EQ(pop(4).result, 73);  // the add-in has nothing left: its 75 becomes 73
    EXPECT_EQ(run(ADDIN_DEACTIVATE), 0);

    // Deactivated, the plug-in's own stack and functions answer again.
    EXPECT_EQ(run(kEcho), 0);
    EXPECT_EQ(pop(4).asLong(), 100u);

    // A second load keeps the library and only calls its Init again.
    EXPECT_EQ(loadAddIn("SOMETHINGELSE", 0x66), 0);
    // Activate, deactivate, the 100 and the echo call are missing here because the plug-in handles
    // them itself. The 7 shows as its four bytes, lowest first; the text arrives with length -1.
    EXPECT_EQ(addInRecord(),
              "Init 0x00000055\n"
              "Push 4 4 07000000\n"
              "Push 0 -1 616263\n"
              "Run 0x00000002\n"
              "Pop 0\n"
              "Pop 4\n"
              "Pop 4\n"
              "Init 0x00000066\n");

    std::string trace = file("TESTPLUG.trc");
    EXPECT_NE(trace.find("Run 0x00000002 (Interface)\nAddIn handling is ACTIVE\n"),
              std::string::npos);
    // The trace keeps the add-in's own 75, although the host was given 73.
    EXPECT_NE(trace.find("ERROR: Pop failed\n       Exception (CPluginInterface::pop): AddIn "
                         "error 75\n"),
              std::string::npos);
}

TEST_F(PluginAddIn, AnAddInFoundBesideThePluginComesFirst) {
    // A library beside the plug-in answers the name before the library path is searched.
    std::filesystem::copy_file(KAVO_NOPOP_ADDIN, folder() / "libsarabeladdin32.so");
    // The load fails outright on the incomplete library; it does not go on to the complete one on
    // the library path.
    EXPECT_EQ(loadAddIn("SARABELADDIN", 1), 73);
    EXPECT_EQ(lastLogDetail(),
              "       Exception (CPluginInterface::loadAddIn): sarabelPlugInPop "
              "does not exist in SARABELADDIN32.dll");
}

}  // namespace
