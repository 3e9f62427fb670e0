// Sessions the ECU opens: the receivers that take them, and the streamed reads and monitors
// that get their blocks. The ECU's session here is number 5.
#include <gtest/gtest.h>

#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "newproto_fixture.h"
#include "protocols/newproto/streamed_read.h"
#include "protocols/newproto/transport_receiver.h"

namespace datalink::tests {
namespace {

// A caller's stream callback that answers from a script (0 once it runs out) and records what
// it was told.
struct Stream {
    struct Call {
        int32_t status;
        Bytes data;
        // Tells a call without data from a call with zero bytes, which the copied data alone could
        // not.
        bool hasData;
        // What the callback returned for this call; 1 means that the block could not be taken yet
        // and will be offered again.
        int32_t answer;
    };
    std::vector<int32_t> answers;
    size_t next = 0;
    std::vector<Call> calls;

    // The set calls this through the untyped pointer stored by streamedRead, with the Stream
    // itself as self. A null data pointer is recorded as empty bytes and not read.
    static int32_t call(wnxStatus status, void* self, WNX_TAG, uint8_t, const uint8_t* data,
                        uint32_t length) {
        auto* s = static_cast<Stream*>(self);
        const int32_t answer = s->next < s->answers.size() ? s->answers[s->next++] : 0;
        s->calls.push_back(
            {status, data ? Bytes(data, data + length) : Bytes{}, data != nullptr, answer});
        return answer;
    }
    // The blocks it took (not the open's record).
    Bytes blocks() const {
        Bytes all;
        // Call 0 is the decoded open, so the blocks begin at 1. Calls answered with 1 are skipped
        // because the same block comes again: with answers 0, 1 and then 0, the bytes 7 and 8
        // arrive twice but count once.
        for (size_t i = 1; i < calls.size(); ++i)
            if (calls[i].status == 0 && calls[i].hasData && calls[i].answer != 1)
                all.insert(all.end(), calls[i].data.begin(), calls[i].data.end());
        return all;
    }
};

// Builds a data block: session, number and length, the last two in two bytes with the high byte
// first. Block 1 with 1000 bytes starts 50 02 05 00 01 03 E8. The length field has 16 bits, so
// data must stay below 65536 bytes.
Bytes block(uint16_t number, const Bytes& data, uint8_t session = 5) {
    return Bytes{0x50,
                 0x02,
                 session,
                 uint8_t(number >> 8),
                 uint8_t(number),
                 uint8_t(data.size() >> 8),
                 uint8_t(data.size())} +
           data;
}

const Bytes kAck{0x50, 0x06, 0x05};
const Bytes kEnd{0x50, 0x03, 0x05};
// The ECU opens session 5 with the head of its answer to a name read of 0x0200.
const Bytes kOpen0200{0x50, 0x01, 0x05, 0x45, 0x02, 0x00};

// Opens the set with instruction 3 and lets the test play the ECU's side: open, blocks, waits, end
// or abort. A test must run its request first, since an open finds its reader among the requests
// that are waiting. The buffer has room for the decoded head as well as the data.
class NewProtoReceive : public NewProtoTest {
  protected:
    void SetUp() override {
        NewProtoTest::SetUp();
        open(3);
        buffer.assign(mfp::kDecodedHeadBytes + kLength, 0xEE);
    }
    // A read too long for one J1939 transport message: its answer comes in a session.
    INSTR_STRUCT* streamedRead(uint32_t name = 0x0200, uint32_t length = kLength) {
        // The callback is stored as an untyped pointer together with the fixture's own stream,
        // which therefore has to stay in place while the read runs. With tries at 1 the request is
        // not sent again.
        INSTR_STRUCT* r = read(1, name, 0, length, buffer.data());
        r->descriptor.read.stream = {reinterpret_cast<void*>(&Stream::call), &stream, 0};
        r->address.tries = 1;
        return r;
    }
    // Fetched through the set on each use, since reopening the set or preparing it for another
    // device gives a different table.
    MfpT_SessionTable* table() { return set->sessions().table(); }
    MfpT_Receiver* receiverOf(uint8_t session) {
        // Gives null when no receiver holds the session, so callers must check before using the
        // result.
        for (int i = 0; i < kTransportReceivers; ++i)
            if (table()->receiver(i)->session() == session) return table()->receiver(i);
        return nullptr;
    }

