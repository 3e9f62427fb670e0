// The system-mode monitor behind the window, on a window in memory: entering by the flag
// byte (and board 7's entry signal), the state byte's toggles, framed commands with block
// data through the data area, the repeat request, a damaged frame, going back after the
// applications start, and the faults a test injects.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cardsim/window_command_monitor.h"

namespace {

using Bytes = std::vector<uint8_t>;
using cardsim::WindowCommandMonitor;

class MemoryBus : public cardsim::CardBus {
  public:
    explicit MemoryBus(int32_t boardType) : window_(0x4000), layout_(cardsim::cardLayout(boardType)) {
        config_.boardType = boardType;
    }
    uint8_t* window() override { return window_.data(); }
    uint32_t windowSize() const override { return static_cast<uint32_t>(window_.size()); }
    const cardsim::CardConfig& config() const override { return config_; }
    const cardsim::CardLayout& layout() const override { return *layout_; }
    uint8_t port(uint32_t) const override { return 0; }
    void setPort(uint32_t, uint8_t) override {}
    bool takeAttention() override { return std::exchange(attention, false); }
    void raiseInterrupt() override {}

    bool attention = false;

  private:
    std::vector<uint8_t> window_;
    cardsim::CardConfig config_;
    const cardsim::CardLayout* layout_;
};

// The host's side of one exchange: the request frame, the attention, one turn, the answer.
class Host {
  public:
    Host(MemoryBus& bus, WindowCommandMonitor& monitor, const cardsim::SystemWindow& w)
        : bus_(bus), monitor_(monitor), w_(w) {}

    bool send(const Bytes& message, bool damage = false) {
        bus_.write16(w_.request, static_cast<uint16_t>(message.size() + 3));
        uint8_t check = 0;
        for (size_t i = 0; i < message.size(); ++i) {
            bus_.write8(w_.request + 2 + uint32_t(i), message[i]);
            check ^= message[i];
        }
        bus_.write8(w_.request + 2 + uint32_t(message.size()), damage ? check ^ 1 : check);
        bus_.write8(w_.answerFlag, 0);
        bus_.attention = true;
        return monitor_.poll(bus_);
    }
    Bytes answer() {
        EXPECT_EQ('S', bus_.read8(w_.answerFlag));
        const uint16_t length = bus_.read16(w_.response);
        Bytes out;
        uint8_t check = 0;
        for (uint32_t i = 0; i + 3 < length; ++i) check ^= out.emplace_back(bus_.read8(w_.response + 2 + i));
        EXPECT_EQ(check, bus_.read8(w_.response + length - 1));
        return out;
    }

  private:
    MemoryBus& bus_;
    WindowCommandMonitor& monitor_;
    const cardsim::SystemWindow& w_;
};

Bytes readCommand(uint32_t address, uint16_t length) {
    return {0xFF, 0x0F, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
            uint8_t(length), uint8_t(length >> 8)};
}

class WindowMonitorTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(WindowMonitorTest, EntersOnTheFlagServesFramesAndTogglesTheStateByte) {
    const int32_t board = GetParam();
    const cardsim::SystemWindow* w = cardsim::systemWindow(board);
    ASSERT_NE(nullptr, w);
    MemoryBus bus(board);
    WindowCommandMonitor monitor(board);
    EXPECT_FALSE(monitor.entered(bus));
    bus.write8(w->flagByte, 'S');
    ASSERT_TRUE(monitor.entered(bus));

    // Two turns show both halves of "system mode ready".
    ASSERT_TRUE(monitor.poll(bus));
    const uint8_t first = bus.read8(w->stateByte);
    ASSERT_TRUE(monitor.poll(bus));
    EXPECT_EQ(0x1E, first & 0xFE);
    EXPECT_EQ(first ^ 1, bus.read8(w->stateByte));

    if (board == 7) {
        // Board 7's host signals once more when the card shows ready; the request area
        // holds nothing then, and an answer to it could land after the host's next request.
        bus.attention = true;
        ASSERT_TRUE(monitor.poll(bus));
        EXPECT_EQ(0, bus.read8(w->answerFlag)) << "the entry signal is no command";
    }

