// The link's receive rings: ReadData's rules and what each channel does when its ring is full.
#include "layers/receive_queues.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using layers::link::kOverrunItem;
using layers::link::kQueueSize;
using layers::link::ReceiveQueues;
using Append = ReceiveQueues::Append;

// The values count up from `first` and wrap after 255, so a lost or swapped byte shows in a
// comparison: run(10000, 7) starts 7, 8, 9 and is back at 0 at index 249.
std::vector<uint8_t> run(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(ReceiveQueues, ReadFollowsTheDeviceLayerRules) {
    ReceiveQueues q;
    std::vector<uint8_t> buffer(70000);
    EXPECT_EQ(q.read(0, buffer.data(), 10), -1);  // no rings yet
    q.create(2);
    EXPECT_EQ(q.read(2, buffer.data(), 10), -1);  // channel + 1 above the count
    EXPECT_EQ(q.read(-1, buffer.data(), 10), -1);
    EXPECT_EQ(q.read(0, buffer.data(), 65537), 0);  // empty comes first
    ASSERT_EQ(q.append(0, run(5)), Append::queued);
    EXPECT_EQ(q.read(0, buffer.data(), 0), 0);
    // The ring holds bytes now, so the length is checked: 65536 is still accepted, and the refused
    // 65537 leaves all five bytes for the next read.
    EXPECT_EQ(q.read(0, buffer.data(), 65537), -1);  // nothing consumed
    EXPECT_EQ(q.read(0, buffer.data(), 65536), 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5), run(5));
    EXPECT_EQ(q.append(3, run(1)), Append::refusedChannel);
    q.release();
    EXPECT_EQ(q.read(0, buffer.data(), 10), -1);
}

TEST(ReceiveQueues, BytesWrapAroundTheRingInOrder) {
    ReceiveQueues q;
    q.create(1);
    std::vector<uint8_t> buffer(kQueueSize);
    // Filling and emptying 60000 bytes moves the ring's positions on, so that the next 10000 cross
    // its end. This needs kQueueSize to be at least 60000 and below 70000.
    ASSERT_EQ(q.append(0, run(60000)), Append::queued);
    ASSERT_EQ(q.read(0, buffer.data(), 60000), 60000);
    const std::vector<uint8_t> across = run(10000, 7);  // runs past the end of the ring
    ASSERT_EQ(q.append(0, across), Append::queued);
    ASSERT_EQ(q.read(0, buffer.data(), 3), 3);
    // A read that asks for more than is waiting returns what is there: 10000 - 3 = 9997.
    ASSERT_EQ(q.read(0, buffer.data() + 3, 20000), 9997);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10000), across);
}

TEST(ReceiveQueues, AFullTelegramChannelRefusesAndAFullTraceChannelDropsAndMarks) {
    ReceiveQueues q;
    q.create(3);
    for (int32_t channel : {0, 2}) {
        ASSERT_EQ(q.append(channel, run(kQueueSize - 4)), Append::queued);
        EXPECT_EQ(q.append(channel, run(4)), Append::queued);  // exactly full
        EXPECT_EQ(q.append(channel, run(1)), Append::overflow);
        EXPECT_EQ(q.waiting(channel), kQueueSize);  // nothing overwritten
    }

    // Channel 1 has 12 bytes free. The 24 are dropped whole, and from then on a 6-byte overrun
    // item is owed: 7 bytes alone would fit, but 7 + 6 = 13 do not.
    ASSERT_EQ(q.append(1, run(kQueueSize - 12)), Append::queued);
    EXPECT_EQ(q.append(1, run(24)), Append::dropped);
    EXPECT_EQ(q.append(1, run(7)), Append::dropped);  // 7 + the owed item do not fit
    std::vector<uint8_t> buffer(kQueueSize);
    ASSERT_EQ(q.read(1, buffer.data(), int32_t(kQueueSize)), int32_t(kQueueSize - 12));
    // With the ring emptied, the owed item goes in ahead of the new data, so 6 + 3 = 9 bytes are
    // waiting.
    ASSERT_EQ(q.append(1, run(3, 0x50)), Append::queued);
    ASSERT_EQ(q.read(1, buffer.data(), 100), 9);
    const std::vector<uint8_t> expected{kOverrunItem[0], 0, 0, 0, 0, 0, 0x50, 0x51, 0x52};
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 9), expected);
    ASSERT_EQ(q.append(1, run(2)), Append::queued);  // the item is owed once
    EXPECT_EQ(q.waiting(1), 2u);
}

}  // namespace
