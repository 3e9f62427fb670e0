/*
 * Checks Bus delivery and recording through small receive lambdas that copy or count what they
 * get. A sent frame skips its sender and an injected one reaches each attached node, while
 * frames() holds one entry per frame however many nodes received it. The second test calls the bus
 * again from inside a delivery.
 */
#include "loopbus/bus.h"

#include <gtest/gtest.h>

namespace loopbus {
namespace {

struct Seen {
    std::vector<std::vector<uint8_t>> data;
};

TEST(LoopBus, AFrameReachesEveryOtherNodeAndIsRecordedOnce) {
    Bus bus;
    Seen a, b;
    const uint32_t na = bus.attach([&](const uint8_t*, const uint8_t* d, uint16_t n) {
        a.data.emplace_back(d, d + n);
    });
    bus.attach([&](const uint8_t*, const uint8_t* d, uint16_t n) { b.data.emplace_back(d, d + n); });
    const uint8_t address[kAddressSize] = {1, 2, 3, 4, 0, 0, 0};
    const uint8_t data[] = {9, 8};
    bus.send(na, address, data, 2);
    EXPECT_TRUE(a.data.empty());  // not back to the sender
    ASSERT_EQ(b.data.size(), 1u);
    bus.inject(address, data, 1);
    EXPECT_EQ(a.data.size(), 1u);
    EXPECT_EQ(b.data.size(), 2u);
    const std::vector<Frame> frames = bus.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].node, na);
    EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{9, 8}));
    // An injected frame has no sending node and is recorded under node 0.
    EXPECT_EQ(frames[1].node, 0u);
}

TEST(LoopBus, ANodeMaySendFromItsReceiveFunctionAndDetachDuringADelivery) {
    Bus bus;
    uint32_t echo = 0;
    int echoes = 0, seen = 0;
    echo = bus.attach([&](const uint8_t* address, const uint8_t* d, uint16_t n) {
        // The counter rises before the send, so a nested call could not send again.
        if (++echoes == 1) bus.send(echo, address, d, n);
        bus.detach(echo);
    });
    bus.attach([&](const uint8_t*, const uint8_t*, uint16_t) { ++seen; });
    const uint8_t address[kAddressSize] = {};
    bus.inject(address, nullptr, 0);
    EXPECT_EQ(echoes, 1);
    EXPECT_EQ(seen, 2);  // the injected frame and the echo
    bus.inject(address, nullptr, 0);
    EXPECT_EQ(echoes, 1);  // detached
}

}  // namespace
}  // namespace loopbus
