// A node's J1939 port on the PEAK net, with what a tool sends put straight on the net: a
// transfer to the node that its sender gives up leaves the receive mailbox an entry without a
// message, and the frames behind it in the same burst still reach the node.
#include "vornmodule/j1939_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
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

CanApiMessage canFrame(uint32_t id, const Frame& data) {
    CanApiMessage m{id, 2, uint8_t(data.size()), {}};
    for (size_t i = 0; i < data.size() && i < sizeof m.data; ++i) m.data[i] = data[i];
    return m;
}

class VornModuleJ1939Port : public ::testing::Test {
  protected:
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
    J1939Port port_{PortOptions{kPortNet, kNode, kToolNode}, [this](Frame frame) {
                        std::lock_guard lock(mutex_);
                        received_.push_back(std::move(frame));
                        changed_.notify_all();
                    }};
};

TEST_F(VornModuleJ1939Port, FramesBehindAnAbandonedTransferInOneBurstReachTheNode) {
    const Frame first{0x43, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0xFF};
    inject({canFrame(kProprietaryA, first)});
    ASSERT_EQ(receivedWhen(1).size(), 1u);

    // The tool announces nine bytes, gives the transfer up before it sends them, and sends a
    // request of one frame: all of it before the node's library has read any.
    const Frame request{0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    inject({canFrame(kTpConnection, {0x10, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xEF, 0x00}),
            canFrame(kTpConnection, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}),
            canFrame(kProprietaryA, request)});
    EXPECT_EQ(receivedWhen(2), (std::vector<Frame>{first, request}));
}

}  // namespace
}  // namespace vornmodule::testing
