// Message assembly from communication trace items, and reading the queue through the client:
// messages, error blocks and the administration error they leave.
#include <chrono>
#include <deque>
#include <thread>

#include "error_table.h"
#include "message_assembler.h"
#include "reader_thread.h"
#include "rp1210_fixture.h"

namespace rp1210_test {
namespace {

using kestrum::MessageBlock;

// Assembles from a list of items (each with its status), without a thread or a library.
class Assembler : public ::testing::Test {
  protected:
    void SetUp() override {
        core_.traces.korb.setPath(folder_.c_str(), true, nullptr, false);
        core_.traces.debug.setPath(folder_.c_str(), true, nullptr, false);
        core_.traces.korb.setLevel(0xFFFF);
        core_.connected = true;
        core_.run = true;
    }
    // The arguments run item, status, result, while TraceAnswer is filled as result, status, item.
    void add(Bytes item, int32_t ctStatus = 0, int16_t result = 0) {
        items_.push_back({result, ctStatus, std::move(item)});
    }
    int16_t assemble() {
        // The callback plays the part of KavoComTrcGetItem, so the assembler gets its scripted
        // items on the test's own thread.
        return kestrum::assembleMessage(
            block_, core_, [this](int32_t* ct, uint8_t** item, uint16_t* length) {
                if (items_.empty()) {
                    // Stays false until a test sets it again.
                    core_.run = false;  // a test never waits for items that do not come
                    *ct = 4;
                    *item = nullptr;
                    return int16_t(0);
                }
                // The assembler receives a pointer into current_, so the item must be moved out of
                // the queue before it is popped. The pointer holds until the next item is fetched.
                current_ = std::move(items_.front());
                items_.pop_front();
                *ct = current_.ctStatus;
                *item = current_.item.empty() ? nullptr : current_.item.data();
                *length = uint16_t(current_.item.size());
                return current_.result;
            });
    }
    // Just the first block_.length bytes belong to the message, beginning with the four of the
    // time stamp.
    Bytes message() const {
        return Bytes(block_.data.begin(), block_.data.begin() + block_.length);
    }

    testsupport::TempFolder temp_{"kestrum-assembly"};
    const fs::path folder_ = temp_.path();
    kestrum::ClientCore core_;
    MessageBlock block_;
    std::deque<fake_kavolib::TraceAnswer> items_;
    fake_kavolib::TraceAnswer current_;
};

TEST_F(Assembler, PartsMakeOneMessageWithTheFirstTimeStampBigEndian) {
    // A received message in parts: 213 opens it, 214 continues and 215 closes it. traceItem stores
    // the stamp low byte first, and the message carries it high byte first. The stamps of the
    // later parts are dropped, which leaves 4 + 8 + 8 + 3 = 23 bytes.
    add(traceItem(213, 0x11223344, counting(8)));
    add(traceItem(214, 0x55555555, counting(8, 8)));
    add(traceItem(216, 0, {}));  // hardware status: skipped without disturbing
    add(traceItem(215, 0x66666666, counting(3, 16)));
    ASSERT_EQ(0, assemble());
    Bytes expected{0x11, 0x22, 0x33, 0x44};
    const Bytes data = counting(19);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, message());
    EXPECT_FALSE(block_.isError());
}

TEST_F(Assembler, WholeMessagesSentAndReceivedAfterSkippedItems) {
    // Event 33 is skipped here because no message is open; inside one it is an error, as a case of
    // UnusableItemsMakeAnErrorBlock shows.
    for (uint8_t skipped : {0, 2, 241, 216, 33}) add(traceItem(skipped, 0, {}));
    add(traceItem(208, 1, {0xAA}));
    add(traceItem(212, 2, {0xBB, 0xCC}));
    ASSERT_EQ(0, assemble());
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0xAA}), message());
    // The same block is used again, so this also shows that nothing of the first message remains
    // in it.
    ASSERT_EQ(0, assemble());
    EXPECT_EQ((Bytes{0, 0, 0, 2, 0xBB, 0xCC}), message());
    EXPECT_NE(std::string::npos,
              readFile(win::toNativePath(core_.traces.korb.tracePath())).find("----E_OVERRUN----"));
}