    static constexpr uint32_t kLength = 2000;
    Stream stream;
    Bytes buffer;
};

TEST_F(NewProtoReceive, AStreamedReadTakesTheOpenForItsItemAndHandsOnEveryBlock) {
    struct Case {
        const char* what;
        size_t blocks;  // of 1000 bytes
        int32_t status;
    };
    // The read asks for 2000 bytes. Two blocks of 1000 fill it; one block leaves it short, which
    // shows when the ECU ends the session and not before.
    const Case cases[] = {
        {"all it asked for", 2, 0},
        {"less than it asked for", 1, wnx::kAnswerTooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set = nullptr;
        open(3);
        process.sent.clear();
        stream = {};
        INSTR_STRUCT* r = streamedRead();
        ASSERT_EQ(run({r}), 0);
        ASSERT_EQ(process.sent.size(), 1u);
        EXPECT_EQ(process.sent[0][0], 0x43);

        // The open repeats the name that was read, so it goes to this read. It is acknowledged at
        // once and handed to the callback in decoded form, 20 bytes, where the name lies low byte
        // first.
        ASSERT_TRUE(process.answer(kOpen0200));
        EXPECT_EQ(process.sent.back(), kAck);
        ASSERT_EQ(stream.calls.size(), 1u);
        EXPECT_EQ(stream.calls[0].data.size(), 20u);  // the decoded open
        EXPECT_EQ(lengths[0], 20u);
        EXPECT_EQ(buffer[0], 5);  // the session as source
        EXPECT_EQ(buffer[9], 0x00);
        EXPECT_EQ(buffer[10], 0x02);  // name 0x0200, host order

        for (size_t i = 0; i < c.blocks; ++i) {
            // Block numbers start at 1, and the acknowledge of each block is the same three bytes
            // without its number.
            ASSERT_TRUE(process.answer(block(uint16_t(i + 1), counting(1000, uint8_t(i)))));
            EXPECT_EQ(process.sent.back(), kAck);
        }
        ASSERT_TRUE(process.answer(kEnd));
        EXPECT_EQ(reqGetStatus(r), c.status);
        EXPECT_EQ(r->done, r->expected);
        EXPECT_EQ(stream.blocks().size(), c.blocks * 1000);
        // On success the last call comes without data and tells the end; on a short answer the
        // last call on record does have data.
        EXPECT_EQ(stream.calls.back().hasData, c.status != 0);  // the end is told on success
        EXPECT_FALSE(table()->isUsed(5));                       // the session is over
    }
}

// A receiver takes the session before it is known whether anyone wants the item, so the open is
// acknowledged even for the wrong name. The refusal comes with the first block, as an abort with
// code 33, which also frees the session number. The read is untouched.
TEST_F(NewProtoReceive, AnOpenOfAnotherItemIsRefusedAndItsFirstBlockAborted) {
    INSTR_STRUCT* r = streamedRead(0x0200);
    ASSERT_EQ(run({r}), 0);
    ASSERT_TRUE(process.answer({0x50, 0x01, 0x05, 0x45, 0x02, 0x01}));  // name 0x0201
    EXPECT_EQ(process.sent.back(), kAck);  // taken by a receiver all the same
    EXPECT_TRUE(stream.calls.empty());
    ASSERT_TRUE(process.answer(block(1, {1, 2})));
    EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x05, 33, 0x05}));
    EXPECT_EQ(reqGetStatus(r), wnx::kPending);  // still waits for its own answer
    EXPECT_FALSE(table()->isUsed(5));
}

TEST_F(NewProtoReceive, AnOpenForASessionNumberInUseIsTakenByNoReceiver) {
    ASSERT_EQ(run({streamedRead()}), 0);
    // Occupies number 5 by hand, so the open below finds it taken; it gets no reply at all, not
    // even an abort.
    ASSERT_TRUE(table()->take(5));
    const size_t sent = process.sent.size();
    EXPECT_FALSE(process.answer(kOpen0200));
    EXPECT_EQ(process.sent.size(), sent);
    EXPECT_TRUE(stream.calls.empty());
}

