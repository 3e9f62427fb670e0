#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "datalink/wnx.h"
#include "datalink/wnx_link.h"
#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "wnxusb/bound_control.h"

namespace {

// libwnx.so as a caller loads it: the flat API and nothing else, started at load.
class WnxCoreExports : public ::testing::Test {
  protected:
    void SetUp() override {
        module = dlopen(KAVO_WNX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        if (module) dlclose(module);
    }

    template <class F>
    F* bind(const char* name) {
        return reinterpret_cast<F*>(dlsym(module, name));
    }

    void* module = nullptr;
};

TEST_F(WnxCoreExports, TheLibraryExportsTheFortySevenCallsOnly) {
    for (const char* name : {"wnxGetVersion",
                             "wnxSetDefaultDeviceOptions",
                             "wnxOpenDevice",
                             "wnxCloseDevice",
                             "wnxGetDeviceInfo",
                             "wnxGetDLAInfo",
                             "wnxChangeSingleInstOpt",
                             "wnxServiceEx",
                             "wnxService",
                             "wnxCreateSet",
                             "wnxDeleteSet",
                             "wnxProcessSet",
                             "wnxAbortSet",
                             "wnxCheckProgress",
                             "wnxGetSetError",
                             "wnxListSet",
                             "wnxRemoveFromSet",
                             "wnxGetBuffer",
                             "wnxRead",
                             "wnxWrite",
                             "wnxCommand",
                             "wnxCommandEx",
                             "wnxMonitor",
                             "latConnect",
                             "latDisconnect",
                             "latGetInfo",
                             "latGetAddress",
                             "tmbCreate",
                             "tmbDestroy",
                             "tmbEnable",
                             "tmbDisable",
                             "tmbEmpty",
                             "tmbSuspendCallBack",
                             "tmbResumeCallBack",
                             "tmbInsertMessage",
                             "tmbGetMessageCount",
                             "tmbSetTimeout",
                             "tmbSetRetry",
                             "tmbGetInfo",
                             "rmbCreate",
                             "rmbDestroy",
                             "rmbSetMode",
                             "rmbEmpty",
                             "rmbGetMessageCount",
                             "rmbGetMessage",
                             "rmbSetFilter",
                             "rmbGetInfo"})
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    for (const char* name : {"wnxInitialize", "wnxTerminate", "wnxSetMaxPendingReplies"})
        EXPECT_EQ(dlsym(module, name), nullptr) << name;
}

TEST_F(WnxCoreExports, TheLibraryRunsFromTheMomentItIsLoaded) {
    wnxVersionInfo info{};
    ASSERT_EQ(bind<decltype(wnxGetVersion)>("wnxGetVersion")(&info), 0);
    EXPECT_STREQ(info.version, "4.3.0.0");
    WNX_SET set = 0;
    ASSERT_EQ(bind<decltype(wnxCreateSet)>("wnxCreateSet")(&set), 0);
    EXPECT_NE(set, 0);
    EXPECT_EQ(bind<decltype(wnxProcessSet)>("wnxProcessSet")(set, nullptr), 0);
    EXPECT_EQ(bind<decltype(wnxDeleteSet)>("wnxDeleteSet")(set), 0);
    EXPECT_EQ(bind<decltype(wnxServiceEx)>("wnxServiceEx")(1), 0);
}

// A caller that unloads the library with a link still open: the adapter's library stays loaded
// (the caller's own copy keeps it here) and its thread would hand the next message to a
// receive function that went with the unload.
constexpr int32_t kUsbAdapter = 12;

int32_t ignoreNotice(uint32_t, wnxStatus, void*) {
    return 0;
}

// A USB link with a receive mailbox open on it: the USB library then has a mailbox whose
// receive function is the library's.
void openUsbLinkWithMailbox(decltype(&latConnect) connect, decltype(&rmbCreate) create,
                            decltype(&rmbSetFilter) setFilter, decltype(&rmbSetMode) setMode,
                            wnxRmbHandle& mailbox) {
    LAT_HANDLE link = 0;
    ASSERT_EQ(connect(&link, 1, 0, kUsbAdapter, 0, WNX_USB_11, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(create(&mailbox, link, ignoreNotice, nullptr, 4, 1, 255, nullptr), 0);
    const uint8_t open[10] = {};
    ASSERT_EQ(setFilter(mailbox, 0, open, open), 0);
    ASSERT_EQ(setMode(mailbox, WNX_RMB_KEEP_OLDEST), 0);
}

using WnxCoreUnload = WnxCoreExports;

TEST_F(WnxCoreUnload, TheUnloadClosesALinkLeftOpenSoTheAdaptersThreadNoLongerCallsIn) {
    wnxusb::BoundControl usb;
    wnxRmbHandle mailbox = 0;
    openUsbLinkWithMailbox(bind<decltype(latConnect)>("latConnect"),
                           bind<decltype(rmbCreate)>("rmbCreate"),
                           bind<decltype(rmbSetFilter)>("rmbSetFilter"),
                           bind<decltype(rmbSetMode)>("rmbSetMode"), mailbox);
    ASSERT_EQ(usb.connections(nullptr, nullptr, 0), 1);
    ASSERT_EQ(usb.mailboxCount(), 1);
    const uint8_t address[7] = {0x31, 0x32, 0, 0, 0, 0, 0};
    const uint8_t data[3] = {1, 2, 3};
    usb.deliver(address, data, 3, 0, 1);  // the library's receive path takes it in
    uint16_t received = 0;
    EXPECT_EQ(bind<decltype(rmbGetMessageCount)>("rmbGetMessageCount")(mailbox, &received), 0);
    EXPECT_EQ(received, 1);

    ASSERT_EQ(dlclose(module), 0);
    module = nullptr;
    EXPECT_EQ(usb.connections(nullptr, nullptr, 0), 0);
    ASSERT_EQ(usb.mailboxCount(), 0);
    usb.deliver(address, data, 3, 0, 1);  // calls nothing
}

// A program of its own runs the library for what a test process cannot do itself.
testsupport::ProgramRun runCaller(const char* program, const char* mode) {
    testsupport::ChildOptions options;
    options.captureErrors = true;
    return testsupport::runProgram(
        {testsupport::buildProgram(program).string(), KAVO_WNX_LIBRARY, mode}, options);
}

// The service thread runs a caller's notice holding channel 2, which the unload's release takes;
// a notice that waits for the loader's lock, held by the unload, never returns. The unload gives
// the thread the stop's grace and, the thread still in the notice, only stops.
TEST(WnxCoreUnloadDuringANotice, TheUnloadReturnsWhileTheNoticeIsHeld) {
    const testsupport::ProgramRun run = runCaller("datalink_wnx_caller", "notice-unload");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "unloaded\n");  // it ends at once after the unload: nothing else
}

// The process's exit runs the library's unload after it has destroyed the static objects (the
// library's tables among them): the exit only stops the library, and ends as cleanly with a link
// left open as without. The library loaded at run time, and loaded with the program (whose
// exit handlers registered before its main began run only after the loader's destructors); and
// unloaded by an exit handler the program registered after the service started and before a
// mailbox's records were first used: that unload comes before the exit's mark and releases, so
// every record it walks must still be there.
TEST(WnxCoreProcessEnd, AProcessEndingWithTheLibraryLoadedEndsCleanly) {
    const std::pair<const char*, const char*> runs[] = {{"datalink_wnx_caller", "exit"},
                                                        {"datalink_wnx_caller_linked", "exit"},
                                                        {"datalink_wnx_caller", "exit-unload"}};
    for (const auto& [program, mode] : runs) {
        SCOPED_TRACE(std::string(program) + " " + mode);
        const testsupport::ProgramRun run = runCaller(program, mode);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
    }
}

}  // namespace
