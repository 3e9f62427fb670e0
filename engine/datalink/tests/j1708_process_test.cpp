// J1708 devices and their J1708 and J1587 processes on the bus in memory: the shared links by
// priority, one request at a time on the J1708 process, and J1587 messages sent and answered
// in one J1708 message or in sections.
#include <algorithm>

#include "datalink/wnx_status.h"
#include "j1708_fixture.h"
#include "link/j1708_device_link.h"
#include "protocols/j1708_transceivers.h"

namespace datalink::tests {
namespace {

using ReqEngineJ1708 = J1708DeviceTest;

TEST_F(ReqEngineJ1708, DevicesShareAJ1708ProcessPerLinkAndPriority) {
    const WNX_DEVICE a = openJ1708(0), b = openJ1708(9), c = openJ1708(4);
    EXPECT_EQ(j1708SharedLinkCount(), 2u);  // 0 and 9 mean 6
    GenericProcess* shared = generic(a)->getProcess(kJ1708Entry);
    ASSERT_NE(shared, nullptr);
    for (int entry : {0, 1, 2, 6}) {
        EXPECT_EQ(generic(a)->getProcess(entry), shared) << entry;
        EXPECT_EQ(generic(b)->getProcess(entry), shared) << entry;
    }
    EXPECT_NE(generic(c)->getProcess(kJ1708Entry), shared);
    for (int entry : {4, 5}) {
        ASSERT_NE(generic(a)->getProcess(entry), nullptr) << entry;
        EXPECT_NE(generic(a)->getProcess(entry), generic(b)->getProcess(entry)) << entry;
    }
    EXPECT_EQ(devLookup(a)->localAddress, kLocalMid);
    EXPECT_EQ(devLookup(a)->remoteAddress, kEcuMid);

    // The device that made the shared link goes first; the other keeps using it.
    close(a);
    EXPECT_EQ(j1708SharedLinkCount(), 2u);
    start(make(b, kJ1708Entry, {kLocalMid, 0x10}, kEcuMid));
    runFor(20);
    EXPECT_EQ(messages(), (std::vector<Bytes>{{kLocalMid, 0x10}}));
    EXPECT_EQ(sent()[0].address[0], 6);  // the link's priority
    requests.clear();
    close(b);
    close(c);
    EXPECT_EQ(j1708SharedLinkCount(), 0u);
}

TEST_F(ReqEngineJ1708, TheJ1708ProcessSendsOneRequestAtATimeAndOffersAnswersToTheFirst) {
    const WNX_DEVICE device = openJ1708();
    start(make(device, kJ1708Entry, {kLocalMid, 0x01}, kEcuMid));
    start(make(device, kJ1708Entry, {kLocalMid, 0x02}, kEcuMid));
    runFor(20);
    EXPECT_EQ(messages().size(), 1u);
    fromEcu({0x02});  // the second's answer: the second was not sent, the first does not take it
    runFor(20);
    EXPECT_TRUE(log.empty());
    fromEcu({0x01});
    runFor(20);
    EXPECT_EQ(messages(), (std::vector<Bytes>{{kLocalMid, 0x01}, {kLocalMid, 0x02}}));
    fromEcu({0x02});
    runFor(20);
    EXPECT_EQ(log, (std::vector<std::string>{"1 done 0", "2 done 0"}));
}

TEST_F(ReqEngineJ1708, TheSharedReceiverStaysOnWhileAnyOfItsProcessesRuns) {
    const WNX_DEVICE a = openJ1708(), b = openJ1708();
    start(make(a, kJ1587Entry, {}, kEcuMid));  // listens
    start(make(b, kJ1587Entry, {kLocalMid, 0x10}, kEcuMid));
    runFor(20);
    fromEcu({0x10, 0x55});  // answers b, which stops its process; a hears it too
    fromEcu({0x11});
    runFor(20);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"16 done 0", "heard 2", "heard 3"}));
}

// A shared receiver's mailbox is on while any of its listeners is started.
TEST(ReqEngineJ1708Transceiver, StartsWithItsFirstStartedListenerAndStopsAfterItsLast) {
    struct Counting : J1708Transceiver {
        int16_t start() override {
            ++starts;
            return 1;
        }
        void stop() override { ++stops; }
        int starts = 0, stops = 0;
    } transceiver;
    // The listeners are told apart by their process pointers only.
    int first = 0, second = 0;
    auto* a = reinterpret_cast<GenericProcess*>(&first);
    auto* b = reinterpret_cast<GenericProcess*>(&second);
    ASSERT_EQ(transceiver.addReceiveListener(nullptr, a), 1);
    ASSERT_EQ(transceiver.addReceiveListener(nullptr, b), 1);
    EXPECT_EQ(transceiver.isStartedFor(a), 0);
    transceiver.startFor(a);
    transceiver.startFor(b);
    transceiver.startFor(b);
    EXPECT_EQ(transceiver.starts, 1);
    transceiver.stopFor(a);
    transceiver.stopFor(a);
    EXPECT_EQ(transceiver.stops, 0);
    transceiver.removeListener(b);
    EXPECT_EQ(transceiver.stops, 1);
}

