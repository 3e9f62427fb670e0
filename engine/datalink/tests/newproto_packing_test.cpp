// Packed messages on J1708: what goes into one message, the CRC that closes it, and how a
// packed answer is handed to the requests inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "datalink/wnx_status.h"
#include "newproto_crc.h"
#include "newproto_fixture.h"
#include "protocols/newproto/crc16.h"
#include "protocols/newproto/packed_request.h"

namespace datalink::tests {
namespace {

// Checks how requests share one CRC-closed message when the set is opened with instruction 4 and
// the J1708 sizes. Reads, writes and commands go in through run, and process.sent shows which of
// them travelled together and which went alone. A packed answer holds one answer per request, and
// each is matched to its request by the head it repeats. The message as a whole ends once the
// requests inside are settled, so the tests also cover what happens when one of them is refused or
// told to wait.
class NewProtoPacking : public NewProtoTest {
  protected:
    void SetUp() override {
        NewProtoTest::SetUp();
        open(4, kJ1708Sizes);
    }
    // Expects exactly one packed message in the set and returns it. The cast holds because the
    // packed list is made of NMfp_Packed_Request objects.
    NMfp_Packed_Request* onlyPacked() {
        size_t count = 0;
        set->packed().forEach([&](GenericRequest*) { ++count; });
        EXPECT_EQ(count, 1u);
        set->packed().first();
        return static_cast<NMfp_Packed_Request*>(set->packed().current());
    }
};

// 0x29B1 is the well-known check value of the CRC-16 with polynomial 0x1021 and start value
// 0xFFFF, so this one number pins down polynomial, start value and bit order together.
TEST(NewProtoCrc, TheCheckValueOfTheDigits) {
    const char* digits = "123456789";
    EXPECT_EQ(mfp::crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x29B1);
}

TEST_F(NewProtoPacking, ThreeReadsGoInOneMessageAndTheirAnswersInAnyOrder) {
    Bytes a(10), b(10), c(10);
    INSTR_STRUCT* ra = read(1, 0x0001, 0, 10, a.data());
    INSTR_STRUCT* rb = read(1, 0x0002, 0, 10, b.data());
    INSTR_STRUCT* rc = read(1, 0x0003, 0, 10, c.data());
    ASSERT_EQ(run({ra, rb, rc}), 0);
    // Room is counted as a 7-byte head plus the data for each read, 17 bytes here and 51 in all,
    // although the short answers fed below take 14 bytes each.
    EXPECT_EQ(onlyPacked()->answerBytes(), 3u * (3 + 4 + 10));
    ASSERT_EQ(process.sent.size(), 1u);
    // The leading 0x00 marks a packed message. The low bits of the second byte tell what is
    // inside: 0x81 for reads, 0x82 for writes, 0x83 for both and 0x80 for neither. The size is 2
    // head bytes, three reads of 7 and 2 CRC bytes, 25 in all.
    EXPECT_EQ(process.sent[0],
              withCrc({0x00, 0x81, 0x43, 0, 1, 0, 0, 0, 10, 0x43, 0, 2, 0, 0, 0, 10, 0x43, 0, 3,
                       0, 0, 0, 10}));
    EXPECT_EQ(process.sent[0].size(), 25u);

    // The answers come for names 3, 1 and 2, each with its own data, so a match by position would
    // put the wrong bytes in the buffers.
    const Bytes answer = withCrc(Bytes{0x00, 0x81} + Bytes{0x44, 0, 3, 10} + counting(10, 30) +
                                 Bytes{0x44, 0, 1, 10} + counting(10, 10) +
                                 Bytes{0x44, 0, 2, 10} + counting(10, 20));
    ASSERT_TRUE(process.answer(answer));
    for (INSTR_STRUCT* r : {ra, rb, rc}) EXPECT_EQ(reqGetStatus(r), 0);
    EXPECT_EQ(a, counting(10, 10));
    EXPECT_EQ(b, counting(10, 20));
    EXPECT_EQ(c, counting(10, 30));
}

TEST_F(NewProtoPacking, AWrongCrcFailsEveryRequestInside) {
    Bytes a(10), b(10);
    INSTR_STRUCT* ra = read(1, 0x0001, 0, 10, a.data());
    INSTR_STRUCT* rb = read(1, 0x0002, 0, 10, b.data());
    ASSERT_EQ(run({ra, rb}), 0);
    Bytes answer = withCrc(Bytes{0x00, 0x81} + Bytes{0x44, 0, 1, 10} + counting(10) +
                           Bytes{0x44, 0, 2, 10} + counting(10));
    // One flipped bit in the CRC itself leaves both inner answers intact, yet neither may be used.
    answer.back() ^= 0x01;
    // The false return does not mean that nothing happened: both requests have ended with the CRC
    // status.
    EXPECT_FALSE(process.answer(answer));
    EXPECT_EQ(reqGetStatus(ra), wnx::kInvalidCrc);
    EXPECT_EQ(reqGetStatus(rb), wnx::kInvalidCrc);
}

TEST_F(NewProtoPacking, AWriteAndAReadMarkTheHeadAndAnAckAndDataAnswerThem) {
    Bytes buffer(2);
    INSTR_STRUCT* w = write(1, 0x0009, 0, {7, 8});
    INSTR_STRUCT* r = read(1, 0x0008, 0, 2, buffer.data());
    ASSERT_EQ(run({w, r}), 0);
    ASSERT_EQ(process.sent.size(), 1u);
    EXPECT_EQ(process.sent[0],
              withCrc({0x00, 0x83, 0x44, 0, 9, 2, 7, 8, 0x43, 0, 8, 0, 0, 0, 2}));
    // The two answers differ in kind: the write gets 0x0C with its code and name, the read gets a
    // data answer with length 2 and its bytes.
    ASSERT_TRUE(process.answer(withCrc(Bytes{0x00, 0x83, 0x0C, 0x44, 0, 9, 0x44, 0, 8, 2, 5, 6})));
    EXPECT_EQ(reqGetStatus(w), 0);
    EXPECT_EQ(reqGetStatus(r), 0);
    EXPECT_EQ(buffer, (Bytes{5, 6}));
}

// A write refused for restricted access goes on under the access state; the packed message
// ends with its neighbours' answers and is not sent again.
TEST_F(NewProtoPacking, ARestrictedWriteLeavesThePackedMessageWithoutSendingItsNeighbourTwice) {
    INSTR_STRUCT* neighbour = write(1, 0x0009, 0, {7, 8});
    INSTR_STRUCT* restricted = write(1, 0x000A, 0, {1});
    ASSERT_EQ(run({neighbour, restricted}), 0);
    ASSERT_EQ(process.sent.size(), 1u);
    const Bytes packed = process.sent[0];
    // The write of item 9 is acknowledged, and item 10 gets a NAK with code 0x1A. The packed
    // message counts as answered, while the refused write stays alive on its own.
    EXPECT_TRUE(
        process.answer(withCrc(Bytes{0x00, 0x82, 0x0C, 0x44, 0, 9, 0x0D, 0x1A, 0x44, 0, 10})));
    EXPECT_EQ(reqGetStatus(neighbour), 0);
    ASSERT_EQ(process.sent.size(), 2u);
    EXPECT_EQ(process.sent[1], (Bytes{0x43, 0, 4, 0, 0, 0, 4}));  // the seed
    ASSERT_TRUE(process.answer({0x44, 0, 4, 4, 1, 2, 3, 4}));
    ASSERT_EQ(process.sent.size(), 3u);
    // The refused write goes out next after the seed's answer, this time without the packed head.
    // The comparison stops after its code, name and length of 1.
    EXPECT_EQ(Bytes(process.sent[2].begin(), process.sent[2].begin() + 4), (Bytes{0x44, 0, 10, 1}));
    ASSERT_TRUE(process.answer({0x0C, 0x44, 0, 10}));
    EXPECT_EQ(reqGetStatus(restricted), 0);
    // Five seconds are long enough for a wrong repeat of the packed message to show up in the
    // counts below.
    runFor(5000);
    EXPECT_EQ(std::count(process.sent.begin(), process.sent.end(), packed), 1);
    EXPECT_EQ(process.sent.size(), 3u);
}

// A read offered to a message it no longer fits still marks that message as carrying reads;
// it goes in the next one.
TEST_F(NewProtoPacking, ARequestOfferedButNotTakenStillMarksTheMessage) {
    Bytes buffer(2);
    INSTR_STRUCT* w = write(3, 0x0001, 0x10, counting(985));  // fills a message: 996 bytes
    INSTR_STRUCT* r = read(1, 0x0008, 0, 2, buffer.data());
    ASSERT_EQ(run({w, r}), 0);
    // The read does not fit beside the 996-byte write, so it gets a message of its own. The
    // write's message still says 0x83 and the read's says 0x81. The heads are sorted because the
    // test does not depend on which message goes first.
    ASSERT_EQ(process.sent.size(), 2u);
    std::vector<uint8_t> heads;
    for (const Bytes& m : process.sent) heads.push_back(m.at(1));
    std::sort(heads.begin(), heads.end());
    EXPECT_EQ(heads, (std::vector<uint8_t>{0x81, 0x83}));
}

// A write told to wait less than its own time-out waits inside the packed message: it is not
// sent alone meanwhile, nor ended before the packed message goes again with it.
TEST_F(NewProtoPacking, AShortWaitKeepsTheWriteInsideThePackedMessage) {
    INSTR_STRUCT* neighbour = write(1, 0x0009, 0, {7, 8});
    INSTR_STRUCT* waiting = write(1, 0x000B, 0, {3});
    ASSERT_EQ(run({neighbour, waiting}), 0);
    ASSERT_EQ(process.sent.size(), 1u);
    const Bytes packed = process.sent[0];
    // Item 9 is acknowledged while item 11 is told to wait one second (0x0E, 00 01). The return is
    // false because the packed message is not finished, even though the neighbour has already
    // ended.
    EXPECT_FALSE(process.answer(
        withCrc(Bytes{0x00, 0x82, 0x0C, 0x44, 0, 9, 0x0E, 0, 1, 0x44, 0, 11})));
    EXPECT_EQ(reqGetStatus(neighbour), 0);
    std::vector<int32_t> statuses;
    // Steps of 10 ms catch a status that changes before the second message goes out; a single long
    // run would show just the final state. The 10-second bound stops the loop if nothing is ever
    // sent.
    for (uint64_t waited = 0; waited < 10000 && process.sent.size() < 2; waited += 10) {
        runFor(10);
        if (reqGetStatus(waiting) != wnx::kPending) statuses.push_back(reqGetStatus(waiting));
    }
    ASSERT_EQ(process.sent.size(), 2u);
    EXPECT_EQ(process.sent[1].at(0), 0x00) << "sent alone";
    EXPECT_EQ(statuses, std::vector<int32_t>{}) << "ended before the packed message went again";
    // The repeat is the same message byte for byte, so it carries the acknowledged neighbour again
    // and the answer below has to cover both writes.
    EXPECT_EQ(process.sent[1], packed);
    ASSERT_TRUE(process.answer(withCrc(Bytes{0x00, 0x82, 0x0C, 0x44, 0, 9, 0x0C, 0x44, 0, 11})));
    EXPECT_EQ(reqGetStatus(waiting), 0);
    runFor(10000);
    EXPECT_EQ(process.sent.size(), 2u);
}

TEST_F(NewProtoPacking, WhatFitsAPackedMessageAndWhatNeverDoes) {
    Bytes big(990);
    // With its 7-byte head the answer would take 990 + 7 = 997 bytes, one more than the 996-byte
    // write that is accepted below.
    EXPECT_EQ(run({read(1, 0x0001, 0, 990, big.data())}), wnx::kInvalidLength);  // answer 997
    EXPECT_EQ(reqGetStatus(instrs.back()), wnx::kInvalidLength);
    // Preparing the same set again must give the same status, so the failed attempt may not leave
    // it in a different state.
    EXPECT_EQ(prepareAndStart(), wnx::kInvalidLength);  // refused again, not out of memory

    set = nullptr;
    open(4, kJ1708Sizes);
    ASSERT_EQ(run({write(3, 0x0001, 0x10, counting(985))}), 0);
    EXPECT_EQ(onlyPacked()->requestBytes(), 996u);  // 'I': 7 + 4 + 985
}

TEST_F(NewProtoPacking, JumpAndSelectorCommandsAreNeverPacked) {
    const uint32_t target = 0x8000;
    Bytes jump(4);
    std::memcpy(jump.data(), &target, 4);
    INSTR_STRUCT* j = command(21, jump);
    INSTR_STRUCT* s = command(22, {254});
    INSTR_STRUCT* p = command(11);
    ASSERT_EQ(run({j, s, p}), 0);
    ASSERT_EQ(process.sent.size(), 3u);
    EXPECT_EQ(process.sent[0], (Bytes{0x19, 0x00, 0x00, 0x80, 0x00}));
    EXPECT_EQ(process.sent[1], (Bytes{0x1A, 254}));
    // A lone command 11 is still packed, with 0x80 since it neither reads nor writes, while
    // commands 21 and 22 go out bare and without a CRC.
    EXPECT_EQ(process.sent[2], withCrc({0x00, 0x80, 0x0F}));
    ASSERT_TRUE(process.answer(withCrc({0x00, 0x80, 0x0C, 0x0F})));
    EXPECT_EQ(reqGetStatus(p), 0);
    EXPECT_EQ(set->commands().isEmpty(), 0);  // 21 and 22 went alone
}

}  // namespace
}  // namespace datalink::tests
