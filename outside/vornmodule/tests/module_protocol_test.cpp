// The module's transport rules without a bus: open answers, sequence numbers, duplicates,
// sequence errors and the credit it grants back, with and without an answer to carry it.
#include "vornmodule/module_protocol.h"

#include <gtest/gtest.h>

namespace vornmodule {
namespace {

class VornModuleProtocol : public ::testing::Test {
  protected:
    void receive(const Bytes& m, uint64_t now = 0) { protocol_.receive(m.data(), m.size(), now); }
    std::optional<Bytes> due(uint64_t now = 0) { return protocol_.takeDue(now); }

    ModuleProtocol protocol_{brastle::defaultCipherSetting()};
};

TEST_F(VornModuleProtocol, SequencesDuplicatesAndErrors) {
    receive({0x01, 0x05, 0xFF, 0x01, 0xFF});
    EXPECT_EQ(due(), (Bytes{0x02, 1, 0x05, 255, 1, 5}));
    // A seed request (7 bytes: one block) is answered with the grant for it.
    receive({0x03, 1, 0, 0x01, 0x01, 0, 0});
    EXPECT_EQ(due(), (Bytes{0x03, 0x05, 1, 0x00, 0x02, 0, 0, 0x5E, 0xED, 0x01, 0x02}));
    receive({0x03, 1, 0, 0x01, 0x01, 0, 0});
    EXPECT_EQ(due(), std::nullopt);
    EXPECT_EQ(protocol_.observed().duplicates, 1u);
    // A keep-alive is answered with one at once.
    receive({0x23, 1, 0});
    EXPECT_EQ(due(), (Bytes{0x23, 0x05, 0}));
    // Sequence 5 where 2 was due: closed with a close message.
    receive({0xA3, 1, 0});
    EXPECT_EQ(due(), (Bytes{0x04, 0x05}));
    EXPECT_EQ(protocol_.openConnections(), 0u);
    EXPECT_EQ(protocol_.observed().sequenceErrors, 1u);
    receive({0x43, 1, 0});
    EXPECT_EQ(due(), std::nullopt);
    EXPECT_EQ(protocol_.observed().errors.size(), 1u);
}

TEST_F(VornModuleProtocol, CreditWithoutAnAnswerGoesBackOnItsOwnOrWithTheNextReply) {
    Handshake h;
    h.answerSeed = false;
    h.open = Answer::Reply;
    protocol_.setHandshake(h);
    receive({0x01, 0x07, 0xFF, 0x01, 0xFF});
    ASSERT_TRUE(due());
    receive({0x03, 1, 0, 0x01, 0x01, 0, 0}, 1000);
    EXPECT_EQ(due(1249), std::nullopt);
    EXPECT_EQ(due(1250), (Bytes{0x03, 0x07, 1}));

    // Unanswered again, but the keep-alive answer carries the grant first: nothing later.
    receive({0x23, 1, 0, 0x01, 0x01, 0, 0}, 2000);
    receive({0x43, 1, 0}, 2001);
    EXPECT_EQ(due(2001), (Bytes{0x23, 0x07, 1}));
    EXPECT_EQ(due(5000), std::nullopt);
    EXPECT_EQ(protocol_.observed().seedRequests, 2u);
}

// Opens a level-0 session on connection 1: the open, the seed and the context, with what the
// module answered taken.
void openPlainSession(ModuleProtocol& p) {
    const Bytes messages[] = {{0x01, 0x05, 0xFF, 0x01, 0xFF},
                              {0x03, 1, 0, 0x01, 0x01, 0, 0},
                              {0x23, 1, 0, 0x01, 0x03, 0}};
    for (const Bytes& m : messages) {
        p.receive(m.data(), m.size(), 0);
        while (p.takeDue(0)) {
        }
    }
}

TEST_F(VornModuleProtocol, TheHandlerAnswersWhatTheScriptLeavesAndARestartSaysNothing) {
    protocol_.expect(Expectation(kGetDataByAddress).finalPositive({7}));
    protocol_.setInstructionHandler([](const Instruction& i) {
        return std::vector<Bytes>{{1, i.id, uint8_t(i.arguments.size())}};
    });
    openPlainSession(protocol_);
    // The script first, then the handler for the rest; the replies carry no credit now.
    receive({0x43, 1, 0, 19, 4, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(due(), (Bytes{0x43, 0x05, 1, 1, 4, 7}));
    receive({0x63, 1, 0, 19, 5, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(due(), (Bytes{0x63, 0x05, 1, 1, 5, 6}));
    EXPECT_EQ(protocol_.observed().unscripted, 0u);

    protocol_.dropAll();
    EXPECT_EQ(protocol_.openConnections(), 0u);
    EXPECT_EQ(due(), std::nullopt);
}

TEST(VornModuleFrames, AMessageTravelsMarkedAndPadded) {
    const Bytes frame = ModuleProtocol::frameOf({0x03, 1, 0});
    EXPECT_EQ(frame, (Bytes{0x81, 4, 0x03, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(ModuleProtocol::isTransportFrame(frame));
    EXPECT_FALSE(ModuleProtocol::isTransportFrame({0x43, 0, 0, 0, 0, 0, 2}));
    ModuleProtocol protocol{brastle::defaultCipherSetting()};
    protocol.receiveFrame(ModuleProtocol::frameOf({0x01, 0x05, 0xFF, 0x01, 0xFF}), 0);
    EXPECT_EQ(protocol.observed().opens, 1u);
}

}  // namespace
}  // namespace vornmodule
