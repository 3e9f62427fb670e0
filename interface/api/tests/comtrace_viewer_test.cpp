// The trace window seen from another process: a viewer that knows only the shared names
// reads the administration block and the raw items, and a second tracer of the same context
// number (in another process) makes the activation fail until it is gone.
#include <gtest/gtest.h>

#include "comtrace_fixture.h"
#include "testsupport/files.h"
#include "win/process.h"
#include "win/sync.h"
#include "testsupport/build_paths.h"

namespace comtrace_test {
namespace {

using namespace kavolib::comtrace;

const std::string kViewer = testsupport::buildProgramDir().string() + "/comtrace_viewer";
constexpr uint32_t kWaitMs = 20000;

class ComTraceViewer : public ComTraceServiceTest {};

TEST_F(ComTraceViewer, AViewerInAnotherProcessReadsTheWindow) {
    ASSERT_EQ(kComTrcReady, comTrcActivate(0));
    family_.feed(rawItem(32, 5, {0, 0xF1, 0xFE, 0x18, 1, 2, 3, 4}));
    family_.feed(rawItem(216, 7));
    family_.feed(rawItem(240, 9, {'h', 'i'}));
    ASSERT_EQ(kComTrcReady, comTrcPump(0));

    const fs::path out = root_.path() / "viewer.txt";
    auto viewer = win::Process::spawn({kViewer, "read", "0", out.string()});
    ASSERT_TRUE(viewer.has_value());
    ASSERT_EQ(0u, viewer->wait(kWaitMs).value_or(99));
    EXPECT_EQ("block 92 window 1200 shift 6 divisor 5\n"
              "write 36 lap 0\n"
              "type 32 time 5 data 0 241 254 24 1 2 3 4\n"
              "type 216 time 7 data\n"
              "type 240 time 9 data 104 105\n",
              testsupport::readFile(out));
}

TEST_F(ComTraceViewer, TwoTracersOfOneContextNumberCollide) {
    const std::string tag = std::to_string(::getpid());
    win::Handle ready = win::createEvent(false, false, "viewer_ready_" + tag);
    win::Handle done = win::createEvent(false, false, "viewer_done_" + tag);
    auto other = win::Process::spawn({kViewer, "hold", "2", "viewer_ready_" + tag, "viewer_done_" + tag});
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(win::WAIT_OBJECT_0, win::waitForSingleObject(ready, kWaitMs));
    makeCurrent(2);
    EXPECT_EQ(kComTrcError, comTrcActivate(2)) << "the other process traces context 2";
    EXPECT_EQ(1, family_.deactivations) << "the driver's trace is given back";
    EXPECT_EQ(kComTrcInactive, comTrcDeactivate(2));
    win::setEvent(done);
    ASSERT_EQ(0u, other->wait(kWaitMs).value_or(99));
    EXPECT_EQ(kComTrcReady, comTrcActivate(2)) << "the name is free again";
    win::closeHandle(ready);
    win::closeHandle(done);
}

}  // namespace
}  // namespace comtrace_test
