// The J1587 transport process of a J1708 device on the bus in memory, with the test as the ECU:
// transfers out in the windows the ECU grants, transfers in with repeats dropped, and the waits.
#include <algorithm>
#include <vector>

#include "api/device.h"
#include "api/mailboxes.h"
#include "datalink/testing/loopbus_row.h"
#include "datalink/wnx_status.h"
#include "j1708_fixture.h"
#include "kernel/event.h"
#include "kernel/handle_table.h"
#include "protocols/j1587/j1587_transport.h"

namespace datalink::tests {
namespace {

constexpr int kTransportEntry = 4;
constexpr uint8_t kCm = 197;
constexpr uint8_t kJ1587Data = 198;

class ReqEngineJ1587Transport : public J1708DeviceTest {
  protected:
    Bytes rts(uint8_t packets, uint16_t size) const {
        return {kCm, 5, kLocalMid, 1, packets, uint8_t(size & 0xFF), uint8_t(size >> 8)};
    }
    Bytes cts(uint8_t count, uint8_t next) const { return {kCm, 4, kLocalMid, 2, count, next}; }
    Bytes eom() const { return {kCm, 2, kLocalMid, 3}; }
    Bytes packet(uint8_t number, const Bytes& data) const {
        Bytes p{kJ1587Data, uint8_t(data.size() + 2), kLocalMid, number};
        p.insert(p.end(), data.begin(), data.end());
        return p;
    }
    // The data packets the library sent: number and data length.
    std::vector<std::pair<uint8_t, size_t>> packetsSent() {
        std::vector<std::pair<uint8_t, size_t>> out;
        for (const Bytes& m : messages())
            if (m.size() > 4 && m[1] == kJ1587Data) out.emplace_back(m[4], m.size() - 5);
        return out;
    }
};

TEST_F(ReqEngineJ1587Transport, AMessageGoesInPacketsOfFifteenBytes) {
    const WNX_DEVICE device = openJ1708();
    struct Case {
        size_t length;
        std::vector<std::pair<uint8_t, size_t>> packets;
    };
    for (const Case& c : {Case{15, {{1, 15}}}, Case{16, {{1, 15}, {2, 1}}}}) {
        SCOPED_TRACE(c.length);
        bus.clearFrames();
        log.clear();
        start(make(device, kTransportEntry, message(0x30, c.length), kEcuMid));
        runFor(20);
        const auto announced = uint8_t(c.packets.size());
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0],
                  (Bytes{kLocalMid, kCm, 5, kEcuMid, 1, announced, uint8_t(c.length), 0}));
        EXPECT_EQ(sent()[0].address[0], 8);  // transport messages go with priority 8
        fromEcu(cts(announced, 1));
        runFor(20);
        EXPECT_EQ(packetsSent(), c.packets);
        fromEcu(eom());
        fromEcu({0x30, 1});  // the answer, in one message, after the transfer
        runFor(20);
        fromEcu(packet(1, {}));  // not a transport answer: the request still waits
        EXPECT_TRUE(log.empty());
        fromEcu(rts(1, 2));
        runFor(20);
        fromEcu(packet(1, {0x80, 0x30}));
        runFor(20);
        EXPECT_EQ(log, (std::vector<std::string>{"48 done 0"}));
    }
}

TEST_F(ReqEngineJ1587Transport, TheWindowsTheEcuGrantsAreKept) {
    const WNX_DEVICE device = openJ1708();
    start(make(device, kTransportEntry, message(0x30, 70), kEcuMid));
    runFor(20);
    fromEcu(cts(3, 1));
    fromEcu(cts(3, 1));  // a repeat of the link: dropped
    runFor(20);
    EXPECT_EQ(packetsSent(), (std::vector<std::pair<uint8_t, size_t>>{{1, 15}, {2, 15}, {3, 15}}));
    runFor(500);
    EXPECT_EQ(packetsSent().size(), 3u);
    fromEcu(cts(2, 4));
    runFor(20);
    EXPECT_EQ(packetsSent().size(), 5u);
    EXPECT_EQ(packetsSent().back(), (std::pair<uint8_t, size_t>{5, 10}));
    fromEcu(cts(1, 1));  // a clear to send after the last packet: the transfer fails
    runFor(20);
    EXPECT_EQ(log, (std::vector<std::string>{"48 done 95"}));
}

