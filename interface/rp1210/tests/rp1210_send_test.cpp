// Sending messages and commands: argument checks, how a long message is split, the command
// table, and a failing telegram.
#include "rp1210_fixture.h"

namespace rp1210_test {
namespace {

// Each test starts as client 0 on an open connection, with the calls made while connecting already
// taken out of the record, so expectations cover only what the test itself sends.
class SendTest : public ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_EQ(0, connect());
        takeCalls();
    }
    // The telegram parameters and telegrams sent since the last look, in order.
    std::vector<Bytes> sent() {
        std::lock_guard guard(api_->lock);
        std::vector<Bytes> out;
        for (const auto& c : api_->calls)
            if (c.name == "KavoSetTelParameter" || c.name == "KavoSendEcuTel")
                out.push_back(c.data);
        // Every recorded call is dropped, also those of other names, so the next look shows only
        // what was sent after this one.
        api_->calls.clear();
        return out;
    }
};

TEST_F(SendTest, MessagesUpTo1024BytesGoInOneTelegramLongerOnesInTwo) {
    // 1798 bytes is the longest message accepted; it splits into 1024 and 774 bytes.
    const Bytes message = counting(1798);
    ASSERT_EQ(0, client_->sendMessage(0, message.data(), 1798, 0, 0));
    const auto s = sent();
    ASSERT_EQ(4u, s.size());
    // Each telegram is preceded by its parameters. The third byte is 1 while another telegram of
    // the message follows and 0 before the last.
    EXPECT_EQ((Bytes{0, 0, 1}), s[0]);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 1024), s[1]);
    EXPECT_EQ((Bytes{0, 0, 0}), s[2]);
    EXPECT_EQ(Bytes(message.begin() + 1024, message.end()), s[3]);

    // Exactly 1024 bytes still fit in one telegram. Notify and block are both 1 here, which is
    // accepted; notify without block is refused with 158.
    ASSERT_EQ(0, client_->sendMessage(0, message.data(), 1024, 1, 1));
    const auto one = sent();
    ASSERT_EQ(2u, one.size());
    EXPECT_EQ((Bytes{0, 0, 0}), one[0]);
    EXPECT_EQ(1024u, one[1].size());
}

TEST_F(SendTest, RefusedMessages) {
    const Bytes message = counting(1799);
    struct Case {
        int16_t client, size, notify, block, expected;
    };
    // Each row breaks one rule: one byte too long, a client other than 0, notify without block, a
    // negative size.
    for (const Case c : {Case{0, 1799, 0, 0, 141}, Case{1, 8, 0, 0, 129}, Case{0, 8, 1, 0, 158},
                         Case{0, -1, 0, 0, 203}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected,
                  client_->sendMessage(c.client, message.data(), c.size, c.notify, c.block));
    }
    // The checks come before any sending, so not even telegram parameters may have gone out.
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(0, client_->disconnect(0));
    // With nobody connected, client 0 gets 148, not the 129 that a wrong client number gets during
    // a connection.
    EXPECT_EQ(148, client_->sendMessage(0, message.data(), 8, 0, 0));
}

TEST_F(SendTest, AFailingTelegramLeavesTheConnection) {
    api_->programError = 62;
    const Bytes message = counting(8);
    EXPECT_EQ(142, client_->sendMessage(0, message.data(), 8, 0, 0));
    // The stored error is a different code from the 142 that the send returned.
    EXPECT_EQ(202, client_->adminGetError());
    EXPECT_TRUE(client_->connected());
    api_->programError = 0;
    EXPECT_EQ(0, client_->sendMessage(0, message.data(), 8, 0, 0));
}

TEST_F(SendTest, CommandTable) {
    struct Case {
        int16_t command;
        Bytes data;
        int16_t expected;
        Bytes telegram;  // when sent
    };
    // Rows for one command sit on both sides of its limits: command 4 takes 14 bytes but not 15,
    // and the rows of command 19 differ only in the tenth byte. Command 16 turns the text '1' with
    // its closing zero into the byte 1.
    const Case cases[] = {
        {4, counting(14), 0, counting(14)},
        {4, {}, 0, {}},
        {4, counting(15), 144, {}},
        {4, counting(1029), 144, {}},
        {16, {'1', 0}, 0, {1}},
        {16, {'0', 0}, 0, {0}},
        {16, {1}, 0, {1}},
        {16, {2}, 144, {}},
        {16, {'1', 'x'}, 144, {}},
        {19, {0x42, 1, 2, 3, 4, 5, 6, 7, 8, 0}, 0, {0x01, 0x42}},
        {19, {0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 144, {}},
        {3, {}, 0, {}},
        {17, {1}, 144, {}},
        {18, {9}, 0, {9}},
        {18, {}, 144, {}},
        {0, {}, 143, {}},
        {14, {}, 143, {}},
        {1, {}, 144, {}},
        {20, {}, 144, {}},
        {-1, {}, 144, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.expected,
                  client_->sendCommand(c.command, 0, c.data.data(), int16_t(c.data.size())));
        const auto s = sent();
        if (c.expected != 0) {
            EXPECT_TRUE(s.empty());
            continue;
        }
        ASSERT_EQ(2u, s.size());
        // A command's parameters start with 1 where a message's start with 0, and the third byte
        // carries the command number.
        EXPECT_EQ((Bytes{1, 0, uint8_t(c.command)}), s[0]);
        // A command without data still sends a telegram, an empty one.
        EXPECT_EQ(c.telegram, s[1]);
    }
    EXPECT_EQ(129, client_->sendCommand(4, 1, nullptr, 0));
    // Above 1798 bytes the general length check answers 141; 1029 bytes, too long only for command
    // 4, gave 144.
    EXPECT_EQ(141, client_->sendCommand(4, 0, counting(1799).data(), 1799));
    EXPECT_EQ(0, client_->adminGetError()) << "refused commands store no API error";
}

TEST_F(SendTest, VersionAndErrorTexts) {
    char a[4], b[4], c[4], d[4];
    client_->readVersion(a, b, c, d);
    EXPECT_EQ("2100", std::string(a) + b + c + d);
    char text[80];
    struct Case {
        int16_t code;
        int16_t result;
        const char* text;
    };
    // An unknown code answers 154 but still fills in a text.
    for (const Case k :
         {Case{0, 0, "ERROR: NO ERROR"}, Case{142, 0, "ERROR: HARDWARE NOT RESPONDING"},
          Case{133, 0, "ERROR: NOT ENOUGH MEMORY"}, Case{203, 0, "ERROR: BAD PARAMETER"},
          Case{162, 0, "ERROR: HARDWARE STATUS CHANGE"}, Case{999, 154, "ERROR: CODE NOT FOUND"},
          Case{-1, 154, "ERROR: CODE NOT FOUND"}}) {
        EXPECT_EQ(k.result, client_->getErrorMsg(k.code, text)) << k.code;
        EXPECT_STREQ(k.text, text);
    }
}

}  // namespace
}  // namespace rp1210_test
