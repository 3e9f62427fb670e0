// The session layer on the transport test stack, with a scripted module answering the
// handshake, on the manual clock.
#include "vorn_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "com_failure.h"
#include "handshake_module.h"
#include "session_cipher.h"
#include "transport_peer.h"
#include "wnx_device.h"

namespace brastle::testing {
namespace {

// The instruction layer's side: records the decrypted messages.
class UpperRecorder : public SessionListener {
  public:
    // Called from the thread that delivers frames while the test thread waits, hence the lock. The
    // bytes are copied, so nothing here points into the caller's buffer afterwards.
    void DataReceived(const uint8_t* data, uint16_t length, uint32_t, int32_t) override {
        std::lock_guard guard(lock_);
        messages_.emplace_back(data, data + length);
        changed_.notify_all();
    }
    void sessionClosed() override {}
    // Blocks until a message is there and returns the first without removing it, so a second call
    // gives the same one again.
    Bytes waitForMessage() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !messages_.empty(); });
        return messages_.front();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Bytes> messages_;
};

// Joins a real session to the inherited transport, with module_ answering each frame through
// script. The base class outlives the members here, which dictates the destructor's work.
class VornSessionTest : public TransportStack {
  protected:
    VornSessionTest() {
        session_.putSessionListener(&upper_);
        script = [this](const Bytes& m) { return module_.answer(m); };
    }
    ~VornSessionTest() override {
        // The script captures this and uses module_, so it goes before the members do.
        script = nullptr;
        transport_.closeAll(-1);  // while the session above is alive
    }
    // Runs open on another thread and moves the clock by the reply wait once the module has
    // seen `frames` transport messages.
    Failure openTimingOut(const Bytes& context, size_t frames, int32_t stateFirst = -1) {
        Failure failure;
        // open blocks until a reply or the time-out, so the clock has to be moved from outside it.
        // failure is read only after the join.
        std::thread opener([&] { failure = failureOf([&] { open(context); }); });
        // The count includes the transport's own open message: 2 means the seed request is out, 3
        // the context as well.
        waitForReceived(frames);
        // A reply the module sent is delivered on the dispatcher's thread: wait for its effect.
        while (stateFirst >= 0 && session_.state() != stateFirst) std::this_thread::yield();
        clock_.advance(VornSession::kReplyWaitMs);
        opener.join();
        return failure;
    }
    void open(const Bytes& context, uint8_t level = 0) {
        session_.open(context.data(), static_cast<uint32_t>(context.size()), level, 1);
    }

    HandshakeModule module_;
    UpperRecorder upper_;
    // Declared last and so destroyed first, while its listener upper_ still exists.
    VornSession session_{&transport_};
};

const Bytes kContext = {1, 0x01, 0x00, 0x21, 0x5F, 2, 0x06, 0xE8};

TEST_F(VornSessionTest, MaxDataSizeFollowsTheTransport) {
    EXPECT_EQ(session_.getMaxDataSize(), 1768u);
}

TEST_F(VornSessionTest, NoSeedReplyFailsAfterFifteenSecondsAndClosesTheConnection) {
    const Failure failure = openTimingOut(kContext, 2);
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_TRUE(failure.says("VornSession::Open() FAILED. Didn't get a receiver response."))
        << failure.text;
    const std::vector<Bytes> sent = waitForReceived(3);
    // Three transport header bytes, then four of the seed request. 0x03 is sequence 0 in the top
    // three bits over type 3, and the third byte grants no blocks because nothing has been
    // received yet.
    EXPECT_EQ(sent[1], (Bytes{0x03, module_.moduleId(), 0, 1, 1, 0, 0}));
    EXPECT_EQ(sent[2], (Bytes{0x04, module_.moduleId()}));
}

TEST_F(VornSessionTest, ShortSeedReplyIsIgnored) {
    // Seven bytes do not count as a seed reply, so the wait runs out exactly as if the module had
    // stayed silent.
    module_.seedReply = Bytes{0, 2, 0, 0, 1, 2, 3};
    const Failure failure = openTimingOut(kContext, 2);
    EXPECT_TRUE(failure.says("Didn't get a receiver response.")) << failure.text;
}

