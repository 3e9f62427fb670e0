// The new protocol's messages: what each read, write and command sends, and how the answers
// (data, ACK, NAK, wait) end or stretch a request.
#include <gtest/gtest.h>

#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "newproto_fixture.h"
#include "protocols/newproto/nmfp_request.h"

namespace datalink::tests {
namespace {

// Drives one request set at a time against a scripted device process: a test makes reads, writes
// or commands, run starts them, process.sent shows the exact bytes that went out, and
// process.answer feeds bytes back as if the ECU had sent them. reqGetStatus then tells how the
// request ended, while runFor moves the clock for the time-out cases. An answer has to repeat the
// head of the request it belongs to, so the tests pair good answers with near misses. SetUp opens
// the set with instruction 3, and loops over cases open a fresh one each round.
class NewProtoMessages : public NewProtoTest {
  protected:
    void SetUp() override {
        NewProtoTest::SetUp();
        open(3);
    }
};

// The wanted length goes out in four bytes, high byte first: 300 is 00 00 01 2C. The answer comes
// in the long form 0x45, which repeats the name and carries a four-byte length of its own.
TEST_F(NewProtoMessages, ANameReadOf300BytesTakesItsLongAnswer) {
    Bytes buffer(300);
    INSTR_STRUCT* r = read(1, 0x1234, 0, 300, buffer.data());
    ASSERT_EQ(run({r}), 0);
    ASSERT_EQ(process.sent.size(), 1u);
    EXPECT_EQ(process.sent[0], (Bytes{0x43, 0x12, 0x34, 0x00, 0x00, 0x01, 0x2C}));
    // The list has a cursor, so first() must come before current().
    set->reads().first();
    EXPECT_EQ(set->reads().current()->expectsLongAnswer(), 1);  // more than a frame

    // Neither of these may end the request: the first names item 0x1235, the second announces 300
    // bytes but brings 299. The read must still be open afterwards for the right answer to fill
    // the buffer.
    EXPECT_FALSE(process.answer(Bytes{0x45, 0x12, 0x35, 0, 0, 1, 0x2C} + counting(300)));
    EXPECT_FALSE(process.answer(Bytes{0x45, 0x12, 0x34, 0, 0, 1, 0x2C} + counting(299)));
    // A length past the answer, so long that head and data would wrap to a few bytes.
    EXPECT_FALSE(process.answer(Bytes{0x45, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF} + counting(300)));
    ASSERT_TRUE(process.answer(Bytes{0x45, 0x12, 0x34, 0, 0, 1, 0x2C} + counting(300)));
    EXPECT_EQ(reqGetStatus(r), 0);
    EXPECT_EQ(buffer, counting(300));
    EXPECT_EQ(lengths[0], 300u);
}

// The form of a message follows from its numbers. The short form has a two-byte offset and a
// one-byte length, so offset 0x10000 or a length of 256 forces the long form with four bytes for
// each. An address takes four bytes in both forms. The 4-byte value and the variable-length read
// send just their code and name.
TEST_F(NewProtoMessages, WhatEachReadAndWriteSends) {
    struct Case {
        const char* what;
        bool isWrite;
        uint32_t type, name, offset, length;
        Bytes message;
    };
    const Case cases[] = {
        {"name at an offset, short", true, 3, 0x0010, 0x20, 10,
         Bytes{0x47, 0x00, 0x10, 0x00, 0x20, 0x0A} + counting(10)},
        {"name at offset 0x10000, long",
         false,
         0,
         0x1234,
         0x10000,
         10,
         {0x48, 0x12, 0x34, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}},
        {"4-byte value", false, 2, 0x0777, 0, 4, {0x41, 0x07, 0x77}},
        {"variable length", false, 5, 0x0555, 0, 100, {0x4E, 0x05, 0x55}},
        {"address, short", false, 4, 0, 0x00C0FFEE, 16, {0x4A, 0x00, 0xC0, 0xFF, 0xEE, 0x10}},
        {"address, long", true, 4, 0, 0x00C0FFEE, 256,
         Bytes{0x4D, 0x00, 0xC0, 0xFF, 0xEE, 0x00, 0x00, 0x01, 0x00} + counting(256)},
        {"name, short write", true, 1, 0x0102, 0, 3, Bytes{0x44, 0x01, 0x02, 0x03} + counting(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropping the old set before opening the next keeps one case's requests out of the
        // following one; sent is cleared after the open so that the count below covers this case
        // alone.
        set = nullptr;
        open(3);
        process.sent.clear();
        Bytes buffer(c.length);
        INSTR_STRUCT* r = c.isWrite ? write(c.type, c.name, c.offset, counting(c.length))
                                    : read(c.type, c.name, c.offset, c.length, buffer.data());
        ASSERT_EQ(run({r}), 0);
        ASSERT_EQ(process.sent.size(), 1u);
        EXPECT_EQ(process.sent[0], c.message);
    }
}

// A NAK carries a code that becomes a status by adding 24: code 4 gives 28 and code 33 gives 57.
// Code 40 lies above the table and ends as plain 24.
TEST_F(NewProtoMessages, AnAckNakOrValueAnswerEndsTheRequestWithItsStatus) {
    struct Case {
        Bytes answer;
        int32_t status;
    };
    // The part of the write that answers repeat is its code, name and offset, without the length
    // and data that followed in the message.
    const Bytes echo{0x47, 0x00, 0x10, 0x00, 0x20};
    const Case cases[] = {
        {Bytes{0x0C} + echo, 0},
        {Bytes{0x0D, 40} + echo, 24},  // above the table
        {Bytes{0x0D, 4} + echo, 28},
        {Bytes{0x0D, 33} + echo, 57},
    };
    for (const Case& c : cases) {
        set = nullptr;
        open(3);
        INSTR_STRUCT* r = write(3, 0x0010, 0x20, counting(10));
        ASSERT_EQ(run({r}), 0);
        // Offset 0x21 instead of 0x20 is enough to make this ACK belong to no request, so the
        // write stays pending for the answer on the next line.
        EXPECT_FALSE(process.answer(Bytes{0x0C, 0x47, 0x00, 0x10, 0x00, 0x21}));  // other head
        EXPECT_TRUE(process.answer(c.answer));
        EXPECT_EQ(reqGetStatus(r), c.status);
    }
}

TEST_F(NewProtoMessages, AWaitAnswerStretchesTheTimerByItsSecondsAndWhatWasLeft) {
    Bytes buffer(4);
    INSTR_STRUCT* r = read(1, 0x0020, 0, 4, buffer.data());
    ASSERT_EQ(run({r}), 0);
    runFor(400);  // 1000 + 55 ms to go: 655 left
    ASSERT_TRUE(process.answer({0x0E, 0x00, 0x05, 0x43, 0x00, 0x20}));
    EXPECT_EQ(reqGetStatus(r), wnx::kPending);
    // The new time is 5000 + 655 = 5655 ms. The checks stand at 5653 ms, still pending, and at
    // 5657 ms, ended without an answer.
    runFor(5000 + 655 - 2);
    EXPECT_EQ(reqGetStatus(r), wnx::kPending);
    runFor(4);
    EXPECT_EQ(reqGetStatus(r), wnx::kNoResponse);
}

TEST_F(NewProtoMessages, CommandsSendTheirCodeAndParameters) {
    struct Case {
        int32_t number;
        Bytes data;
        Bytes message;
    };
    // The values lie in the caller's data low byte first, so 34 12 is 0x1234; the message carries
    // them high byte first, as 12 34. The jump target of command 21 is likewise copied in host
    // order and turned round when sent.
    const uint8_t v1[2] = {0x34, 0x12}, v2[2] = {0x78, 0x56};
    Bytes list{252, 2};
    list.insert(list.end(), v1, v1 + 2);
    list.insert(list.end(), v2, v2 + 2);
    const uint32_t jump = 0x01020304;
    Bytes jumpData(4);
    std::memcpy(jumpData.data(), &jump, 4);
    const Case cases[] = {
        {11, {}, {0x0F}},
        {10, {}, {0x0B}},
        {0, {}, {0x01}},
        {3, {0x01, 0x02}, {0x04, 0x01, 0x02}},
        {21, jumpData, {0x19, 0x01, 0x02, 0x03, 0x04}},
        {22, list, {0x1A, 252, 2, 0x12, 0x34, 0x56, 0x78}},
        {22, {254}, {0x1A, 254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        set = nullptr;
        open(3);
        process.sent.clear();
        INSTR_STRUCT* r = command(c.number, c.data);
        ASSERT_EQ(run({r}), 0);
        ASSERT_EQ(process.sent.size(), 1u);
        EXPECT_EQ(process.sent[0], c.message);
        // The ACK repeats as many bytes of the command as headSize gives for its code, so the
        // parameters behind the head are not echoed.
        EXPECT_TRUE(
            process.answer(Bytes{0x0C} + Bytes(c.message.begin(),
                                               c.message.begin() + mfp::headSize(c.message[0]))));
        EXPECT_EQ(reqGetStatus(r), 0);
    }
}

// Two reads of one item share a single message though their buffers differ in size. The answer has
// six bytes: the 4-byte buffer gets the first four and the too-small status, the 16-byte one gets
// them all. Both lengths report 6, which tells the caller how large a buffer is needed.
TEST_F(NewProtoMessages, AVariableLengthReadReportsItsLengthAndABufferTooSmall) {
    Bytes small(4), big(16);
    INSTR_STRUCT* a = read(5, 0x0555, 0, 4, small.data());
    INSTR_STRUCT* b = read(5, 0x0555, 0, 16, big.data());
    ASSERT_EQ(run({a, b}), 0);
    ASSERT_EQ(process.sent.size(), 1u);  // merged: one item
    ASSERT_TRUE(process.answer(Bytes{0x4F, 0x05, 0x55, 0x00, 0x06} + counting(6, 0x10)));
    EXPECT_EQ(reqGetStatus(a), wnx::kBufferTooSmall);
    EXPECT_EQ(reqGetStatus(b), 0);
    EXPECT_EQ(lengths[0], 6u);
    EXPECT_EQ(lengths[1], 6u);
    EXPECT_EQ(small, counting(4, 0x10));
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 6), counting(6, 0x10));
}

// The wire has the high byte first, so 11 22 33 44 must read back as the number 0x11223344,
// whatever the byte order of the host.
TEST_F(NewProtoMessages, AValueReadIsStoredInHostOrder) {
    uint32_t value = 0;
    INSTR_STRUCT* r = read(2, 0x0777, 0, 4, reinterpret_cast<uint8_t*>(&value));
    ASSERT_EQ(run({r}), 0);
    ASSERT_TRUE(process.answer({0x42, 0x07, 0x77, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(reqGetStatus(r), 0);
    EXPECT_EQ(value, 0x11223344u);
}

}  // namespace
}  // namespace datalink::tests