// After block 1 the receiver expects block 2. Each of the first three wrong blocks gets a refusal
// that names the expected number (00 02), and the read goes on. The fourth brings an abort with
// code 0x20 and ends the read. The data of block 3 never reach the callback.
TEST_F(NewProtoReceive, BlocksOutOfSequenceAreRefusedAndTheFourthInARowEndsTheSession) {
    INSTR_STRUCT* r = streamedRead();
    ASSERT_EQ(run({r}), 0);
    ASSERT_TRUE(process.answer(kOpen0200));
    ASSERT_TRUE(process.answer(block(1, {1})));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(process.answer(block(3, {3})));
        EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x07, 0x1E, 0x05, 0x00, 0x02}));
    }
    EXPECT_EQ(reqGetStatus(r), wnx::kPending);
    ASSERT_TRUE(process.answer(block(3, {3})));
    EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x05, 0x20, 0x05}));
    EXPECT_EQ(reqGetStatus(r), wnx::kTransportSequence);
    EXPECT_EQ(stream.calls.back().status, wnx::kTransportSequence);
    EXPECT_EQ(stream.blocks(), (Bytes{1}));
}

TEST_F(NewProtoReceive, ABlockTheCallerCannotTakeYetIsHeldWhileTheECUWaits) {
    stream.answers = {0, 1};  // the open goes on, the first block must wait
    INSTR_STRUCT* r = streamedRead();
    ASSERT_EQ(run({r}), 0);
    ASSERT_TRUE(process.answer(kOpen0200));
    MfpT_Receiver* receiver = receiverOf(5);
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->transportTimeout(), 3000u);

    // The callback answers 1, so the receiver keeps the block itself and tells the ECU to wait
    // instead of acknowledging. The state is 1 while it holds a block and 2 once the block is
    // taken and the next may come.
    ASSERT_TRUE(process.answer(block(1, {7, 8})));
    EXPECT_EQ(process.sent.back(), (Bytes{0x50, 0x08, 0x00, 0x07, 0x05}));  // 3000 / 500 + 1
    EXPECT_EQ(receiver->state(), 1);
    EXPECT_FALSE(process.answer(block(2, {9})));  // nothing is taken while it holds one
    runFor(2999);
    EXPECT_EQ(stream.calls.size(), 2u);
    runFor(1);  // offered again after 3000 ms: taken now
    // The three calls are the open, the block that had to wait and the same block again. The
    // acknowledge goes out now, because the caller has just taken the data.
    EXPECT_EQ(stream.calls.size(), 3u);
    EXPECT_EQ(stream.blocks(), (Bytes{7, 8}));
    EXPECT_EQ(process.sent.back(), kAck);
    EXPECT_EQ(receiver->state(), 2);
    EXPECT_EQ(reqGetStatus(r), wnx::kPending);
}

TEST_F(NewProtoReceive, AWaitFromTheECUStretchesTheReceiversTimerByItsCountInSeconds) {
    ASSERT_EQ(run({streamedRead()}), 0);
    ASSERT_TRUE(process.answer(kOpen0200));
    ASSERT_TRUE(process.answer({0x50, 0x08, 0x00, 0x07, 0x05}));
    const size_t sent = process.sent.size();
    // The wait comes right after the open, with all of the 3000 ms left, and its count of 7 adds
    // 7000. Nothing may go out up to 9999 ms; the acknowledge is repeated at 10000 ms.
    runFor(3000 + 7000 - 1);
    EXPECT_EQ(process.sent.size(), sent);
    runFor(1);  // no block came: the acknowledge goes again
    ASSERT_EQ(process.sent.size(), sent + 1);
    EXPECT_EQ(process.sent.back(), kAck);
}

