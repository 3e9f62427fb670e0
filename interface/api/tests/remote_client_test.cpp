// The remote API client's link through the exports, against the server stand-in on
// loopback: a network context opens and runs a telegram on the server's simulated
// interface, keep-alives on an idle link, refused and closed connections, a caller whose
// time-out expires while its answer is being read, and answers that do not fit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "admin/api_state.h"
#include "remote_fixture.h"
#include "testsupport/clock_scope.h"

namespace api_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Opcodes = std::vector<uint16_t>;

TEST_F(RemoteTest, TelegramRunsOnTheServerAndStatusAndResultComeFromTheCache) {
    open();
    Bytes telegram{0x21, 0x05};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 2, telegram.data()));
    int16_t status = -1;
    EXPECT_EQ(0, KavoGetStatus(h_, &status));
    EXPECT_EQ(0, status);
    Bytes result(8, 0xEE);
    uint16_t length = 8;
    EXPECT_EQ(0, KavoGetResult(h_, &length, result.data()));
    result.resize(length);
    EXPECT_EQ((Bytes{0x61, 0x01}), result);
    length = 1;
    EXPECT_EQ(0, KavoGetResult(h_, &length, result.data()));
    EXPECT_EQ(1, length) << "never more than the caller's room";
    EXPECT_EQ((Opcodes{85, 87, 94}), server_->opcodes())
        << "connect, open and the telegram; status and result without traffic";

    EXPECT_EQ(0, KavoEnd(h_));
    h_ = -1;
    EXPECT_EQ((Opcodes{85, 87, 94, 86}), server_->opcodes()) << "the session ends";
    EXPECT_TRUE(eventually([&] { return server_->closeFrames() == 1; }));
}

TEST_F(RemoteTest, IdleLinkCarriesKeepAlivesButNotWhileACallWaits) {
    open();
    clock_.advance(3001);
    EXPECT_TRUE(eventually([&] { return server_->keepAlives() == 1; }));
    // The client re-arms its idle timer when the first keep-alive's answer is in, which may
    // be after this thread sees the server count it: step the clock until the next one.
    EXPECT_TRUE(eventually([&] {
        clock_.advance(100);
        return server_->keepAlives() >= 2;
    }));

    server_->stallNextAnswer();
    auto call = std::async(std::launch::async, [&] { return KavoLoopTest(h_); });
    ASSERT_TRUE(eventually([&] { return server_->stalled(); }));
    // The server reads the link's frames in order: every keep-alive sent before the call
    // has been counted by now.
    const uint32_t before = server_->keepAlives();
    clock_.advance(3001);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(before, server_->keepAlives()) << "none while a request is in progress";
    server_->releaseStall();
    EXPECT_EQ(0, call.get());
}

// A port that is bound but not listening refuses connections; holding it keeps other
// processes off it while the client retries.
TEST_F(RemoteTest, RefusedConnectionGivesInvalidConnectionSettingsAndFreesTheSlot) {
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, ::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &size);
    ::setenv("KAVO_REMOTE_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
    {
        testsupport::ScaledClockScope fast(200.0);  // the 3 s of connect retries pass in 15 ms
        EXPECT_EQ(74, KavoOpen(h_));
    }
    ::close(closed);
    EXPECT_EQ(-1, kavolib::apiState().contexts[h_].remoteHandle);
    ::setenv("KAVO_REMOTE_PORT", std::to_string(server_->port()).c_str(), 1);
    EXPECT_EQ(0, KavoOpen(h_));
}

TEST_F(RemoteTest, ServerCloseGivesNoResponseAndTheNextCallReconnects) {
    open();
    server_->closeOnNextRequest();
    EXPECT_EQ(12, KavoLoopTest(h_));
    int16_t status = -1;
    EXPECT_TRUE(eventually([&] { return KavoGetStatus(h_, &status) == 12; }))
        << "a lost link answers the status with 12";
    EXPECT_EQ(0, KavoOpen(h_));
    EXPECT_EQ(2u, server_->connections());
    EXPECT_EQ((Opcodes{85, 87, 98, 85, 87}), server_->opcodes());
    EXPECT_EQ(0, KavoGetStatus(h_, &status));
    EXPECT_EQ(0, status);
}

TEST_F(RemoteTest, SecondContextOnAConnectedHostIsRefusedAndTheFirstKeepsWorking) {
    open();
    int32_t second = -1;
    ASSERT_EQ(0, KavoInit(&second, "B", "NET2"));
    EXPECT_EQ(28, KavoOpen(second));
    EXPECT_EQ(0, KavoLoopTest(h_));
    EXPECT_EQ(0, KavoEnd(second));
    EXPECT_EQ(0, KavoLoopTest(h_));
}