// The API answers an ended trace with status 2 and its trace error 53 together.
TEST_F(Assembler, NothingToReadOrTraceEndedGivesAnEmptyBlock) {
    add({}, 4);
    EXPECT_EQ(0, assemble());
    EXPECT_EQ(0, block_.length);
    // 209 opens a sent message that never gets its last part.
    add(traceItem(209, 1, {1}));
    add({}, 2, 53);  // the trace ended in the middle of a message: it is dropped
    EXPECT_EQ(0, assemble());
    EXPECT_EQ(0, block_.length);
    EXPECT_FALSE(block_.isError());
    EXPECT_EQ(0, core_.adminError.take());
    add(traceItem(212, 3, {7}));  // activated again: the reading goes on
    EXPECT_EQ(0, assemble());
    EXPECT_EQ((Bytes{0, 0, 0, 3, 7}), message());
}

// Items that end the reading: the error block and the stored API error.
TEST_F(Assembler, UnusableItemsMakeAnErrorBlock) {
    struct Case {
        const char* what;
        std::vector<fake_kavolib::TraceAnswer> items;
        // The status decides which error is stored: result 61 with status 0 is translated to 201,
        // but with status 3 it becomes the trace error 53.
        uint16_t hostError;
    };
    // An item has six header bytes and at most 255 of data, hence the limit of 261. The oversized
    // one is 262 bytes of value 208, written with parentheses because braces would make a list of
    // two elements.
    const Case cases[] = {
        {"further part while idle", {{0, 0, traceItem(210, 0, {1})}}, 53},
        {"received part after a sent first part",
         {{0, 0, traceItem(209, 0, {1})}, {0, 0, traceItem(214, 0, {1})}},
         53},
        {"unlisted event inside a message",
         {{0, 0, traceItem(213, 0, {1})}, {0, 0, traceItem(33, 0, {})}},
         53},
        {"debug text inside a message",
         {{0, 0, traceItem(213, 0, {1})}, {0, 0, traceItem(240, 0, {'x'})}},
         53},
        {"item longer than 261 bytes", {{0, 0, Bytes(262, 208)}}, 53},
        {"length byte beyond the item", {{0, 0, Bytes{212, 0, 0, 0, 0, 9, 1}}}, 53},
        {"debug text shorter than its length byte", {{0, 0, Bytes{240, 0, 0, 0, 0, 200, 'x'}}}, 53},
        {"trace error status", {{53, 1, {}}}, 53},
        {"unknown status with a failed call", {{61, 3, {}}}, 53},
        {"the call failed", {{61, 0, {}}}, 201},
        {"message longer than 1798 bytes",
         [] {
             // One first part and seven further ones of 250 bytes make 2000. Seven parts still fit
             // into 1798, and the eighth goes beyond it.
             std::vector<fake_kavolib::TraceAnswer> v{{0, 0, traceItem(213, 0, counting(250))}};
             for (int i = 0; i < 7; ++i) v.push_back({0, 0, traceItem(214, 0, counting(250))});
             return v;
         }(),
         53},
    };
    // Without this level the debug text whose length byte is too large would not be examined.
    core_.traces.debug.setLevel(0x10);  // debug texts are read, not only skipped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        items_.assign(c.items.begin(), c.items.end());
        // An earlier case may have emptied the queue, which clears run.
        core_.run = true;
        EXPECT_EQ(140, assemble());
        EXPECT_TRUE(block_.isError());
        EXPECT_EQ(140, block_.code);
        // take also resets the stored error, so no case can pass on the number left by the one
        // before.
        EXPECT_EQ(c.hostError, core_.adminError.take());
    }
    EXPECT_NE(
        std::string::npos,
        readFile(win::toNativePath(core_.traces.korb.tracePath())).find("---- Falscher state----"));
}

TEST_F(Assembler, DebugTextsGoToTheirOwnTrace) {
    core_.traces.debug.setLevel(0x10);
    add(traceItem(240, 7, {'h', 'e', 'l', 'l', 'o'}));
    // A debug text completes no message, so a whole message has to follow for assemble to return
    // 0.
    add(traceItem(208, 1, {1}));
    ASSERT_EQ(0, assemble());
    EXPECT_NE(std::string::npos,
              readFile(win::toNativePath(core_.traces.debug.tracePath())).find("hello\n"));
}

