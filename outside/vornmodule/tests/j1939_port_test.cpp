// A node's J1939 port on the PEAK net, with what a tool sends put straight on the net: a
// transfer to the node that its sender gives up leaves the receive mailbox an entry without a
// message, and the frames behind it in the same burst still reach the node.
#include "vornmodule/j1939_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "canapi2/control.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "vornmodule/peak_bus.h"

namespace vornmodule::testing {
namespace {

using Frame = std::vector<uint8_t>;

constexpr char kPortNet[] = "PortNet";
constexpr uint8_t kNode = 0x00;
constexpr uint8_t kToolNode = 0xF9;
// Far beyond any wait of a working test; only a broken one meets it.
constexpr std::chrono::seconds kSafety{60};

// The tool's frames to the node, at priority 6: transport connection management and
// Proprietary A.
constexpr uint32_t kToNode = uint32_t{kNode} << 8 | kToolNode;
constexpr uint32_t kTpConnection = 0x18EC0000u | kToNode;
constexpr uint32_t kProprietaryA = 0x18EF0000u | kToNode;
// A frame to another node, which the port's filter leaves out.
constexpr uint32_t kToAnotherNode = 0x18EF0100u | kToolNode;
constexpr uint8_t kExtendedFrame = 2;  // a 29-bit identifier

CanApiMessage canFrame(uint32_t id, const Frame& data) {
    CanApiMessage m{id, kExtendedFrame, uint8_t(data.size()), {}};
    for (size_t i = 0; i < data.size() && i < sizeof m.data; ++i) m.data[i] = data[i];
    return m;
}

class VornModuleJ1939Port : public ::testing::Test {
  protected:
    // A test that stops early leaves no callback held while the port closes.
    ~VornModuleJ1939Port() override { releaseTheFirstFrame(); }

    // Puts the frames on the port's net at once, as from another node.
    void inject(const std::vector<CanApiMessage>& frames) {
        for (uint8_t n = 1; n <= 32; ++n) {
            char name[20] = {};
            uint8_t hardware = 0;
            uint16_t rate = 0;
            if (bus_.net(n, name, &hardware, &rate) == 1 && std::string(name) == kPortNet) {
                bus_.inject(n, frames.data(), int32_t(frames.size()), 0);
                return;
            }
        }
        ADD_FAILURE() << "the port made no net " << kPortNet;
    }
    // Whether every client of the net has read what was put on it: the net's reader hands a
    // frame to the library before it reads the next one.
    bool netRead() {
        int32_t waiting = 0;
        for (uint8_t client = 1; client <= 32; ++client) waiting += bus_.queued(client);
        return waiting == 0;
    }
    void releaseTheFirstFrame() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // What the node received once it has `count` frames (or the safety bound passed).
    std::vector<Frame> receivedWhen(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kSafety, [&] { return received_.size() >= count; });
        return received_;
    }

    testsupport::BuildRootScope root_;
    // The address claim takes its time on the clock.
    testsupport::ManualClockScope clock_{5000};
    testsupport::ClockPump pump_{clock_};
    PeakBus bus_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> received_;
    bool released_ = false;
    // The first frame holds the library's dispatch until the test lets it go, so that what
    // arrives meanwhile waits in the mailbox for one callback.
    J1939Port port_{PortOptions{kPortNet, kNode, kToolNode}, [this](Frame frame) {
                        std::unique_lock lock(mutex_);
                        received_.push_back(std::move(frame));
                        changed_.notify_all();
                        if (received_.size() == 1)
                            changed_.wait_for(lock, kSafety, [&] { return released_; });
                    }};
};

TEST_F(VornModuleJ1939Port, FramesBehindAnAbandonedTransferInOneBurstReachTheNode) {
    const Frame first{0x43, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0xFF};
    inject({canFrame(kProprietaryA, first)});
    ASSERT_EQ(receivedWhen(1).size(), 1u);

    // While the node's callback is held, the tool announces nine bytes, gives the transfer up
    // before it sends them, and sends a request of one frame. The frame to another node behind
    // them is read from the net only once the request has reached the library's mailbox.
    const Frame request{0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    inject({canFrame(kTpConnection, {0x10, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xEF, 0x00}),
            canFrame(kTpConnection, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}),
            canFrame(kProprietaryA, request), canFrame(kToAnotherNode, {0x01})});
    const auto bound = std::chrono::steady_clock::now() + kSafety;
    while (!netRead() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(netRead());
    releaseTheFirstFrame();
    EXPECT_EQ(receivedWhen(2), (std::vector<Frame>{first, request}));
}

}  // namespace
}  // namespace vornmodule::testing
