// The transport against a scripted module over the library double, on a manual clock: opening,
// sequence numbers and credit, duplicates and sequence errors, the clear-to-send wait, the
// keep-alive and close timers, and the 7-bit connection ids.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "com_failure.h"
#include "transport_peer.h"
#include "wnx_device.h"

namespace brastle::testing {
namespace {

class VornTransport : public TransportStack {
  protected:
    // Opens one connection without timers; the module's id for it.
    uint8_t openQuiet(SessionRecorder& session, uint8_t credit = 20) {
        acceptOpens(credit);
        uint8_t local = 0, remote = 0;
        transport_.open(&session, &local, &remote, 1);
        local_ = local;
        return remote;
    }
    uint8_t local_ = 0;
};

TEST_F(VornTransport, OpenAcceptedRefusedAndUnanswered) {
    acceptOpens(20, 5, 1);
    uint8_t local = 0, remote = 0;
    transport_.open(&session, &local, &remote, 1);
    EXPECT_LT(local, 128);
    EXPECT_EQ(0x40 + local % 64, remote);
    EXPECT_EQ((Bytes{0x01, local, 0xFF, 0x01, 0xFF}), received()[0]);
    EXPECT_EQ(std::vector<int32_t>{MSG_DIAG_VORN_TRANSPORT_OPEN}, messageIds(1));

    acceptOpens(20, 5, 2);
    Failure refused = failureOf([&] { transport_.open(&session, &local, &remote, 1); });
    EXPECT_EQ(E_FAIL, refused.hr);
    EXPECT_TRUE(refused.says("VornTransport::Open() Connection Refused.")) << refused.text;
    EXPECT_EQ(MSG_DIAG_VORN_TRANSPORT_OPENFAIL, messageIds(2)[1]);

    script = nullptr;
    Failure unanswered;
    std::thread opener(
        [&] { unanswered = failureOf([&] { transport_.open(&session, &local, &remote, 1); }); });
    waitForReceived(3);
    clock_.advance(14999);
    clock_.advance(1);
    opener.join();
    EXPECT_TRUE(unanswered.says("Didn't get a receiver response.")) << unanswered.text;
    EXPECT_EQ(MSG_DIAG_VORN_TRANSPORT_OPENFAIL, messageIds(3)[2]);
}

// The sessions sharing a transport each give it their device's address when they connect,
// while another session's connection opens and closes and posts its messages with it.
TEST_F(VornTransport, TheDeviceAddressChangesWhileConnectionsOpenAndClose) {
    acceptOpens();
    std::atomic<bool> done = false;
    std::thread connecting([&] {
        for (uint16_t address = 0; !done; ++address) transport_.putDeviceAddress(address % 4);
    });
    for (int round = 0; round < 20; ++round) {
        uint8_t local = 0, remote = 0;
        transport_.open(&session, &local, &remote, 1);
        transport_.close(remote, -1);
    }
    done = true;
    connecting.join();
    EXPECT_EQ(messageIds(40).size(), 40u);
}

TEST_F(VornTransport, SequencesAndCreditAdvanceWithHeaderOnlyMessages) {
    const uint8_t remote = openQuiet(session);
    // A header-only message (sequence 0) delivers nothing but moves the expected sequence on.
    send({0x03, local_, 0});
    send({1 << 5 | 3, local_, 0, 'x', 'y'});
    EXPECT_EQ(std::vector<Bytes>{(Bytes{'x', 'y'})}, session.waitForMessages(1));
    // Sends number their own sequence and grant the blocks received (0 + 1).
    transport_.sendGuaranteed(remote, nullptr, 0);
    const Bytes abc = {'a', 'b', 'c'};
    transport_.sendGuaranteed(remote, abc.data(), 3);
    const auto sent = waitForReceived(3);
    EXPECT_EQ((Bytes{0x03, remote, 1}), sent[1]);
    EXPECT_EQ((Bytes{1 << 5 | 3, remote, 0, 'a', 'b', 'c'}), sent[2]);
}

TEST_F(VornTransport, DuplicatesAreIgnoredAndSequenceErrorsClose) {
    const uint8_t remote = openQuiet(session);
    send({0x03, static_cast<uint8_t>(local_ ^ 0x55), 0, 'u'});  // nobody's: lookup error
    send({0x03, local_, 0, 'a'});
    send({0x03, local_, 0, 'b'});  // duplicate of sequence 0
    send({1 << 5 | 3, local_, 0, 'c'});
    EXPECT_EQ((std::vector<Bytes>{{'a'}, {'c'}}), session.waitForMessages(2));
    send({5 << 5 | 3, local_, 0, 'd'});
    const auto sent = waitForReceived(2);
    EXPECT_EQ((Bytes{0x04, remote}), sent[1]);
    const auto ids = messageIds(4);
    EXPECT_EQ(
        (std::vector<int32_t>{MSG_DIAG_VORN_TRANSPORT_OPEN, MSG_DIAG_VORN_TRANSPORT_SEQSOFTERR,
                              MSG_DIAG_VORN_TRANSPORT_SEQSOFTERR, MSG_DIAG_VORN_TRANSPORT_CLOSE}),
        ids);
    session.waitForClose();  // told after the close message went out
    EXPECT_EQ(1, session.closed());
    EXPECT_EQ(2u, session.messages().size());
    const Bytes more = {1};
    EXPECT_EQ(static_cast<HRESULT>(0x80040204),
              failureOf([&] { transport_.sendGuaranteed(remote, more.data(), 1); }).hr);
}

TEST_F(VornTransport, BlockCounts) {
    struct Case {
        uint32_t payload;
        uint32_t blocks;
    };
    for (const Case c : {Case{64, 4}, Case{1, 1}, Case{0, 0}, Case{16, 1}, Case{17, 2}})
        EXPECT_EQ(c.blocks, ::brastle::VornTransport::blockCount(c.payload + 3)) << c.payload;
}

TEST_F(VornTransport, SendWaitsForClearToSend) {
    struct Case {
        uint8_t credit;
        bool waits;
    };
    for (const Case c : {Case{6, false}, Case{5, true}}) {
        SCOPED_TRACE(int{c.credit});
        const uint8_t remote = openQuiet(session, c.credit);
        const size_t before = received().size();
        const Bytes payload(49, 0x7E);
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            transport_.sendGuaranteed(remote, payload.data(), 49);
            sent = true;
        });
        uint32_t waitedMs = 0;
        while (!sent) {
            clock_.advance(100);
            waitedMs += 100;
            std::this_thread::yield();
        }
        sender.join();
        ASSERT_EQ(before + 1, waitForReceived(before + 1).size());
        EXPECT_EQ(52u, received().back().size());
        // Thirty pauses of 100 ms, then the message goes anyway.
        if (c.waits) {
            EXPECT_GE(waitedMs, 3000u);
        }
        transport_.close(remote, -1);
    }
}

TEST_F(VornTransport, SilenceKeepsAliveThenCloses) {
    acceptOpens();
    uint8_t local = 0, remote = 0;
    transport_.open(&session, &local, &remote, 0);  // both timers wait once it returns
    clock_.advance(15000);
    EXPECT_EQ((Bytes{0x03, remote, 0}), waitForReceived(2)[1]);  // the keep-alive
    EXPECT_EQ(0, session.closed());
    clock_.advance(15000);
    session.waitForClose();
    const auto sent = received();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(1, session.closed());
    EXPECT_EQ((Bytes{0x04, remote}), sent.back());
}

TEST_F(VornTransport, ConnectionIdsRunOutAtOneHundredTwentyEight) {
    acceptOpens();
    for (int i = 0; i < 128; ++i) {
        uint8_t local = 0, remote = 0;
        transport_.open(&session, &local, &remote, 1);
    }
    uint8_t local = 0, remote = 0;
    Failure failure = failureOf([&] { transport_.open(&session, &local, &remote, 1); });
    EXPECT_EQ(E_FAIL, failure.hr);
    EXPECT_TRUE(failure.says("Failed to generate a unique id for the session")) << failure.text;
}

}  // namespace
}  // namespace brastle::testing