TEST_F(ReqEngineJ1587Transport, ATransferFromTheEcuIsPutTogetherWithoutItsRepeats) {
    const WNX_DEVICE device = openJ1708();
    start(make(device, kTransportEntry, {}, kEcuMid));  // listens
    runFor(20);
    bus.clearFrames();
    fromEcu(rts(2, 20));
    runFor(20);
    ASSERT_EQ(messages(), (std::vector<Bytes>{{kLocalMid, kCm, 4, kEcuMid, 2, 2, 1}}));
    EXPECT_EQ(generic(device)->getProcess(kTransportEntry)->isBusy(), 1);
    const Bytes first(15, 0x11), second(5, 0x22);
    fromEcu(packet(1, first));
    fromEcu(packet(1, first));  // repeated by the link: dropped
    fromEcu(packet(2, second));
    runFor(20);
    EXPECT_EQ(messages().back(), (Bytes{kLocalMid, kCm, 2, kEcuMid, 3}));  // end of message
    EXPECT_EQ(log, (std::vector<std::string>{"heard 20"}));
    EXPECT_EQ(generic(device)->getProcess(kTransportEntry)->isBusy(), 0);

    // A packet below the expected one aborts with 95: the listener hears nothing.
    log.clear();
    fromEcu(rts(2, 20));
    fromEcu(packet(1, first));
    fromEcu(packet(1, Bytes(15, 0x33)));
    runFor(20);
    EXPECT_EQ(messages().back(), (Bytes{kLocalMid, kCm, 2, kEcuMid, 255}));
    EXPECT_TRUE(log.empty());
}

TEST_F(ReqEngineJ1587Transport, AWaitWithoutAnyPacketOfItsWindowEndsTheTransfer) {
    const WNX_DEVICE device = openJ1708();
    start(make(device, kTransportEntry, {}, kEcuMid));
    runFor(20);
    fromEcu(rts(2, 20));
    runFor(1000);
    EXPECT_EQ(generic(device)->getProcess(kTransportEntry)->isBusy(), 1);
    runFor(100);
    EXPECT_EQ(generic(device)->getProcess(kTransportEntry)->isBusy(), 0);
    EXPECT_TRUE(log.empty());  // nothing half-filled is handed on
}

TEST_F(ReqEngineJ1587Transport, TheSlowAdapterIsWaitedForLonger) {
    testing::LoopbusRow slow{bus, 11};
    struct Case {
        int32_t dlaType;
        uint64_t waitMs;
    };
    for (const Case& c : {Case{3, 1000}, Case{11, 15000}}) {
        SCOPED_TRACE(c.dlaType);
        log.clear();
        const WNX_DEVICE device = openJ1708(6, c.dlaType == 11 ? 2 : 1, c.dlaType);
        start(make(device, kTransportEntry, message(0x30, 10), kEcuMid));
        runFor(c.waitMs + 40);
        EXPECT_TRUE(log.empty());
        runFor(40);  // no clear to send: an abort goes out and the request fails with 97
        EXPECT_EQ(log, (std::vector<std::string>{"48 done 97"}));
        requests.clear();
        close(device);
    }
}

// A transport closed while its mailboxes' notifications wait for a pass (none runs: the test
// holds channel 2, as a device's close does) takes the mailboxes and their events along at once.
TEST_F(ReqEngineJ1587Transport, ClosingWithANotificationPendingLeavesNothingBehind) {
    const WNX_DEVICE device = openJ1708();
    const LAT_HANDLE link = devLookup(device)->linkHandle;
    const auto before = mailboxHandles();
    std::vector<uint16_t> events;
    uint64_t closing = 0;
    {
        J1587TPReceiver receiver(link, kLocalMid, kEcuMid);
        J1587TPTransmitter transmitter(link, &receiver, kLocalMid, kEcuMid);
        ASSERT_EQ(receiver.isValid(), 1);
        ASSERT_EQ(transmitter.isValid(), 1);
        ASSERT_EQ(receiver.start(), 1);
        row.deferCompletions = true;
        const Bytes m = message(0x30, 20);
        ASSERT_EQ(transmitter.send(m.data(), uint16_t(m.size()), 0), 0);
        passes->pass();
        ASSERT_EQ(messages().size(), 1u);  // the request to send
        ASSERT_TRUE(row.completeOldest(0));
        fromEcu(cts(2, 1));   // to the transmitter
        fromEcu(rts(2, 20));  // to the receiver
        const auto [receiving, transmitting] = mailboxHandles();
        for (uint16_t h : receiving)
            if (std::find(before.first.begin(), before.first.end(), h) == before.first.end())
                events.push_back(hdlLookupAs<ReceiveMailbox>(receiveMailboxTable(), h)->event);
        for (uint16_t h : transmitting)
            if (std::find(before.second.begin(), before.second.end(), h) == before.second.end())
                events.push_back(hdlLookupAs<TransmitMailbox>(transmitMailboxTable(), h)->event);
        ASSERT_EQ(events.size(), 4u);
        // All but the receiver's reply mailbox, which has sent nothing.
        EXPECT_EQ(std::count_if(events.begin(), events.end(), evtIsPending), 3);
        closing = clock.now();
    }
    EXPECT_EQ(clock.now(), closing);
    EXPECT_EQ(mailboxHandles(), before);
    for (uint16_t e : events) EXPECT_EQ(evtSignal(e), 0);  // deleted
    // No notification reaches the closed transport: nothing goes out after its request to send.
    runFor(20);
    EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
}  // namespace datalink::tests