TEST_F(NewProtoReceive, TheSenderAbortingEndsTheReadWithItsCode) {
    INSTR_STRUCT* r = streamedRead();
    ASSERT_EQ(run({r}), 0);
    ASSERT_TRUE(process.answer(kOpen0200));
    ASSERT_TRUE(process.answer({0x50, 0x04, 0x10, 0x05}));  // code 16
    // The ECU's code 16 becomes a status by adding 24, as the codes of a NAK do.
    EXPECT_EQ(reqGetStatus(r), 40);
    EXPECT_FALSE(table()->isUsed(5));
}

TEST_F(NewProtoReceive, ASetPreparedForAnotherDeviceListensInThatDevicesTable) {
    INSTR_STRUCT* r = streamedRead();
    ASSERT_EQ(run({r}), 0);
    // A second device with its own process and session table. These are locals while the set
    // belongs to the fixture, so the set has to be released before the function ends, or it would
    // outlive the device it listens on.
    ScriptedProcess otherProcess;
    GenericDevice otherGeneric(500, kJ1939Sizes.frame, kJ1939Sizes.packet, kJ1939Sizes.transport, 1,
                               3, 1);
    otherGeneric.setProcess(&otherProcess, 3);
    DeviceProcesses otherProcesses;
    otherProcesses.genericDevice = &otherGeneric;
    Device other;
    other.processes = &otherProcesses;
    other.password = device.password;
    // Preparing for another device moves the receivers: the same open is now ignored by the first
    // process and taken by the second.
    ASSERT_EQ(set->prepare(&other), 0);
    ASSERT_EQ(set->start(&other), 0);
    EXPECT_FALSE(process.answer(kOpen0200));  // the first device's table is gone
    ASSERT_TRUE(otherProcess.answer(kOpen0200));
    EXPECT_EQ(stream.calls.size(), 1u);
    set.reset();  // before the other device goes
}

TEST_F(NewProtoReceive, AStreamedMonitorTakesAMatchingOpenAndChecksWhatCame) {
    struct Case {
        uint32_t minLength, maxLength;
        int32_t status;
    };
    // Three bytes arrive in every case. They lie within 1 to 10, but below a minimum of 4 and
    // above a maximum of 2; both misses end with the same status.
    const Case cases[] = {{1, 10, 0}, {4, 10, wnx::kAnswerTooShort}, {1, 2, wnx::kAnswerTooShort}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minLength * 100 + c.maxLength);
        set = nullptr;
        open(3);
        process.sent.clear();
        stream = {};
        INSTR_STRUCT* m = make(kRequestMonitor);
        m->descriptor.monitor =
            WNX_MON_PARAMS{c.minLength, c.maxLength, {1, 1, 0xFFFF, 0}, {1, 1, 0x0300, 0}, {}};
        m->descriptor.monitor.stream = {reinterpret_cast<void*>(&Stream::call), &stream, 0};
        m->buffer = buffer.data();
        m->length = &lengths.emplace_back(0);
        m->address.tries = 1;
        ASSERT_EQ(run({m}), 0);
        // A monitor listens and sends nothing by itself, unlike a read.
        EXPECT_TRUE(process.sent.empty());

        ASSERT_TRUE(process.answer({0x50, 0x01, 0x05, 0x45, 0x03, 0x01}));  // not its name
        EXPECT_TRUE(stream.calls.empty());
        // This open uses number 6 because the unwanted one above came with number 5, and a number
        // in use would be refused.
        ASSERT_TRUE(process.answer({0x50, 0x01, 0x06, 0x45, 0x03, 0x00}));
        EXPECT_EQ(stream.calls.size(), 1u);
        EXPECT_EQ(lengths.back(), 20u);
        ASSERT_TRUE(process.answer(block(1, {1, 2, 3}, 6)));
        ASSERT_TRUE(process.answer({0x50, 0x03, 0x06}));
        EXPECT_EQ(reqGetStatus(m), c.status);
        // The blocks reach the callback whatever the final status, since the length is judged at
        // the end of the session.
        EXPECT_EQ(stream.blocks(), (Bytes{1, 2, 3}));
    }
}

}  // namespace
}  // namespace datalink::tests
