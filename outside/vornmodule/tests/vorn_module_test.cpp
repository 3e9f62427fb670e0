// The simulated secured module against the session's own transport stack on the PEAK net:
// transport opens accepted, refused and ignored, the handshake at levels 0 and 1 as scripted,
// and instructions answered interim, final, negative, split, late or not at all.
#include <gtest/gtest.h>

#include <thread>

#include "tool_side.h"

namespace vornmodule::testing {
namespace {

using VornModuleTest = ModuleTest;

// Far beyond what the clock's own pace reaches in a test.
constexpr uint32_t kLate = 3600000;

TEST_F(VornModuleTest, OpensAreAcceptedRefusedOrIgnored) {
    {
        ToolSession session(transport_);
        EXPECT_EQ(errorOf([&] { session.openTransport(); }), "");
        EXPECT_EQ(module_->openConnections(), 1u);
    }
    ASSERT_TRUE(module_->waitUntilNoConnections());
    EXPECT_EQ(module_->observed().closes, 1u);

    Handshake refuse;
    refuse.open = Answer::Refuse;
    module_->setHandshake(refuse);
    ToolSession refused(transport_);
    EXPECT_NE(errorOf([&] { refused.openTransport(); }).find("Connection Refused."),
              std::string::npos);

    Handshake ignore;
    ignore.open = Answer::Ignore;
    module_->setHandshake(ignore);
    ToolSession ignored(transport_);
    std::string error;
    std::thread opener([&] { error = errorOf([&] { ignored.openTransport(); }); });
    ASSERT_TRUE(module_->waitFor([](const Observed& o) { return o.opens == 3; }));
    ASSERT_TRUE(sends_.waitUntilNoneSending());  // only the reply is waited for now
    clock_.advance(brastle::VornTransport::kOpenWaitMs);
    opener.join();
    EXPECT_NE(error.find("Didn't get a receiver response."), std::string::npos) << error;
    EXPECT_EQ(module_->observed().accepted, 1u);
}

TEST_F(VornModuleTest, TheHandshakeRunsAtLevelsZeroAndOne) {
    const Bytes toolContext{2, 0, 0, 0, 1, 2, 0xAB, 0xCD, 0x80, 0, 0, 1, 1, 0x7F};
    for (uint8_t level : {0, 1}) {
        SCOPED_TRACE(int(level));
        ToolSession session(transport_);
        const Bytes remote = session.open(level, toolContext);
        EXPECT_EQ(session.contextLevel(), level);
        EXPECT_EQ(session.dataLevel(), level);
        EXPECT_EQ(remote, defaultContext());
        EXPECT_EQ(module_->observed().toolContexts.back(), toolContext);
    }
    EXPECT_EQ(module_->observed().requestedLevels, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(module_->observed().sessionsOpened, 2u);
    EXPECT_TRUE(module_->observed().errors.empty());
}

TEST_F(VornModuleTest, TheHandshakeAnswersAsScripted) {
    // Levels of the module's choosing and a context without the maximum-size key.
    Handshake h;
    h.contextLevel = 1;
    h.dataLevel = 0;
    h.seed = {1, 2, 3, 4};
    h.remoteContext = contextBlock({{0x5A00, {9}}});
    module_->setHandshake(h);
    {
        ToolSession session(transport_);
        EXPECT_EQ(session.open(0), contextBlock({{0x5A00, {9}}}));
        EXPECT_EQ(session.contextLevel(), 1);
        EXPECT_EQ(session.dataLevel(), 0);
    }

    h = Handshake{};
    h.context = Answer::Refuse;
    module_->setHandshake(h);
    {
        ToolSession session(transport_);
        session.openTransport();
        ASSERT_TRUE(session.requestSeed(1));
        EXPECT_EQ(session.sendContext({1, 0, 0, 0, 1, 1, 0}), (Bytes{0x00, 0x05}));
    }

    // A short seed reply and one not sent at all.
    h = Handshake{};
    h.seedReplyLength = 7;
    module_->setHandshake(h);
    {
        ToolSession session(transport_);
        session.openTransport();
        session.sendPlain({0x01, 0x01, 1, 1});
        EXPECT_EQ(session.next(), (Bytes{0x00, 0x02, 1, 1, 0x5E, 0xED, 0x01}));
    }
    h.answerSeed = false;
    module_->setHandshake(h);
    ToolSession session(transport_);
    session.openTransport();
    session.sendPlain({0x01, 0x01, 1, 1});
    ASSERT_TRUE(module_->waitFor([](const Observed& o) { return o.seedRequests == 4; }));
    EXPECT_EQ(session.pending(), 0u);
}

TEST_F(VornModuleTest, InstructionsGetTheirScriptedReplies) {
    module_->expect(
        Expectation(kGetParametersByID, Bytes{0, 1}).interim({7}).finalPositive({1, 2}));
    module_->expect(Expectation(kGetParametersByID).split({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3));
    module_->expect(
        Expectation(kSetParametersByID).interimNegative(0x0102).finalNegative(0x1234, {5, 6}));
    ToolSession session(transport_);
    session.open(1);

    struct Case {
        Bytes instruction;
        std::vector<Bytes> replies;
    } const cases[] = {
        {{16, 3, 0, 1}, {{0, 3, 7}, {1, 3, 1, 2}}},
        {{16, 4, 0, 2}, {{32, 0, 4, 1, 2, 3, 4}, {32, 1, 4, 5, 6, 7}, {16, 4, 8, 9, 10}}},
        {{17, 5, 0, 0, 0, 1, 9}, {{2, 5, 0x01, 0x02}, {3, 5, 0x12, 0x34, 5, 6}}},
        // Nothing scripted for it.
        {{21, 6, 0, 0, 0, 9}, {{3, 6, 0xFF, 0xFF}}},
    };
    for (const Case& c : cases) {
        session.sendInstruction(c.instruction);
        for (const Bytes& reply : c.replies) EXPECT_EQ(session.nextInstructionReply(), reply);
    }
    const Observed o = module_->observed();
    ASSERT_EQ(o.instructions.size(), 4u);
    EXPECT_EQ(o.instructions[2].opcode, kSetParametersByID);
    EXPECT_EQ(o.instructions[2].id, 5);
    EXPECT_EQ(o.instructions[2].arguments, (Bytes{0, 0, 0, 1, 9}));
    EXPECT_EQ(o.unscripted, 1u);
    EXPECT_TRUE(o.errors.empty());
}

TEST_F(VornModuleTest, RepliesWaitForTheClockAndIgnoredInstructionsStillGetCredit) {
    module_->expect(Expectation(kExecuteOperation).interim().after(kLate).finalPositive({1}));
    module_->expect(Expectation(kGetDataByAddress).repeatedly());
    ToolSession session(transport_);
    session.open(0);

    session.sendInstruction({18, 1, 0, 7});
    EXPECT_EQ(session.nextInstructionReply(), (Bytes{0, 1}));
    // The final reply waits for the clock; instructions ignored meanwhile are acknowledged
    // with header-only messages, which bring nothing up.
    for (uint8_t id = 2; id < 10; ++id) session.sendInstruction({19, id, 0, 0, 0, 0, 0, 4});
    ASSERT_TRUE(module_->waitFor([](const Observed& o) { return o.instructions.size() == 9; }));
    EXPECT_EQ(session.pending(), 0u);
    clock_.advance(kLate);
    EXPECT_EQ(session.nextInstructionReply(), (Bytes{1, 1, 1}));
}

TEST_F(VornModuleTest, ModuleClosesEndTheToolsConnections) {
    ToolSession session(transport_);
    session.open(1);
    module_->closeAll();
    EXPECT_TRUE(session.waitClosed());
    EXPECT_EQ(module_->openConnections(), 0u);
}

// Two sessions on one transport, each sending from its own thread while the module answers
// both on its thread and the tool's stack delivers on the dispatcher's.
using VornModuleThreads = ModuleTest;

TEST_F(VornModuleThreads, TwoSessionsAtOnce) {
    module_->expect(
        Expectation(kGetParametersByID).repeatedly().interim({1}).finalPositive({2, 3}));
    ToolSession first(transport_), second(transport_);
    first.open(1);
    second.open(0);
    auto talk = [](ToolSession* session) {
        for (uint8_t id = 0; id < 4; ++id) {
            session->sendInstruction({16, id, 0, 1});
            EXPECT_EQ(session->nextInstructionReply(), (Bytes{0, id, 1}));
            EXPECT_EQ(session->nextInstructionReply(), (Bytes{1, id, 2, 3}));
        }
    };
    std::thread a(talk, &first), b(talk, &second);
    a.join();
    b.join();
    EXPECT_EQ(module_->observed().instructions.size(), 8u);
}

}  // namespace
}  // namespace vornmodule::testing
