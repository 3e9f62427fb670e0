// The network library stand-in as the driver loads it: client identifiers and their limit,
// reads and sends that complete on the library's own thread, and what bad calls answer.
#include "sorv32/sorv32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sorv32/control.h"
#include "testsupport/outside_library.h"

namespace {

// Checks the network library through entry points bound by name, with one bound and freshly reset
// library for each test. Completions arrive on the library's own thread, where onComplete appends
// them to a global list, since a plain function pointer carries no context. Tests collect them
// with takeCompleted, which first waits until the library has settled, so the checks need no
// sleeps.
struct SorvLibrary : testsupport::OutsideLibrary {
    SorvLibrary() : OutsideLibrary("Sorv32.dll") {
        bind(connect, "SORV_ClientConnect");
        bind(disconnect, "SORV_ClientDisconnect");
        bind(sendMessage, "SORV_SendMessage");
        bind(readMessage, "SORV_ReadMessage");
        bind(reset, "sorvReset");
        bind(setConnectAnswer, "sorvSetConnectAnswer");
        bind(inject, "sorvInject");
        bind(settle, "sorvSettle");
        bind(readsPending, "sorvReadsPending");
        bind(sentCount, "sorvSentCount");
        bind(holdSends, "sorvHoldSends");
        reset();
    }
    ~SorvLibrary() {
        // The reset does not remove completions already queued, so they are waited for first; a
        // late one could otherwise land in the next test's list.
        settle();
        reset();
    }
    // Taking the types from the headers makes a changed signature show up when the tests are
    // compiled.
    decltype(&SORV_ClientConnect) connect;
    decltype(&SORV_ClientDisconnect) disconnect;
    decltype(&SORV_SendMessage) sendMessage;
    decltype(&SORV_ReadMessage) readMessage;
    decltype(&sorvReset) reset;
    decltype(&sorvSetConnectAnswer) setConnectAnswer;
    decltype(&sorvInject) inject;
    decltype(&sorvSettle) settle;
    decltype(&sorvReadsPending) readsPending;
    decltype(&sorvSentCount) sentCount;
    decltype(&sorvHoldSends) holdSends;
};

// The completions the library's thread made: (byte count, buffer, thread).
struct Completed {
    int32_t count;
    uint8_t* buffer;
    std::thread::id thread;
};
// Guards the list below, which the library's thread fills while the tests read it from theirs.
std::mutex completedMutex;
std::vector<Completed> completed;

void onComplete(int32_t count, uint8_t* buffer) {
    std::lock_guard lock(completedMutex);
    completed.push_back({count, buffer, std::this_thread::get_id()});
}

class Sorv32 : public ::testing::Test {
  protected:
    void SetUp() override {
        std::lock_guard lock(completedMutex);
        completed.clear();
    }
    std::vector<Completed> takeCompleted() {
        // Settled before the lock is taken: onComplete needs the same mutex, so waiting with it
        // held would deadlock.
        sorv.settle();
        std::lock_guard lock(completedMutex);
        // Leaves the list empty, so each call returns just the completions made since the one
        // before.
        return std::exchange(completed, {});
    }

