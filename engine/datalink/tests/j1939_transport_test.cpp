#include "datalink/wnx_status.h"
#include "link/j1939_stack.h"
#include "link_stack_fixture.h"

namespace datalink::tests {
namespace {

constexpr uint8_t kJ1939Local = 0x00;
constexpr uint8_t kPeer = 0x20;
// Proprietary A, as the library's callers send long messages: PGN 0x00EF00.
const Bytes kPgn{0x00, 0xEF, 0x00};

Bytes cm(std::initializer_list<uint8_t> head) {
    Bytes b(head);
    b.insert(b.end(), kPgn.begin(), kPgn.end());
    return b;
}
Bytes dt(uint8_t sequence, uint8_t fill) {
    Bytes b(8, fill);
    b[0] = sequence;
    return b;
}
Bytes message(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i + 1);
    return b;
}

// One J1939 stack on an adapter that leaves the transport to the library, its port at
// kJ1939Local; the test plays the other node by injecting frames.
class J1939Transport : public LinkStackTest, public ::testing::WithParamInterface<testing::Build> {
  protected:
    J1939Transport() : LinkStackTest(GetParam()) {}

    void SetUp() override {
        LinkStackTest::SetUp();
        row.setCapabilities(WNX_J1939_11, testing::LoopCapabilities{0, 0, 0, 0, 0, 2});
    }
    void open(uint8_t local, uint8_t remote, uint32_t flags = 0) {
        wnxDeviceOptions o = j1939Options(local, remote, flags);
        ASSERT_EQ(connect(1, o, &link), 0);
        bus.clearFrames();
    }
    // A client of the pair (sender, destination) taking long messages.
    void listen(uint8_t sender, uint8_t destination) {
        receiver = openReceiver(link, &deliveries, kFilterMask, {0xFF, 0xFF, 0, 0, 0, 0, 0},
                                {sender, destination}, 1785);
    }
    std::vector<Bytes> sentData() {
        std::vector<Bytes> out;
        for (const loopbus::Frame& f : sent()) out.push_back(f.data);
        return out;
    }
    bool sentCount(size_t n) {
        return runUntil([&] { return sent().size() >= n; }, 5000);
    }

    LAT_HANDLE link = 0;
    void* receiver = nullptr;
    std::vector<Delivery> deliveries;
};

TEST_P(J1939Transport, AnRtsIsAnsweredInWindowsOfTheAdaptersLimitAndAcknowledged) {
    open(kJ1939Local, kPeer);
    listen(kPeer, kJ1939Local);
    const Bytes data = message(20);
    inject(j1939(kPeer, kJ1939Local, 0xEC, 7), cm({16, 20, 0, 3, 255}));
    ASSERT_TRUE(sentCount(1));
    inject(j1939(kPeer, kJ1939Local, 0xEB, 7), {1, 1, 2, 3, 4, 5, 6, 7});
    inject(j1939(kPeer, kJ1939Local, 0xEB, 7), {2, 8, 9, 10, 11, 12, 13, 14});
    ASSERT_TRUE(sentCount(2));
    inject(j1939(kPeer, kJ1939Local, 0xEB, 7), {3, 15, 16, 17, 18, 19, 20, 0xFF});
    ASSERT_TRUE(sentCount(3));
    runFor(100);
    const std::vector<Bytes> expected{cm({17, 2, 1, 255, 255}), cm({17, 1, 3, 255, 255}),
                                      cm({19, 20, 0, 3, 255})};
    EXPECT_EQ(sentData(), expected);
    for (const loopbus::Frame& f : sent()) EXPECT_EQ(addressOf(f), j1939(kJ1939Local, kPeer, 0xEC));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, 0);
    EXPECT_EQ(deliveries[0].data, data);
    EXPECT_EQ(deliveries[0].frameAddress, j1939(kPeer, kJ1939Local, 0xEF));
}