    // Write a block through the data area, read it back into the data area.
    Host host(bus, monitor, *w);
    const Bytes block{1, 2, 3, 4, 5};
    for (uint32_t i = 0; i < block.size(); ++i) bus.write8(w->data + i, block[i]);
    ASSERT_TRUE(host.send({0xFF, 0x01, 0x00, 0x10, 0x02, 0x00, 5, 0, 0}));
    const Bytes written = host.answer();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(0, written[0]);
    EXPECT_EQ(block, monitor.commands().read(0x21000, 5));

    for (uint32_t i = 0; i < block.size(); ++i) bus.write8(w->data + i, 0);
    ASSERT_TRUE(host.send(readCommand(0x21000, 5)));
    const Bytes read = host.answer();
    ASSERT_EQ(4u, read.size()) << "the data go to the data area";
    EXPECT_EQ(0, read[0]);
    Bytes area;
    for (uint32_t i = 0; i < block.size(); ++i) area.push_back(bus.read8(w->data + i));
    EXPECT_EQ(block, area);

    // The repeat request gets the same answer again; a damaged frame a communication error.
    ASSERT_TRUE(host.send({0x09, 0x00}));
    EXPECT_EQ(read, host.answer());
    ASSERT_TRUE(host.send(readCommand(0x21000, 5), true));
    const Bytes damaged = host.answer();
    ASSERT_FALSE(damaged.empty());
    EXPECT_EQ(3, damaged[0]);
}

INSTANTIATE_TEST_SUITE_P(Boards, WindowMonitorTest, ::testing::Values(0, 1, 2, 3, 4, 5, 7));

TEST(WindowMonitor, StartedApplicationsGiveTheCardBackWhoseHeartbeatToggles) {
    const cardsim::SystemWindow* w = cardsim::systemWindow(4);
    MemoryBus bus(4);
    WindowCommandMonitor monitor(4);
    bus.write8(w->flagByte, 'S');
    ASSERT_TRUE(monitor.entered(bus));
    Host host(bus, monitor, *w);
    EXPECT_FALSE(host.send({0xFF, 0x09})) << "the card goes back to its firmware";
    EXPECT_EQ(0, host.answer().at(0));
    EXPECT_NE('S', bus.read8(w->flagByte)) << "and does not enter again at once";
    EXPECT_FALSE(monitor.entered(bus));

    // The firmware's heartbeat is "applications running".
    uint8_t toggle = 0;
    cardsim::writeHeartbeat(bus, toggle);
    const uint8_t first = bus.read8(w->stateByte);
    cardsim::writeHeartbeat(bus, toggle);
    EXPECT_EQ(0xFE, first & 0xFE);
    EXPECT_EQ(first ^ 1, bus.read8(w->stateByte));
}

TEST(WindowMonitor, InjectedFaultsDamageAnswersAndFreezeTheState) {
    const cardsim::SystemWindow* w = cardsim::systemWindow(1);
    MemoryBus bus(1);
    WindowCommandMonitor monitor(1);
    bus.write8(w->flagByte, 'S');
    ASSERT_TRUE(monitor.entered(bus));
    monitor.frozenState = true;
    monitor.badChecksums = 1;
    ASSERT_TRUE(monitor.poll(bus));
    ASSERT_TRUE(monitor.poll(bus));
    EXPECT_EQ(0x1E, bus.read8(w->stateByte));
    Host host(bus, monitor, *w);
    ASSERT_TRUE(host.send({0xFF, 0x0B}));
    const uint16_t length = bus.read16(w->response);
    uint8_t check = 0;
    for (uint32_t i = 0; i + 3 < length; ++i) check ^= bus.read8(w->response + 2 + i);
    EXPECT_NE(check, bus.read8(w->response + length - 1)) << "the first answer is damaged";
    EXPECT_EQ(0u, monitor.badChecksums.load());
}

TEST(WindowMonitor, BoardTypeSixHasNoSystemWindow) {
    EXPECT_EQ(nullptr, cardsim::systemWindow(6));
    EXPECT_EQ(nullptr, cardsim::systemWindow(8));
}

}  // namespace
