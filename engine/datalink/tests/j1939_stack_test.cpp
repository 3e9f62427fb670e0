#include "datalink/wnx_status.h"
#include "link/j1939_stack.h"
#include "link_stack_fixture.h"

namespace datalink::tests {
namespace {

Bytes filledMessage(size_t n) {
    return Bytes(n, 0x5A);
}

class J1939Links : public LinkStackTest {
  protected:
    void open(const testing::LoopCapabilities& caps, uint32_t flags = 0, uint8_t local = 0xF9) {
        row.setCapabilities(WNX_J1939_11, caps);
        wnxDeviceOptions o = j1939Options(local, 0x00, flags);
        ASSERT_EQ(connect(1, o, &link), 0);
        bus.clearFrames();
        transmitter = openTransmitter(link, &done);
    }
    wnxStatus send(const Bytes& frame, size_t n) {
        payload = filledMessage(n);
        return ops(link).transmit(transmitter, frame.data(), payload.data(),
                                  uint16_t(payload.size()), 0, 0);
    }

    LAT_HANDLE link = 0;
    void* transmitter = nullptr;
    Completions done;
    Bytes payload;
};

TEST_F(J1939Links, EachLengthTakesItsWayToTheAdapter) {
    struct Case {
        const char* what;
        uint16_t adapterSegments;
        uint32_t flags;
        size_t length;
        uint8_t firstPduFormat;  // of the first frame on the bus
        size_t firstLength;
    };
    const Case cases[] = {
        {"8 bytes: one frame", 1, 0, 8, 0xEF, 8},
        {"9 bytes, the adapter segments", 1, 0, 9, 0xEF, 9},
        {"9 bytes, the options ask the library", 1, kJ1939SegmentInLibrary, 9, 0xEC, 8},
        {"9 bytes, the adapter cannot", 0, 0, 9, 0xEC, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(testing::LoopCapabilities{0, c.adapterSegments, 0, 0, 0, 0}, c.flags);
        ASSERT_EQ(send(j1939(0xF9, 0x00, 0xEF), c.length), 0);
        ASSERT_TRUE(runUntil([&] { return !sent().empty(); }, 1000));
        EXPECT_EQ(sent()[0].address[2], c.firstPduFormat);
        EXPECT_EQ(sent()[0].data.size(), c.firstLength);
        TearDown();
        SetUp();
    }
}

// The RP1210A driver's completion event may still be dispatching while the link closes: the
// calls it makes then find the stack's jobs, which go only once the client has closed.
TEST_F(J1939Links, CompletionCallsTheAdapterStillOwesWhileTheLinkClosesFindTheirJobs) {
    row.lateCompletionCalls = true;
    row.completeOwedOnClose = true;
    open(testing::LoopCapabilities{});
    ASSERT_EQ(send(j1939(0xF9, 0x00, 0xEF), 8), 0);
    ASSERT_TRUE(runUntil([&] { return row.pendingCount() > 0; }));
    ops(link).closeTransmitter(transmitter);
    transmitters.clear();
    disconnect(link);
    EXPECT_EQ(row.pendingCount(), 0u);
}

TEST_F(J1939Links, MessagesAreCheckedAndStampedBeforeTheyAreQueued) {
    open(testing::LoopCapabilities{}, kJ1939StampSource);
    void* stack = stackOf(link);
    const Bytes frame = j1939(0x33, 0x00, 0xEF);
    EXPECT_EQ(ops(link).checkMessage(stack, frame.data(), nullptr, 1700), 1);
    EXPECT_EQ(ops(link).checkMessage(stack, frame.data(), nullptr, 1701), 0);
    // Source equal to destination below PDU format 240.
    EXPECT_EQ(send(j1939(0x33, 0xF9, 0xEF), 3), wnx::kInvalidAddressPair);
    // The claimed address goes into every frame.
    ASSERT_EQ(send(frame, 3), 0);
    ASSERT_TRUE(runUntil([&] { return done.statuses.size() == 1; }, 1000));
    EXPECT_EQ(sent()[0].address[0], 0xF9);
    EXPECT_EQ(done.statuses[0], 0);
}

TEST_F(J1939Links, AClientFollowingTheAddressIsStoppedDuringAClaimAndRefiltered) {
    row.setCapabilities(WNX_J1939_11, testing::LoopCapabilities{1, 0, 0, 0, 0, 0});
    row.adapterAddress = 0x80;
    wnxDeviceOptions o = j1939Options(0x80, 0x20, kJ1939FollowAddress);
    ASSERT_EQ(connect(1, o, &link), 0);
    std::vector<Delivery> got;
    void* receiver = openReceiver(link, &got, kFilterProprietary, {0x20, 0x80}, {});
    const Bytes data{1, 2, 3};

    row.adapterEvent(wnx::kTransmitFailed, 0);  // the adapter claims anew
    inject(j1939(0x20, 0x80, 0xEF), data);
    EXPECT_TRUE(got.empty());  // stopped meanwhile

    row.adapterEvent(0, 0x81);
    LinkFilterRecord first{}, second{};
    ASSERT_EQ(ops(link).setReceiveFilter(receiver, &first, &second, 1), 0);
    EXPECT_EQ(first.bytes[0], 0x20);
    EXPECT_EQ(first.bytes[1], 0x81);
    inject(j1939(0x20, 0x80, 0xEF), data);
    inject(j1939(0x20, 0x81, 0xEF), data);
    ASSERT_EQ(got.size(), 1u);  // started again, on the new address
    EXPECT_EQ(got[0].frameAddress[1], 0x81);
}

TEST_F(J1939Links, TheMaskMatchComparesOnlyWhatTheMaskSelects) {
    open(testing::LoopCapabilities{});
    std::vector<Delivery> got;
    // Mask: PDU format, source and the first data byte; value: 0xEF from 0x20, data 0x7F.
    openReceiver(link, &got, kFilterMask, {0xFF, 0x00, 0xFF, 0, 0, 0, 0, 0xFF},
                 {0x20, 0x00, 0xEF, 0, 0, 0, 0, 0x7F});
    struct Case {
        Bytes frame;
        Bytes data;
        bool passes;
    };
    const Case cases[] = {
        {j1939(0x20, 0x44, 0xEF), {0x7F, 1}, true},
        {j1939(0x21, 0x44, 0xEF), {0x7F, 1}, false},
        {j1939(0x20, 0x44, 0xEE), {0x7F, 1}, false},
        {j1939(0x20, 0x44, 0xEF), {0x7E}, false},
        {j1939(0x20, 0x44, 0xEF), {}, false},  // no first data byte to compare
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        inject(c.frame, c.data);
        expected += c.passes ? 1 : 0;
        EXPECT_EQ(got.size(), expected) << ::testing::PrintToString(c.frame);
    }
}

}  // namespace
}  // namespace datalink::tests