// Deactivation resets the remote slots before it looks at the contexts: refused for the bound
// network context, it has still closed that context's link and freed its slot. The context
// no longer holds the slot: its next open connects afresh, and it can be ended.
TEST_F(RemoteTest, RefusedDeactivationStillResetsTheRemoteSlots) {
    open();
    const int32_t slot = kavolib::apiState().contexts[h_].remoteHandle;
    ASSERT_NE(-1, slot);
    EXPECT_EQ(39, KavoAdmDeactivate());
    {
        kavolib::ApiGuard guard;
        EXPECT_EQ(nullptr, kavolib::remote::usableSlot(slot));
        EXPECT_EQ(-1, kavolib::apiState().contexts[h_].remoteHandle);
    }
    EXPECT_TRUE(eventually([&] { return server_->closeFrames() == 1; }));
    const uint32_t opens = reopen();
    EXPECT_EQ(0, KavoLoopTest(h_));
    EXPECT_EQ(1u + opens, server_->connections());
    EXPECT_EQ(0, KavoEnd(h_));
    h_ = -1;
    EXPECT_EQ(0, KavoAdmDeactivate());
}

// The receive thread has read the answer's header and claimed the request when the caller's
// time-out (10 s + 5 s) expires: the caller waits until the answer is read, then fails; the
// link stays usable and the status reports the failed call as busy without a result.
TEST_F(RemoteTest, TimedOutCallWaitsForTheAnswerBeingReadIntoItsBuffer) {
    open();
    server_->stallNextAnswer();
    Bytes telegram{0x21, 0x05};
    auto call = startCall([&] { return KavoSendEcuTel(h_, 2, telegram.data()); });
    ASSERT_TRUE(eventually([&] { return server_->stalled() && answerTakenUp(); }));
    expireWaitingCall();
    EXPECT_EQ(std::future_status::timeout, call.wait_for(std::chrono::milliseconds(100)))
        << "returned while the receive thread still had its buffer";
    server_->releaseStall();
    EXPECT_EQ(12, call.get());

    int16_t status = -1;
    EXPECT_EQ(0, KavoGetStatus(h_, &status));
    EXPECT_EQ(1, status);
    uint16_t length = 8;
    uint8_t result[8];
    EXPECT_EQ(0, KavoGetResult(h_, &length, result));
    EXPECT_EQ(0, length);
    EXPECT_EQ(0, KavoLoopTest(h_)) << "the link survived";
}

TEST_F(RemoteTest, AnswerArrivingAfterItsCallGaveUpIsDropped) {
    open();
    server_->holdNextAnswer();
    auto call = startCall([&] { return KavoLoopTest(h_); });
    ASSERT_TRUE(eventually([&] { return server_->stalled(); }));
    expireWaitingCall();
    EXPECT_EQ(12, call.get());
    server_->releaseStall();
    // The server answers in order: the late answer comes in before this call's own.
    EXPECT_EQ(0, KavoGetBatteryVoltage(h_));
    int16_t status = -1;
    EXPECT_EQ(0, KavoGetStatus(h_, &status));
    EXPECT_EQ(0, status);
}

TEST_F(RemoteTest, AnswersThatDoNotFitFailWithoutBreakingTheLink) {
    open();
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::function<int16_t()> call;
        int16_t expected;
    } cases[] = {
        {"oversized answer", [&] { server_->oversizeNextAnswer(2000); },
         [&] { return KavoLoopTest(h_); }, 12},
        {"interpreter answer of 19 bytes", [&] { server_->cutNextAnswer(19); },
         [&] { return KavoGetBatteryVoltage(h_); }, 12},
        {"classic answer under its minimum", [&] { server_->cutNextAnswer(6); },
         [&] {
             int32_t value = 0;
             return KavoGetConfigLong(h_, "IfhTrace", &value);
         },
         12},
        {"result length past the answer", [&] { server_->cutNextAnswer(21); },
         [&] {
             Bytes telegram{0x21, 0x05};
             return KavoSendEcuTel(h_, 2, telegram.data());
         },
         12},
        {"hardware text past the answer", [&] { server_->cutNextAnswer(22); },
         [&] {
             char text[1024];
             int32_t a = 0, b = 0, c = 0;
             return KavoGetHWNumber(h_, text, &a, &b, &c);
         },
         12},
        {"version text past the answer", [&] { server_->cutNextAnswer(4); },
         [&] {
             char text[256];
             return KavoGetSoftwareVersionString(h_, text);
         },
         12},
    };
    for (const Case& c : cases) {
        c.fault();
        EXPECT_EQ(c.expected, c.call()) << c.what;
        EXPECT_EQ(0, KavoLoopTest(h_)) << "link after: " << c.what;
    }
}

