// The session layer on the transport test stack, with a scripted module answering the
// handshake, on the manual clock.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include "com_failure.h"
#include "session_cipher.h"
#include "transport_peer.h"
#include "vorn_session.h"
#include "wnx_device.h"

namespace brastle::testing {
namespace {

// The instruction layer's side: records the decrypted messages.
class UpperRecorder : public SessionListener {
  public:
    void DataReceived(const uint8_t* data, uint16_t length, uint32_t, int32_t) override {
        std::lock_guard guard(lock_);
        messages_.emplace_back(data, data + length);
        changed_.notify_all();
    }
    void sessionClosed() override {}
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

class VornSessionTest : public TransportStack {
  protected:
    static constexpr uint8_t kSeed[4] = {0x5E, 0xED, 0x01, 0x02};

    VornSessionTest() {
        session_.putSessionListener(&upper_);
        script = [this](const Bytes& m) { return answer(m); };
    }
    ~VornSessionTest() override {
        script = nullptr;
        transport_.closeAll(-1);  // while the session above is alive
    }

    // The module: accepts the open with ample credit, answers the seed request with the
    // configured levels and the context with the configured reply.
    std::vector<Bytes> answer(const Bytes& m) {
        if (m.size() == 5 && m[0] == 0x01) {
            toolId_ = m[1];
            return {{0x02, static_cast<uint8_t>(0x40 + m[1] % 64), m[1], 255, 1, 5}};
        }
        if (m.size() < 4 || (m[0] & 0x1F) != 3) return {};
        const Bytes payload(m.begin() + 3, m.end());
        if (payload.size() >= 2 && payload[0] == 1 && payload[1] == 1) {
            if (!seedReply) return {};
            return {data(*seedReply)};
        }
        if (payload.size() >= 2 && payload[0] == 1 && payload[1] == 3) {
            {
                std::lock_guard guard(lock_);
                receivedContext_ = decrypt(Bytes(payload.begin() + 2, payload.end()));
            }
            if (!contextReply) return {};
            return {data(*contextReply)};
        }
        std::lock_guard guard(lock_);
        dataFromTool_.push_back(payload);
        return {};
    }
    // A transport data message from the module to the tool's connection.
    Bytes data(const Bytes& payload) {
        Bytes message = {static_cast<uint8_t>(sequence_++ << 5 | 3), toolId_, 0};
        message.insert(message.end(), payload.begin(), payload.end());
        return message;
    }
    Bytes seedReplyAt(uint8_t contextLevel, uint8_t dataLevel) {
        contextLevel_ = contextLevel;
        dataLevel_ = dataLevel;
        return {0, 2, contextLevel, dataLevel, kSeed[0], kSeed[1], kSeed[2], kSeed[3]};
    }
    Bytes contextReplyOf(const Bytes& context) {
        Bytes reply = {0, 4};
        const Bytes encrypted = encrypt(context, contextLevel_);
        reply.insert(reply.end(), encrypted.begin(), encrypted.end());
        return reply;
    }
    Bytes encrypt(const Bytes& plain, uint8_t level) {
        if (level == 0) return plain;
        Bytes buffer(plain.size() + 16, 0);
        std::copy(plain.begin(), plain.end(), buffer.begin());
        uint32_t length = 0;
        cipherEncrypt(buffer.data(), static_cast<uint32_t>(plain.size()),
                      static_cast<uint32_t>(buffer.size()), &length, kSeed, 4, readCipherSetting());
        buffer.resize(length);
        return buffer;
    }
    Bytes decrypt(Bytes cipher) {
        if (contextLevel_ == 0) return cipher;
        uint32_t length = 0;
        cipherDecrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), &length, kSeed, 4,
                      readCipherSetting());
        cipher.resize(length);
        return cipher;
    }
    // Runs open on another thread, advancing the clock once the module has seen `frames`
    // transport messages, until open has ended.
    Failure openTimingOut(const Bytes& context, size_t frames) {
        Failure failure;
        std::thread opener([&] { failure = failureOf([&] { open(context); }); });
        waitForReceived(frames);
        clock_.advance(VornSession::kReplyWaitMs);
        opener.join();
        return failure;
    }
    void open(const Bytes& context, uint8_t level = 0) {
        session_.open(context.data(), static_cast<uint32_t>(context.size()), level, 1);
    }
    Bytes receivedContext() {
        std::lock_guard guard(lock_);
        return receivedContext_;
    }