TEST(HostErrorNumber, MapsTheApiNumbering) {
    struct Case {
        int16_t api;
        uint16_t host;
    };
    // The pairs sit on the edges of the ranges: negative gives 2, up to 59 stays as it is, 60 to
    // 99 gains 140, and from 100 on the result is 10.
    for (const Case c : {Case{-5, 2}, Case{0, 0}, Case{59, 59}, Case{60, 200}, Case{61, 201},
                         Case{99, 239}, Case{100, 10}, Case{30000, 10}})
        EXPECT_EQ(c.host, kestrum::hostErrorNumber(c.api)) << c.api;
}

class ReadTest : public ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // From here the reader thread is running and takes pushed items at once, while the test
        // goes on.
        ASSERT_EQ(0, connect());
    }
    // Reads with a 1798-byte buffer.
    int16_t read(Bytes* out = nullptr, int16_t size = 1798) {
        Bytes buffer(1798);
        // The client is told size, but the buffer keeps its full 1798 bytes, so a small size can
        // be tried without a small buffer. On a negative result out is left unchanged.
        const int16_t n =
            client_->readMessage(0, reinterpret_cast<uint8_t*>(buffer.data()), size, 1);
        if (out && n > 0) *out = Bytes(buffer.begin(), buffer.begin() + n);
        return n;
    }
};

TEST_F(ReadTest, QueuedMessagesInOrder) {
    pushItem(traceItem(212, 0x01020304, {0xEE, 0x00}));
    pushItem(traceItem(209, 5, counting(200)));
    pushItem(traceItem(211, 6, counting(100)));
    Bytes first, second;
    EXPECT_EQ(6, read(&first));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 0xEE, 0x00}), first);
    // Four bytes of stamp, then 200 and 100 bytes of data. Index 204 is where the second part
    // begins, and its counting starts again at 0.
    EXPECT_EQ(304, read(&second)) << "sent messages are read like received ones";
    EXPECT_EQ((Bytes{0, 0, 0, 5, 0, 1}), Bytes(second.begin(), second.begin() + 6));
    EXPECT_EQ(0, second[204]) << "the last part follows the first";
}

TEST_F(ReadTest, RefusedReads) {
    pushItem(traceItem(212, 0, counting(8)));
    EXPECT_EQ(-203, client_->readMessage(0, nullptr, 100, 0)) << "no non-blocking reads";
    EXPECT_EQ(-129, client_->readMessage(1, nullptr, 100, 1));
    // Eight data bytes and the stamp need 12, so 11 is one too few. The message is gone
    // afterwards, which is why another is pushed for the exact fit below.
    EXPECT_EQ(-141, read(nullptr, 11)) << "the message is lost";
    pushItem(traceItem(212, 0, counting(8)));
    EXPECT_EQ(12, read(nullptr, 12));
    ASSERT_EQ(0, client_->disconnect(0));
    EXPECT_EQ(-148, read());
}

TEST_F(ReadTest, AnErrorBlockEndsTheReaderOnce) {
    // A further part with no message open makes the assembler return an error block.
    pushItem(traceItem(210, 0, {1}));
    EXPECT_EQ(-140, read());
    EXPECT_EQ(53, client_->adminGetError());
    EXPECT_EQ(0, client_->adminGetError());
    // The block is queued just before the thread ends.
    for (int i = 0; i < 2000 && client_->readerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(client_->readerRunning());
    EXPECT_TRUE(client_->connected()) << "the client stays connected";
    client_->adminResetError();
}

TEST_F(ReadTest, AnEndedTraceDoesNotEndTheReader) {
    pushItem({}, 2, 53);
    pushItem({}, 2, 53);
    pushItem(traceItem(212, 1, {0xAB}));
    Bytes got;
    // The first read already returns the message: the empty blocks from the two ended-trace
    // answers do not reach the host.
    EXPECT_EQ(5, read(&got));
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0xAB}), got);
    EXPECT_TRUE(client_->readerRunning());
    EXPECT_EQ(0, client_->adminGetError());
}

TEST_F(ReadTest, AReconnectStartsAFreshReader) {
    // The error block ends the first reader, so the later read can succeed only if connect has
    // started another.
    pushItem(traceItem(210, 0, {1}));
    EXPECT_EQ(-140, read());
    ASSERT_EQ(0, connect()) << "a connected client is disconnected first";
    EXPECT_TRUE(client_->readerRunning());
    // Pushed after the reconnect, so that the new reader is the one to take it.
    pushItem(traceItem(208, 0, {1}));
    EXPECT_EQ(5, read());
}

}  // namespace
}  // namespace rp1210_test