TEST_P(J1939Transport, AnnouncementsThatDoNotFitAreIgnored) {
    open(kJ1939Local, kPeer);
    listen(kPeer, kJ1939Local);
    const Bytes cases[] = {
        cm({16, 10, 0, 3, 255}),          // 10 bytes in 3 packets
        cm({16, 0xFA, 0x06, 255, 255}),   // 1786 bytes
        {16, 20, 0, 3, 255, 0x00, 0xEF},  // a TP.CM frame of 7 bytes
        cm({16, 0, 0, 0, 255}),           // no packets at all
    };
    for (const Bytes& c : cases) inject(j1939(kPeer, kJ1939Local, 0xEC), c);
    runFor(3000);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(deliveries.empty());
}

TEST_P(J1939Transport, ABroadcastIsCollectedSilentlyAndItsErrorsAreDelivered) {
    open(kJ1939Local, kPeer);
    listen(kPeer, 0xFF);
    struct Case {
        const char* what;
        std::vector<uint8_t> packets;
        int32_t status;
        size_t length;
    };
    const Case cases[] = {
        {"complete", {1, 2, 3}, 0, 20},
        {"packet 2 lost", {1, 3}, wnx::kTransportAborted, 0},
        {"a packet 4", {1, 4}, wnx::kTransportSequence, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deliveries.clear();
        inject(j1939(kPeer, 0xFF, 0xEC), cm({32, 20, 0, 3, 255}));
        for (uint8_t p : c.packets) inject(j1939(kPeer, 0xFF, 0xEB), dt(p, p));
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].status, c.status);
        EXPECT_EQ(deliveries[0].data.size(), c.length);
        runFor(50);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_P(J1939Transport, SilenceAfterACtsAbortsTheTransfer) {
    open(kJ1939Local, kPeer);
    listen(kPeer, kJ1939Local);
    inject(j1939(kPeer, kJ1939Local, 0xEC), cm({16, 20, 0, 3, 255}));
    ASSERT_TRUE(sentCount(1));
    const uint64_t cts = clock.now();
    ASSERT_TRUE(sentCount(2));
    EXPECT_EQ(sentData()[1], cm({255, 255, 255, 255, 255}));
    EXPECT_GE(clock.now() - cts, 1305u);
    EXPECT_LE(clock.now() - cts, 1310u);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, wnx::kTransportNoResponse);
    EXPECT_TRUE(deliveries[0].data.empty());
}

// The sending side, from 0xF9 to kJ1939Local's peer role played by the test at 0x00.
class J1939TransportSend : public J1939Transport {
  protected:
    void SetUp() override {
        J1939Transport::SetUp();
        open(0xF9, 0x00);
        transmitter = openTransmitter(link, &done);
    }
    wnxStatus send(uint8_t to, const Bytes& data) {
        payload = data;
        return ops(link).transmit(transmitter, j1939(0xF9, to, 0xEF).data(), payload.data(),
                                  uint16_t(payload.size()), 0, 0);
    }
    void* transmitter = nullptr;
    Completions done;
    Bytes payload;
};