    std::optional<Bytes> seedReply;
    std::optional<Bytes> contextReply;
    UpperRecorder upper_;
    VornSession session_{&transport_};
    uint8_t toolId_ = 0;
    uint8_t sequence_ = 0;
    uint8_t contextLevel_ = 0;
    uint8_t dataLevel_ = 0;
    std::mutex lock_;
    Bytes receivedContext_;
    std::vector<Bytes> dataFromTool_;
};

const Bytes kContext = {1, 0x01, 0x00, 0x21, 0x5F, 2, 0x06, 0xE8};

TEST_F(VornSessionTest, MaxDataSizeFollowsTheTransport) { EXPECT_EQ(session_.getMaxDataSize(), 1768u); }

TEST_F(VornSessionTest, NoSeedReplyFailsAfterFifteenSecondsAndClosesTheConnection) {
    const Failure failure = openTimingOut(kContext, 2);
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_TRUE(failure.says("VornSession::Open() FAILED. Didn't get a receiver response."))
        << failure.text;
    const std::vector<Bytes> sent = waitForReceived(3);
    EXPECT_EQ(sent[1], (Bytes{0x03, static_cast<uint8_t>(0x40 + toolId_ % 64), 0, 1, 1, 0, 0}));
    EXPECT_EQ(sent[2], (Bytes{0x04, static_cast<uint8_t>(0x40 + toolId_ % 64)}));
}

TEST_F(VornSessionTest, ShortSeedReplyIsIgnored) {
    seedReply = Bytes{0, 2, 0, 0, 1, 2, 3};
    const Failure failure = openTimingOut(kContext, 2);
    EXPECT_TRUE(failure.says("Didn't get a receiver response.")) << failure.text;
}

TEST_F(VornSessionTest, RefusedContextWaitsItsTimeOut) {
    seedReply = seedReplyAt(0, 0);
    contextReply = Bytes{0, 5};
    const Failure failure = openTimingOut(kContext, 3);
    EXPECT_TRUE(failure.says("VornSession::Open() FAILED. Received close msg instead of remote "
                             "context receiver response."))
        << failure.text;
    EXPECT_EQ(waitForReceived(4)[3][0], 0x04);
}

TEST_F(VornSessionTest, LevelZeroCarriesEverythingPlain) {
    seedReply = seedReplyAt(0, 0);
    contextReply = contextReplyOf(kContext);
    open(kContext);
    EXPECT_EQ(session_.state(), VornSession::kOpen);
    EXPECT_EQ(receivedContext(), kContext);
    const Bytes instruction = {16, 0, 0, 0, 0, 9};
    session_.sendGuaranteed(instruction.data(), 6);
    const Bytes onWire = waitForReceived(4)[3];
    EXPECT_EQ(Bytes(onWire.begin() + 3, onWire.end()), instruction);
    send(data({1, 0, 0xAB}));
    EXPECT_EQ(upper_.waitForMessage(), (Bytes{1, 0, 0xAB}));
}

TEST_F(VornSessionTest, LevelOneTakesToolContextsUpToSeventeenHundredSixty) {
    seedReply = seedReplyAt(1, 1);
    contextReply = contextReplyOf(kContext);
    const Bytes largest(1760, 0x5A);
    open(largest, 1);
    EXPECT_EQ(receivedContext(), largest);
    uint8_t buffer[1768];
    uint32_t length = 0;
    session_.getRemoteContext(buffer, sizeof buffer, &length);
    EXPECT_EQ(Bytes(buffer, buffer + length), kContext);

    const Bytes instruction = {19, 4, 0, 0, 0x80, 0, 0, 16};
    session_.sendGuaranteed(instruction.data(), 8);
    const Bytes onWire = waitForReceived(4)[3];
    EXPECT_EQ(decrypt(Bytes(onWire.begin() + 3, onWire.end())), instruction);
    send(data(encrypt({1, 4, 7, 7}, 1)));
    EXPECT_EQ(upper_.waitForMessage(), (Bytes{1, 4, 7, 7}));
}

TEST_F(VornSessionTest, LevelOneRefusesAToolContextOneByteLonger) {
    seedReply = seedReplyAt(1, 1);
    contextReply = contextReplyOf(kContext);
    const Failure failure = failureOf([&] { open(Bytes(1761, 1), 1); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_TRUE(failure.says("VornSession::LevelOneEncryption(), the encrypted text is too long."))
        << failure.text;
    EXPECT_EQ(waitForReceived(3)[2][0], 0x04);  // closed with a close message
}

TEST_F(VornSessionTest, RemoteContextOfThreeHundredBytesArrivesWhole) {
    seedReply = seedReplyAt(0, 0);
    Bytes context(300, 0xC3);
    contextReply = contextReplyOf(context);
    open(kContext);
    uint8_t buffer[1768];
    uint32_t length = 0;
    session_.getRemoteContext(buffer, sizeof buffer, &length);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(Bytes(buffer, buffer + length), context);
}

}  // namespace
}  // namespace brastle::testing