TEST_F(RemoteTest, RequestsBeyondAFrameAreRefusedUnsent) {
    open();
    server_->clearOpcodes();
    Bytes largest(1140, 0x21), tooLarge(1141, 0x21);
    EXPECT_EQ(41, KavoSendEcuTel(h_, int32_t(tooLarge.size()), tooLarge.data()));
    const std::string longKey(1200, 'K');
    EXPECT_EQ(41, KavoSetConfigLong(h_, longKey.c_str(), 1));
    EXPECT_TRUE(server_->opcodes().empty());
    KavoSendEcuTel(h_, int32_t(largest.size()), largest.data());
    EXPECT_EQ((Opcodes{94}), server_->opcodes()) << "1144 payload bytes still go";
}

// The served unit is simulated and has no communication trace of its own: the server would
// refuse a slot thread's activation, and the thread would end at once, its running flag set
// only until the answer came. With "NoTraceItems" the server's trace is switched off instead
// and the activation is answered ready, so a slot's thread runs until it is told to end.
class RemoteTraceTest : public RemoteTest {
  protected:
    std::string networkKeys() const override { return "InterfaceDeadlockTimeout=10\nComTrace=1\n"; }
    std::string servedKeys() const override { return "NoTraceItems=1\n"; }

    void TearDown() override {
        if (h_ >= 0) KavoEnd(h_);
        h_ = -1;
        server_.reset();
        clearNoTraceItems();
        RemoteTest::TearDown();
    }

    // The switch holds for the whole process until an activation reads the key again: a
    // context of the served unit with the key cleared reads it, so later tests of this process
    // have their trace (the activation itself fails, the unit having none).
    static void clearNoTraceItems() {
        int32_t served = -1;
        if (KavoInit(&served, "S", "SIM") != 0) {
            ADD_FAILURE() << "the served unit is still bound";
            return;
        }
        EXPECT_EQ(0, KavoSetConfigLong(served, "NoTraceItems", 0));
        int32_t status = 0;
        KavoComTrcActivate(served, &status);
        KavoEnd(served);
    }

    // Whether the server has been asked to switch its trace on (a slot's thread does that).
    bool traceSwitchedOn() const {
        const Opcodes sent = server_->opcodes();
        return std::find(sent.begin(), sent.end(), 46) != sent.end();
    }
    // The last two requests the server received.
    Opcodes lastTwo() const {
        const Opcodes sent = server_->opcodes();
        return sent.size() < 2 ? sent : Opcodes(sent.end() - 2, sent.end());
    }
};

TEST_F(RemoteTraceTest, ComTraceStartsTheSlotsTraceThreadAndTheEndStopsIt) {
    testsupport::ScaledClockScope realTime;
    open();
    EXPECT_TRUE(eventually([&] { return traceSwitchedOn(); }))
        << "the thread switches the server's trace on";
    EXPECT_EQ(0, KavoEnd(h_));
    h_ = -1;
    EXPECT_EQ((Opcodes{47, 86}), lastTwo())
        << "the thread switches the trace off as it ends, then the session ends";
}

// A deactivation refused for the bound context still resets the slots: the slot's trace
// thread ends with them, and a new open starts a new one, which runs until the end.
TEST_F(RemoteTraceTest, ResetSlotsEndTheirTraceThreads) {
    testsupport::ScaledClockScope realTime;
    open();
    const int32_t slot = kavolib::apiState().contexts[h_].remoteHandle;
    kavolib::remote::RemoteSlot* record = nullptr;
    {
        kavolib::ApiGuard guard;
        record = kavolib::remote::usableSlot(slot);  // the table outlives the reset
    }
    ASSERT_NE(nullptr, record);
    ASSERT_TRUE(eventually([&] { return traceSwitchedOn(); }));
    ASSERT_EQ(1, record->traceThreadRunning.load());
    EXPECT_EQ(39, KavoAdmDeactivate());
    EXPECT_EQ(0, record->traceThreadRunning.load());
    EXPECT_FALSE(record->traceThread.valid());

    server_->clearOpcodes();
    reopen();
    ASSERT_EQ(slot, kavolib::apiState().contexts[h_].remoteHandle);
    EXPECT_TRUE(eventually([&] { return traceSwitchedOn(); })) << "a new thread runs";
    EXPECT_EQ(1, record->traceThreadRunning.load());
    EXPECT_TRUE(record->traceThread.valid());
    EXPECT_EQ(0, KavoEnd(h_));  // while time runs: the end waits for the thread
    h_ = -1;
    EXPECT_EQ(0, record->traceThreadRunning.load());
    EXPECT_FALSE(record->traceThread.valid());
    EXPECT_EQ((Opcodes{47, 86}), lastTwo()) << "the end stopped the thread";
}

}  // namespace
}  // namespace api_test