    SorvLibrary sorv;
};

TEST_F(Sorv32, ConnectsGetTheLowestFreeIdentifierUpTo127) {
    for (int16_t id = 1; id <= 127; ++id) ASSERT_EQ(sorv.connect(1, 0, 256, 256, 0), id);
    EXPECT_EQ(sorv.connect(1, 0, 256, 256, 0), -1);
    // Frees an identifier in the middle of a full range, so the next connect must find the gap at
    // 40 rather than continue from the end.
    ASSERT_EQ(sorv.disconnect(40), 0);
    EXPECT_EQ(sorv.disconnect(40), -1);
    EXPECT_EQ(sorv.connect(1, 0, 256, 256, 0), 40);

    sorv.reset();
    // The refused connect must not take an identifier, which is why the connect after clearing the
    // answer gets 1.
    sorv.setConnectAnswer(-5);
    EXPECT_EQ(sorv.connect(1, 0, 256, 256, 0), -5);
    sorv.setConnectAnswer(0);
    EXPECT_EQ(sorv.connect(1, 0, 256, 256, 0), 1);
}

TEST_F(Sorv32, BadCallsAnswerNegativeAndArmNothing) {
    const int16_t client = sorv.connect(1, 0, 256, 256, 0);
    uint8_t buffer[8] = {};
    struct Case {
        const char* what;
        int16_t client;
        uint8_t* buffer;
        int16_t size;
    } const cases[] = {
        {"unknown client", 99, buffer, 8},
        {"no buffer", client, nullptr, 8},
        {"empty buffer", client, buffer, 0},
        {"negative size", client, buffer, -1},
    };
    // Each case breaks one condition and keeps the others valid, so a failure points at the check
    // concerned. Identifier 99 is unknown because the reset library has just given out its first
    // client, 1.
    for (const Case& c : cases) {
        EXPECT_EQ(sorv.readMessage(c.client, c.buffer, c.size, 0, 0, onComplete), -1) << c.what;
        EXPECT_EQ(sorv.sendMessage(c.client, c.buffer, c.size, 0, 0, onComplete), -1) << c.what;
    }
    EXPECT_EQ(sorv.readsPending(), 0);
    EXPECT_EQ(sorv.sentCount(), 0);
    // A message for a read armed with a negative room must not be copied anywhere.
    const uint8_t message[4] = {128, 1, 2, 3};
    // The client itself is connected, so the message is accepted and queued; a read wrongly armed
    // by one of the cases would take it and show up as a completion.
    sorv.inject(client, message, 4);
    EXPECT_TRUE(takeCompleted().empty());
}

TEST_F(Sorv32, EachArmedReadTakesOneMessageOnTheLibrarysThread) {
    const int16_t client = sorv.connect(1, 0, 256, 256, 0);
    uint8_t buffer[3] = {};
    const uint8_t first[5] = {128, 1, 2, 3, 0x7A};
    const uint8_t second[2] = {129, 0x7F};
    // Both messages arrive before any read is armed, so they must wait in order. The first read
    // has room for 3 of the 5 bytes, and the remaining 3 and 0x7A are dropped rather than given to
    // the next read.
    sorv.inject(client, first, 5);
    sorv.inject(client, second, 2);
    ASSERT_EQ(sorv.readMessage(client, buffer, 3, 0, 0, onComplete), 0);
    std::vector<Completed> done = takeCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].count, 3);  // cut to the room of the read
    EXPECT_EQ(done[0].buffer, buffer);
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    EXPECT_EQ(buffer[0], 128);
    EXPECT_EQ(buffer[2], 2);

    // The second message waits for the next read; a disconnect completes a read with nothing.
    ASSERT_EQ(sorv.readMessage(client, buffer, 3, 0, 0, onComplete), 0);
    // Two reads compete for the one message left: the first completes with its 2 bytes and the
    // second stays pending until the disconnect.
    ASSERT_EQ(sorv.readMessage(client, buffer, 3, 0, 0, onComplete), 0);
    done = takeCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].count, 2);
    EXPECT_EQ(sorv.readsPending(), 1);
    ASSERT_EQ(sorv.disconnect(client), 0);
    done = takeCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].count, 0);
    EXPECT_EQ(sorv.readsPending(), 0);
}

TEST_F(Sorv32, HeldSendsCompleteWhenReleased) {
    const int16_t client = sorv.connect(1, 0, 256, 256, 0);
    uint8_t message[3] = {128, 1, 0x7F};
    sorv.holdSends(1);
    ASSERT_EQ(sorv.sendMessage(client, message, 3, 0, 0, onComplete), 0);
    // The hold delays the completion, not the record of the message.
    EXPECT_EQ(sorv.sentCount(), 1);
    // Settling returns although a send is held, so this shows that nothing completed and does not
    // block.
    EXPECT_TRUE(takeCompleted().empty());
    sorv.holdSends(0);
    const std::vector<Completed> done = takeCompleted();
    ASSERT_EQ(done.size(), 1u);
    // The sender gets its own buffer back, not the library's copy.
    EXPECT_EQ(done[0].buffer, message);
    EXPECT_EQ(done[0].count, 3);
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
}

}  // namespace