TEST_F(ReqEngineJ1708, LongJ1587MessagesGoInSections) {
    const WNX_DEVICE device = openJ1708();
    struct Case {
        size_t length;
        size_t sections;  // 0: refused with 59
    };
    for (const Case& c : {Case{20, 1}, Case{21, 2}, Case{241, 16}, Case{242, 0}}) {
        SCOPED_TRACE(c.length);
        bus.clearFrames();
        log.clear();
        TestRequest* request = start(make(device, kJ1587Entry, message(0x20, c.length), kEcuMid));
        runFor(100);
        const std::vector<Bytes> sentMessages = messages();
        if (c.sections == 0) {
            EXPECT_TRUE(sentMessages.empty());
            EXPECT_EQ(log, (std::vector<std::string>{"32 done 59"}));
            continue;
        }
        ASSERT_EQ(sentMessages.size(), c.sections);
        for (const Bytes& m : sentMessages) EXPECT_LE(m.size(), 20u);
        if (c.sections == 1) {
            EXPECT_EQ(sentMessages[0], message(0x20, 20));
        } else {
            // MID, 192, n, PID, section byte (last, this), count, data.
            const Bytes& first = sentMessages[0];
            EXPECT_EQ(Bytes(first.begin(), first.begin() + 6),
                      (Bytes{kLocalMid, 192, 17, 0x20, uint8_t((c.sections - 1) << 4),
                             uint8_t(c.length - 2)}));
            const Bytes& last = sentMessages.back();
            EXPECT_EQ(last[4], uint8_t((c.sections - 1) << 4 | (c.sections - 1)));
            if (c.length == 21) {
                EXPECT_EQ(last, (Bytes{kLocalMid, 192, 7, 0x20, 0x11, 16, 17, 18, 19, 20}));
            }
            size_t data = first.size() - 6;
            for (size_t i = 1; i < sentMessages.size(); ++i) data += sentMessages[i].size() - 5;
            EXPECT_EQ(data, c.length - 2);
        }
        request->cancel(wnx::kNoResponse);
    }
}

TEST_F(ReqEngineJ1708, SectionsOfAnAnswerArePutTogetherInOrderOnly) {
    const WNX_DEVICE device = openJ1708();
    TestRequest* request = start(make(device, kJ1587Entry, {kLocalMid, 0xC8}, kEcuMid));
    runFor(20);
    // Three sections of a 40-byte parameter: section 2 after section 0 ends it with 95.
    Bytes first{192, 17, 0xC8, 0x20, 40};
    for (uint8_t i = 0; i < 14; ++i) first.push_back(i);
    Bytes third{192, 12, 0xC8, 0x22};
    for (uint8_t i = 29; i < 39; ++i) third.push_back(i);
    fromEcu(first);
    fromEcu(third);
    runFor(20);
    EXPECT_TRUE(log.empty());

    Bytes second{192, 17, 0xC8, 0x21};
    for (uint8_t i = 14; i < 29; ++i) second.push_back(i);
    third.push_back(39);
    third[1] = 13;
    fromEcu(first);
    fromEcu(second);
    fromEcu({192, 9, 0xC8, 0x22, 1});  // of another form: skipped
    fromEcu({192, 3, 0x99, 0x22, 1});  // of another PID: ends with 95
    fromEcu(third);
    runFor(20);
    EXPECT_TRUE(log.empty());

    fromEcu(first);
    fromEcu(second);
    fromEcu(third);
    runFor(20);
    ASSERT_EQ(log, (std::vector<std::string>{"200 done 0"}));
    Bytes expected{kEcuMid, 0xC8, 40};
    for (uint8_t i = 0; i < 40; ++i) expected.push_back(i);
    EXPECT_EQ(request->answer, expected);
}

TEST_F(ReqEngineJ1708, WaitingJ1587RequestsAreAnsweredInAnyOrder) {
    const WNX_DEVICE device = openJ1708();
    start(make(device, kJ1587Entry, {kLocalMid, 0x10}, kEcuMid));
    start(make(device, kJ1587Entry, {kLocalMid, 0x20}, kEcuMid));
    runFor(20);
    EXPECT_EQ(messages().size(), 2u);
    fromEcu({0x20, 1});
    fromEcu({0x10, 2});
    runFor(20);
    EXPECT_EQ(log, (std::vector<std::string>{"32 done 0", "16 done 0"}));
}

}  // namespace
}  // namespace datalink::tests
