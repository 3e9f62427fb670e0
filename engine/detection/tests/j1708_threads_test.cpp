// J1708 detection across threads on the link simulator: Cancel from a second thread while the
// ECM_ID request is out.
#include <gtest/gtest.h>

#include "j1708_simulator.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

class DetectionJ1708Threads : public J1708SimulatorTest {};

// The module answers 500 ms after the request; the cancel comes once the request is out. The
// detection records nothing, ends with E_ABORT and closes the device control it opened.
TEST_F(DetectionJ1708Threads, CancelWhileTheEcmIdIsReadAbortsTheDetection) {
    com::Ptr<IQzCollection> devices;
    EXPECT_EQ(
        detectCancelledAt(106, j1708SimulatorLink(ecmIdScript("VK", 500)), kJ1708Detect, devices),
        E_ABORT);
    EXPECT_FALSE(devices);
    EXPECT_EQ(deviceState(), BRASTLE_CLOSE);
    const std::vector<SeenMessage> seen = messagesUpTo(2);
    EXPECT_FALSE(has(seen, 108));
    EXPECT_FALSE(has(seen, 103));
    testsupport::takeThreadError();
}

}  // namespace
}  // namespace detection::test