TEST_F(VornSessionTest, RefusedContextWaitsItsTimeOut) {
    module_.seedReply = module_.seedReplyAt(0, 0);
    module_.contextReply = Bytes{0, 5};
    // Waiting for kClosed makes sure the refusal has been handled before the clock moves;
    // otherwise the time-out could come first and give another failure text.
    const Failure failure = openTimingOut(kContext, 3, VornSession::kClosed);
    EXPECT_TRUE(
        failure.says("VornSession::Open() FAILED. Received close msg instead of remote "
                     "context receiver response."))
        << failure.text;
    EXPECT_EQ(waitForReceived(4)[3][0], 0x04);
}

TEST_F(VornSessionTest, LevelZeroCarriesEverythingPlain) {
    module_.seedReply = module_.seedReplyAt(0, 0);
    module_.contextReply = module_.contextReplyOf(kContext);
    open(kContext);
    EXPECT_EQ(session_.state(), VornSession::kOpen);
    EXPECT_EQ(module_.receivedContext(), kContext);
    const Bytes instruction = {16, 0, 0, 0, 0, 9};
    session_.sendGuaranteed(instruction.data(), 6);
    // Frames 0 to 2 are the transport open, the seed request and the context, so the first
    // instruction is frame 3.
    const Bytes onWire = waitForReceived(4)[3];
    EXPECT_EQ(Bytes(onWire.begin() + 3, onWire.end()), instruction);
    send(module_.data({1, 0, 0xAB}));
    EXPECT_EQ(upper_.waitForMessage(), (Bytes{1, 0, 0xAB}));
}

TEST_F(VornSessionTest, LevelOneTakesToolContextsUpToSeventeenHundredSixty) {
    module_.seedReply = module_.seedReplyAt(1, 1);
    module_.contextReply = module_.contextReplyOf(kContext);
    const Bytes largest(1760, 0x5A);
    open(largest, 1);
    EXPECT_EQ(module_.receivedContext(), largest);
    uint8_t buffer[1768];
    uint32_t length = 0;
    session_.getRemoteContext(buffer, sizeof buffer, &length);
    // What comes back is the module's context in plain form, not the 1760 bytes sent to it.
    EXPECT_EQ(Bytes(buffer, buffer + length), kContext);

    const Bytes instruction = {19, 4, 0, 0, 0x80, 0, 0, 16};
    session_.sendGuaranteed(instruction.data(), 8);
    const Bytes onWire = waitForReceived(4)[3];
    EXPECT_EQ(HandshakeModule::decrypt(Bytes(onWire.begin() + 3, onWire.end()), 1), instruction);
    // Four bytes go in encrypted and exactly four must come out, with nothing left over from the
    // encryption.
    send(module_.data(HandshakeModule::encrypt({1, 4, 7, 7}, 1)));
    EXPECT_EQ(upper_.waitForMessage(), (Bytes{1, 4, 7, 7}));
}

TEST_F(VornSessionTest, LevelOneRefusesAToolContextOneByteLonger) {
    module_.seedReply = module_.seedReplyAt(1, 1);
    module_.contextReply = module_.contextReplyOf(kContext);
    // No clock or second thread is needed, as the length check fails without waiting for a reply.
    const Failure failure = failureOf([&] { open(Bytes(1761, 1), 1); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_TRUE(failure.says("VornSession::LevelOneEncryption(), the encrypted text is too long."))
        << failure.text;
    // The close is already the third frame, where the context would have been: the oversized
    // context never went out.
    EXPECT_EQ(waitForReceived(3)[2][0], 0x04);  // closed with a close message
}

TEST_F(VornSessionTest, RemoteContextOfThreeHundredBytesArrivesWhole) {
    module_.seedReply = module_.seedReplyAt(0, 0);
    // 300 does not fit in one byte: a length cut to eight bits would come back as 44.
    Bytes context(300, 0xC3);
    module_.contextReply = module_.contextReplyOf(context);
    open(kContext);
    uint8_t buffer[1768];
    uint32_t length = 0;
    session_.getRemoteContext(buffer, sizeof buffer, &length);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(Bytes(buffer, buffer + length), context);
}

}  // namespace
}  // namespace brastle::testing