TEST_P(J1939TransportSend, NineBytesGoWithRtsCtsAndTheAcknowledgementCompletes) {
    ASSERT_EQ(send(0x00, message(9)), 0);
    ASSERT_TRUE(sentCount(1));
    EXPECT_EQ(addressOf(sent()[0]), j1939(0xF9, 0x00, 0xEC));
    EXPECT_EQ(sent()[0].data, (Bytes{16, 9, 0, 2, 255, 0, 239, 0}));
    inject(j1939(0x00, 0xF9, 0xEC), cm({17, 2, 1, 255, 255}));
    ASSERT_TRUE(sentCount(3));
    EXPECT_EQ(addressOf(sent()[1]), j1939(0xF9, 0x00, 0xEB));
    EXPECT_EQ(sent()[1].data, (Bytes{1, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(sent()[2].data, (Bytes{2, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(done.statuses.empty());
    inject(j1939(0x00, 0xF9, 0xEC), cm({19, 9, 0, 2, 255}));
    EXPECT_EQ(done.statuses, (std::vector<int32_t>{0}));
}

TEST_P(J1939TransportSend, ABroadcastSendsEachPacketAfterThePreviousConfirmation) {
    row.deferCompletions = true;
    ASSERT_EQ(send(0xFF, message(20)), 0);
    const std::vector<Bytes> expected{{32, 20, 0, 3, 255, 0, 239, 0},
                                      {1, 1, 2, 3, 4, 5, 6, 7},
                                      {2, 8, 9, 10, 11, 12, 13, 14},
                                      {3, 15, 16, 17, 18, 19, 20, 0xFF}};
    for (size_t n = 1; n <= expected.size(); ++n) {
        ASSERT_TRUE(sentCount(n));
        runFor(20);
        EXPECT_EQ(sent().size(), n);  // nothing more until this one is confirmed
        ASSERT_TRUE(row.completeOldest(0));
    }
    runFor(20);
    EXPECT_EQ(sentData(), expected);
    EXPECT_EQ(done.statuses, (std::vector<int32_t>{0}));
    EXPECT_EQ(addressOf(sent()[0]), j1939(0xF9, 0xFF, 0xEC));
}

TEST_P(J1939TransportSend, AnAbortedMessageIsSentAgainTwiceAfterAPause) {
    ASSERT_EQ(send(0x00, message(9)), 0);
    std::vector<uint64_t> rts;
    for (size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(sentCount(n));
        rts.push_back(clock.now());
        inject(j1939(0x00, 0xF9, 0xEC), cm({255, 255, 255, 255, 255}));
    }
    runFor(5000);
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(done.statuses, (std::vector<int32_t>{wnx::kTransportAborted}));
    for (size_t i = 1; i < rts.size(); ++i) {
        EXPECT_GE(rts[i] - rts[i - 1], 1555u);
        EXPECT_LE(rts[i] - rts[i - 1], 1560u);
    }
}

TEST_P(J1939TransportSend, TheSenderRefusesWhatItCannotSend) {
    EXPECT_EQ(send(0x00, message(1701)), wnx::kInvalidLength);
    Bytes frame = j1939(0x33, 0x00, 0xEF);  // not the claimed source address
    Bytes data = message(9);
    EXPECT_EQ(ops(link).transmit(transmitter, frame.data(), data.data(), 9, 0, 0),
              wnx::kInvalidAddressPair);
    ASSERT_EQ(send(0x00, message(9)), 0);
    EXPECT_EQ(send(0x00, message(9)), wnx::kBusy);
}


// The address lost during a long message ends it with the claim's failure; once the port has
// claimed an address again, long messages go out again.
TEST_P(J1939Transport, AMessageEndedByALostAddressLeavesTheSenderFree) {
    if (GetParam() == testing::Build::Wnx)
        GTEST_SKIP() << "an arbitrary address capable port moves on to another address";
    open(0xF9, 0x00, kJ1939StampSource);
    Completions done;
    void* transmitter = openTransmitter(link, &done);
    const Bytes payload = message(9);
    const auto send = [&] {
        return ops(link).transmit(transmitter, j1939(0xF9, 0x00, 0xEF).data(), payload.data(),
                                  uint16_t(payload.size()), 0, 0);
    };
    ASSERT_EQ(send(), 0);
    ASSERT_TRUE(sentCount(1));
    inject(j1939(0xF9, 255, 0xEE), Bytes(8, 0x00));  // a lower NAME takes the address
    runFor(3000);
    EXPECT_EQ(done.statuses, (std::vector<int32_t>{wnx::kNoAddressClaimed}));
    bus.clearFrames();
    EXPECT_EQ(send(), wnx::kAddressChanging);  // which claims anew
    runFor(3000);
    // The new claim alone: no abort for a message that has already ended.
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(addressOf(sent()[0]), j1939(0xF9, 255, 0xEE, 6));
    bus.clearFrames();
    ASSERT_EQ(send(), 0);
    ASSERT_TRUE(sentCount(1));
    EXPECT_EQ(sent()[0].data, (Bytes{16, 9, 0, 2, 255, 0, 239, 0}));
}

// A request for the claim is answered with the port's claim, no claim under way before it; when
// that message fails to leave, a transfer waiting for its CTS ends with the failure at once,
// without an abort from an address the port no longer holds.
TEST_P(J1939Transport, AFailedClaimMessageEndsATransferUnderWay) {
    open(0xF9, 0x00, kJ1939StampSource);
    Completions done;
    void* transmitter = openTransmitter(link, &done);
    const Bytes payload = message(9);
    row.deferCompletions = true;
    ASSERT_EQ(ops(link).transmit(transmitter, j1939(0xF9, 0x00, 0xEF).data(), payload.data(),
                                 uint16_t(payload.size()), 0, 0),
              0);
    ASSERT_TRUE(sentCount(1));
    ASSERT_TRUE(row.completeOldest(0));  // the RTS has left: a CTS is awaited
    inject(j1939(0x10, 255, 0xEA), {0x00, 0xEE, 0x00});
    ASSERT_TRUE(sentCount(2));
    EXPECT_EQ(addressOf(sent()[1]), j1939(0xF9, 255, 0xEE, 6));
    EXPECT_TRUE(done.statuses.empty());
    ASSERT_TRUE(row.completeOldest(wnx::kTransmitFailed));
    EXPECT_EQ(done.statuses, (std::vector<int32_t>{wnx::kTransmitFailed}));
    row.deferCompletions = false;
    runFor(3000);
    EXPECT_EQ(done.statuses.size(), 1u);
    EXPECT_EQ(sent().size(), 2u);
}

// Where the two builds differ.
TEST_P(J1939Transport, TheBuildsDifferInLimitsTimeStampsAndAcknowledgements) {
    const bool wnx = GetParam() == testing::Build::Wnx;
    open(kJ1939Local, kPeer);
    listen(kPeer, kJ1939Local);
    // The sender's own limit of 1 packet per CTS: kept by one build only.
    inject(j1939(kPeer, kJ1939Local, 0xEC), cm({16, 20, 0, 3, 1}));
    ASSERT_TRUE(sentCount(1));
    EXPECT_EQ(sentData()[0], cm({17, uint8_t(wnx ? 2 : 1), 1, 255, 255}));
    // A CTS reaching the receiving side: a protocol error without an abort in one build.
    inject(j1939(kPeer, kJ1939Local, 0xEC), cm({17, 1, 1, 255, 255}));
    runFor(10);
    if (wnx) {
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].status, wnx::kTransportSequence);
        EXPECT_NE(deliveries[0].timeStamp, 0u);  // the tick at delivery
        EXPECT_EQ(sent().size(), 1u);
    } else {
        EXPECT_TRUE(deliveries.empty());
    }
}

TEST_P(J1939TransportSend, AnAcknowledgementWithoutACtsCompletesByBuild) {
    const bool wnx = GetParam() == testing::Build::Wnx;
    ASSERT_EQ(send(0x00, message(9)), 0);
    ASSERT_TRUE(sentCount(1));
    inject(j1939(0x00, 0xF9, 0xEC), cm({19, 9, 0, 2, 255}));
    EXPECT_EQ(done.statuses, (std::vector<int32_t>{wnx ? 0 : wnx::kTransportAborted}));
}

TEST_P(J1939TransportSend, APeerAnnouncingDuringOurTransferIsHeldInOneBuild) {
    const bool wnx = GetParam() == testing::Build::Wnx;
    ASSERT_EQ(send(0x00, message(9)), 0);
    ASSERT_TRUE(sentCount(1));
    inject(j1939(0x00, 0xF9, 0xEC), cm({16, 20, 0, 3, 255}));
    runFor(1000);
    const Bytes hold{17, 0, 255, 255, 255, 255, 255, 255};
    size_t holds = 0;
    for (const Bytes& d : sentData()) holds += d == hold ? 1 : 0;
    if (wnx)
        EXPECT_GE(holds, 2u);  // repeated every 450 ms while our transfer waits
    else
        EXPECT_EQ(holds, 0u);
}

const auto kBuilds = ::testing::Values(testing::Build::Brastle, testing::Build::Wnx);
const auto kBuildName = [](const auto& info) {
    return info.param == testing::Build::Wnx ? "Wnx" : "Brastle";
};
INSTANTIATE_TEST_SUITE_P(J1939, J1939Transport, kBuilds, kBuildName);
INSTANTIATE_TEST_SUITE_P(J1939, J1939TransportSend, kBuilds, kBuildName);

}  // namespace
}  // namespace datalink::tests
