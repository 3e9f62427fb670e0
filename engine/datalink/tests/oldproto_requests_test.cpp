// The old protocol's requests on a J1708 device whose ECU a script plays: which library
// requests a set takes, the messages they send, which answers they take, restricted commands
// with their seeds and key tables, on the manual clock.
#include <functional>

#include "datalink/access_key.h"
#include "oldproto_fixture.h"

namespace datalink::tests {
namespace {

using OldProtoBuild = OldProtoTest;
using OldProtoMessages = OldProtoTest;
using OldProtoRestricted = OldProtoTest;

// Only the result of adding is checked and nothing is processed. The cases share one set, so the
// accepted requests pile up in it.
TEST_F(OldProtoBuild, RequestsTheProtocolCannotCarryAreRefused) {
    Set* s = sets->make();
    Answer& a = fresh();
    const Bytes big(1017, 1);
    struct Case {
        const char* name;
        std::function<wnxStatus()> add;
        wnxStatus expected;
    };
    // The code tells what was refused: 59 the length, 90 the type of a read, 91 the type of a
    // write, 92 the method or its combination with type, item or protocol, 93 the command. Write
    // type 5 gives 91 with method 1 but 92 with method 2, so the secure write's own rule decides
    // there. Secure writes also have their own limit of 1016 bytes, far above the 255 of a plain
    // read.
    const Case cases[] = {
        {"read of 255 bytes", [&] { return read(s, 0, 1, 5, 0, 255, &a); }, 0},
        {"read of 256 bytes", [&] { return read(s, 0, 1, 5, 0, 256, &a); }, 59},
        {"read of no bytes", [&] { return read(s, 0, 1, 5, 0, 0, &a); }, 59},
        {"read type 5", [&] { return read(s, 0, 5, 5, 0, 2, &a); }, 90},
        {"read type 6", [&] { return read(s, 0, 6, 5, 0, 2, &a); }, 90},
        {"write type 5", [&] { return write(s, 0, 5, 5, 0, 1, {1}); }, 91},
        {"secure write of type 5", [&] { return write(s, 0, 5, 5, 0, 2, {1}); }, 92},
        {"write of 256 bytes", [&] { return write(s, 0, 1, 5, 0, 1, Bytes(256)); }, 59},
        {"secure write of 1016 bytes",
         [&] { return write(s, 0, 4, 0xFFFFFFFF, 0x100, 2, Bytes(1016)); }, 0},
        {"secure write of 1017 bytes", [&] { return write(s, 0, 4, 0xFFFFFFFF, 0x100, 2, big); },
         59},
        {"secure write on protocol 2", [&] { return write(s, 2, 4, 0xFFFFFFFF, 0, 2, {1}); }, 92},
        {"secure write of type 1", [&] { return write(s, 0, 1, 5, 0, 2, {1}); }, 92},
        {"secure write of a plain item", [&] { return write(s, 0, 0, 5, 0, 2, {1}); }, 92},
        {"secure write to an absolute address",
         [&] { return write(s, 0, 0, 0xFFFFFFFF, 0x100, 2, {1}); }, 0},
        {"method 3 on protocol 0", [&] { return write(s, 0, 1, 5, 0, 3, {1}); }, 92},
        {"method 4 on protocol 1", [&] { return write(s, 1, 1, 5, 0, 4, {1}); }, 92},
        {"method 3 on protocol 2", [&] { return write(s, 2, 1, 5, 0, 3, {1}); }, 0},
        {"method 5", [&] { return write(s, 0, 1, 5, 0, 5, {1}); }, 92},
        {"command 2", [&] { return command(s, 0, 2); }, 93},
        {"command 44", [&] { return command(s, 0, 44); }, 0},
        {"instruction protocol 3 on the old rows", [&] { return read(s, 3, 1, 5, 0, 2, &a); }, 0},
        {"a monitor",
         [&] {
             // The fixture has no helper for monitors, so the request is filled in here. It gets a
             // buffer and a length like a read, which leaves its kind as the reason for 16.
             return sets->add(s, device, 0, kRequestMonitor, [&](INSTR_STRUCT& r) {
                 r.buffer = a.buffer;
                 r.length = &a.length;
             });
         },
         16},
    };
    for (const Case& c : cases) EXPECT_EQ(c.add(), c.expected) << c.name;
}

TEST_F(OldProtoBuild, AnItemWordWithBothAddressBitsFailsThePreparation) {
    Set* s = sets->make();
    Answer& a = fresh();
    // 0xC0000005 has bits 31 and 30 both set. Adding the read still succeeds; the word is rejected
    // only when the set is prepared.
    ASSERT_EQ(read(s, 0, 0, 0xC0000005, 0, 2, &a), 0);
    wnxProcessOptions options{0, WNX_MODE_ASYNC, nullptr, nullptr};
    // setProcess is called directly because its return value is what counts, and no message may
    // have gone out by then.
    EXPECT_EQ(setProcess(s, &options), wnx::kInvalidName);
    EXPECT_TRUE(messages().empty());
}

// The item holds a 16-bit address, low byte first. The answer 00 10 gives 0x1000, the read's own
// address 8 is added, and the second message reads 4 bytes at 0x1008, sent as 08 10. Bit 31 of the
// word changes the first message from 0x62 to 0xE2.
TEST_F(OldProtoBuild, AReadBehindAnAddressReadsTheAddressFirst) {
    struct Case {
        const char* name;
        uint32_t word;
        Bytes resolverMessage, resolverAnswer;
    };
    const Case cases[] = {
        {"the item's address", 0x123, {5, 0x62, 0x23, 0x01}, {7, 0x22, 0x23, 0x01, 0x00, 0x10}},
        {"a pointer item", 0x80000123, {5, 0xE2, 0x23, 0x01}, {7, 0xA2, 0x23, 0x01, 0x00, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set* s = nextCase();
        Answer& a = fresh();
        ASSERT_EQ(read(s, 0, 0, c.word, 8, 4, &a), 0);
        ecu = [&](const Bytes& m) -> std::vector<Bytes> {
            // The script answers only the two expected messages, so a wrong address would leave
            // the read without its data.
            if (m == c.resolverMessage) return {c.resolverAnswer};
            if (m == Bytes{5, 0xC4, 0x08, 0x10}) return {{7, 0x84, 0x08, 0x10, 9, 8, 7, 6}};
            return {};
        };
        run(s, {a.tag});
        EXPECT_EQ(messages(), (std::vector<Bytes>{c.resolverMessage, {5, 0xC4, 0x08, 0x10}}));
        EXPECT_EQ(a.status(), 0);
        EXPECT_EQ(a.value(4), (Bytes{9, 8, 7, 6}));
        EXPECT_EQ(a.length, 4u);
    }
}

// Each misfit differs from the right answer in a single respect. None of them is taken as an
// answer or as a refusal, so the read ends with 23; only the exact two-byte refusal gives 24.
TEST_F(OldProtoMessages, AReadTakesOnlyTheAnswerThatFitsItExactly) {
    struct Case {
        const char* name;
        Bytes answer;
        int32_t status;
    };
    const Case cases[] = {
        {"its answer", {7, 0xA4, 0x02, 0x01, 1, 2, 3, 4}, 0},
        {"refused", {6, 'u'}, 24},
        {"done is no read answer", {6, 'd'}, 23},
        {"a byte short", {7, 0xA4, 0x02, 0x01, 1, 2, 3}, 23},
        {"a byte too many", {7, 0xA4, 0x02, 0x01, 1, 2, 3, 4, 5}, 23},
        {"another node", {8, 0xA4, 0x02, 0x01, 1, 2, 3, 4}, 23},
        {"another opcode", {7, 0x84, 0x02, 0x01, 1, 2, 3, 4}, 23},
        {"another length", {7, 0xA3, 0x02, 0x01, 1, 2, 3}, 23},
        {"another item", {7, 0xA4, 0x03, 0x01, 1, 2, 3, 4}, 23},
        {"a refusal with more bytes", {6, 'u', 0}, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set* s = nextCase();
        Answer& a = fresh();
        // Item 0x0102 travels as 02 01. The read has one try by default, which is why one message
        // is expected even when no answer fits.
        ASSERT_EQ(read(s, 0, 1, 0x0102, 0, 4, &a), 0);
        ecu = [&](const Bytes&) -> std::vector<Bytes> { return {c.answer}; };
        run(s, {a.tag});
        EXPECT_EQ(messages(), (std::vector<Bytes>{{5, 0xE4, 0x02, 0x01}}));
        EXPECT_EQ(a.status(), c.status);
        if (c.status == 0) {
            EXPECT_EQ(a.value(4), (Bytes{1, 2, 3, 4}));
        }
    }
}

TEST_F(OldProtoMessages, LongReadsCarryTheirLengthAndAChecksumWhereTheProtocolHasOne) {
    // The 20 bytes run from 0x30 to 0x43, all different and none zero, so they stand out from an
    // untouched buffer.
    const Bytes data = [] {
        Bytes d(20);
        for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0x30 + i);
        return d;
    }();
    struct Case {
        const char* name;
        int32_t protocol;
        uint32_t address, length;
        Bytes message, answer;
        int32_t status;
    };
    // A length of up to 15 fits the low four bits of the opcode. For 20 bytes those bits are 0 and
    // the length follows the address as a byte of its own.
    const Bytes longAnswer = cat({{7, 0x80, 0x34, 0x12, 20}, data});
    Bytes badCrc = withCrc(longAnswer);
    // One flipped bit in the last checksum byte leaves the data and the length intact, so only the
    // checksum can cause the 105.
    badCrc.back() ^= 1;
    // Protocols 0 and 2 end the long form with a checksum, low byte first, taken from the third
    // byte on; protocol 1 has none. The address 0x12345 does not fit 16 bits and goes as four
    // bytes, 45 23 01 00. That wide form has a separate length byte even for 15 bytes, while the
    // narrow one puts 15 into the opcode as 0xCF.
    const Case cases[] = {
        {"20 bytes on protocol 0", 0, 0x1234, 20, withCrc({5, 0xC0, 0x34, 0x12, 20}),
         withCrc(longAnswer), 0},
        {"a wrong checksum", 0, 0x1234, 20, withCrc({5, 0xC0, 0x34, 0x12, 20}), badCrc, 105},
        {"20 bytes on protocol 1", 1, 0x1234, 20, {5, 0xC0, 0x34, 0x12, 20}, longAnswer, 0},
        {"15 bytes wide", 2, 0x12345, 15, withCrc({5, 0xC0, 0x45, 0x23, 0x01, 0x00, 15}),
         withCrc(
             cat({{7, 0x80, 0x45, 0x23, 0x01, 0x00, 15}, Bytes(data.begin(), data.begin() + 15)})),
         0},
        {"15 bytes narrow",
         0,
         0x1234,
         15,
         {5, 0xCF, 0x34, 0x12},
         cat({{7, 0x8F, 0x34, 0x12}, Bytes(data.begin(), data.begin() + 15)}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set* s = nextCase();
        Answer& a = fresh();
        ASSERT_EQ(read(s, c.protocol, 4, 0xFFFFFFFF, c.address, c.length, &a), 0);
        ecu = [&](const Bytes&) -> std::vector<Bytes> { return {c.answer}; };
        run(s, {a.tag});
        EXPECT_EQ(messages(), (std::vector<Bytes>{c.message}));
        EXPECT_EQ(a.status(), c.status);
        // After a wrong checksum the buffer must still hold its initial zeros: the rejected data
        // is not handed over.
        EXPECT_EQ(a.value(c.length),
                  c.status ? Bytes(c.length, 0) : Bytes(data.begin(), data.begin() + c.length));
    }
}

TEST_F(OldProtoMessages, AWriteEndsWithTheEcuStatusAndIsSentAgainAfterChecksumErrors) {
    struct Case {
        const char* name;
        Bytes answer;
        int32_t status;
        size_t sends;
    };
    // With three tries allowed, a refusal ends the write at once, while a checksum error sends it
    // again until the tries are used up and then gives 25. A status with a byte too many is no
    // status at all, so the write goes out three times and ends with 23.
    const Case cases[] = {
        {"done", kDone, 0, 1},
        {"refused", kRefused, 24, 1},
        {"checksum errors", kChecksumError, 25, 3},
        {"a status with a byte more", {6, 'd', 0}, 23, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set* s = nextCase();
        INSTR_STRUCT* tag = nullptr;
        ASSERT_EQ(write(s, 0, 1, 0x0102, 0, 1, {0xAA, 0xBB}, &tag, 200, 3), 0);
        ecu = [&](const Bytes&) -> std::vector<Bytes> { return {c.answer}; };
        run(s, {tag});
        EXPECT_EQ(messages(), std::vector<Bytes>(c.sends, Bytes{5, 0xA2, 0x02, 0x01, 0xAA, 0xBB}));
        EXPECT_EQ(reqGetStatus(tag), c.status);
    }
}

// Four two-byte items share the first message, 2 + 4 * 2 = 10 bytes, and the fifth goes in one of
// its own.
TEST_F(OldProtoMessages, EqualReadsShareAMessageUpToItsRoom) {
    Set* s = sets->make();
    std::vector<Answer*> reads;
    for (uint32_t item = 1; item <= 5; ++item) {
        reads.push_back(&fresh());
        ASSERT_EQ(read(s, 0, 1, item, 0, 2, reads.back()), 0);
    }
    ecu = [&](const Bytes& m) -> std::vector<Bytes> {
        Bytes answer{7, 0xA2};
        // The answer repeats each item in the order asked, followed by a value made from its
        // number: item 3 gives 0x30, 3. A value delivered to the wrong read would show.
        for (size_t at = 2; at + 1 < m.size(); at += 2)
            answer.insert(answer.end(), {m[at], m[at + 1], uint8_t(m[at] * 16), m[at]});
        return {answer};
    };
    run(s, {reads[0]->tag, reads[1]->tag, reads[2]->tag, reads[3]->tag, reads[4]->tag});
    EXPECT_EQ(messages(), (std::vector<Bytes>{{5, 0xE2, 1, 0, 2, 0, 3, 0, 4, 0}, {5, 0xE2, 5, 0}}));
    for (uint8_t item = 1; item <= 5; ++item) {
        EXPECT_EQ(reads[item - 1]->status(), 0);
        EXPECT_EQ(reads[item - 1]->value(2), (Bytes{uint8_t(item * 16), item}));
    }
}

TEST_F(OldProtoMessages, NeighbouringAddressesJoinOnlyWithinSixteenBytes) {
    struct Case {
        const char* name;
        uint32_t secondAddress, firstLength, secondLength;
        std::vector<Bytes> messages;
    };
    // The reads touch in both cases. 4 + 4 = 8 bytes go as one message, 0xC8 at 0x100; 8 + 10 = 18
    // bytes pass the limit, so two messages go out.
    const Case cases[] = {
        {"4 and 4 bytes", 0x104, 4, 4, {{5, 0xC8, 0x00, 0x01}}},
        {"8 and 10 bytes", 0x108, 8, 10, {{5, 0xC8, 0x00, 0x01}, {5, 0xCA, 0x08, 0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set* s = nextCase();
        Answer& first = fresh();
        Answer& second = fresh();
        ASSERT_EQ(read(s, 0, 4, 0xFFFFFFFF, 0x100, c.firstLength, &first), 0);
        ASSERT_EQ(read(s, 0, 4, 0xFFFFFFFF, c.secondAddress, c.secondLength, &second), 0);
        // Memory byte n holds n.
        ecu = [&](const Bytes& m) -> std::vector<Bytes> {
            // This reads only the narrow form: a 16-bit address, low byte first, and the length in
            // the opcode's low four bits.
            const uint32_t address = m[2] | (m[3] << 8), length = m[1] & 0x0F;
            Bytes answer{7, uint8_t(0x80 | length), m[2], m[3]};
            for (uint32_t i = 0; i < length; ++i) answer.push_back(uint8_t(address + i));
            return {answer};
        };
        run(s, {first.tag, second.tag});
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(first.value(1), Bytes{0x00});
        // In the joined case the second read starts at offset 4 of the shared answer, so its first
        // byte must be 0x04 and not 0x00.
        EXPECT_EQ(second.value(1), Bytes{uint8_t(c.secondAddress)});
        EXPECT_EQ(second.status(), 0);
    }
}

// The response the ECU expects for a seed, with the password the fixture opens devices with.
Bytes responseFor(const Bytes& seed, bool secondTable) {
    const mfp::AccessKeys& keys = mfp::defaultAccessKeys();
    // The password fills the front of the first six bytes and zeros the rest; the seed takes bytes
    // 6 to 9. It must therefore be exactly four bytes long, or the copy would leave a gap or run
    // past the array.
    uint8_t input[10] = {'p', 'w'};
    std::copy(seed.begin(), seed.end(), input + 6);
    uint8_t out[10];
    // The table passed here has to be the one the library is using at that attempt, or the
    // expected response differs.
    mfp::scrambleAccessKey(input, out, (secondTable ? keys.oldSecond : keys.oldFirst).data(), keys);
    return Bytes(out, out + 10);
}

// A four-byte read of item 0x403A, the item these tests see asked first for a seed on protocol 0.
const Bytes kSeedRead{5, 0xE4, 0x3A, 0x40};
// Four consecutive bytes from n, so one number identifies the seed in the expected messages.
Bytes seedAnswer(uint8_t n) {
    return {7, 0xA4, 0x3A, 0x40, n, uint8_t(n + 1), uint8_t(n + 2), uint8_t(n + 3)};
}
// 1 + 10 + 1 = 12 bytes, with the command's code last. Tests recognise restricted commands by that
// size and last byte.
Bytes restricted(const Bytes& response, uint8_t command) {
    return cat({{3}, response, {command}});
}

TEST_F(OldProtoRestricted, ARestrictedCommandCarriesTheResponseToAFreshSeed) {
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    ASSERT_EQ(command(s, 0, 1, &tag), 0);
    // Anything other than the seed read is answered as done, so a wrong command would show up in
    // the message list and not as a missing answer.
    ecu = [&](const Bytes& m) -> std::vector<Bytes> {
        if (m == kSeedRead) return {seedAnswer(0x10)};
        return {kDone};
    };
    run(s, {tag});
    EXPECT_EQ(messages(),
              (std::vector<Bytes>{kSeedRead,
                                  restricted(responseFor({0x10, 0x11, 0x12, 0x13}, false), 0x53)}));
    EXPECT_EQ(reqGetStatus(tag), 0);

    // Run again at once: the seed is used again and nothing but the command goes out.
    const size_t before = messages().size();
    // The same request is processed again in the same set, and sentSince() leaves out the messages
    // of the first run.
    run(s, {tag});
    EXPECT_EQ(sentSince(before),
              (std::vector<Bytes>{restricted(responseFor({0x10, 0x11, 0x12, 0x13}, false), 0x53)}));
}

TEST_F(OldProtoRestricted, WithoutRestrictedAccessCommandsGoWithEmptyResponsesAndNoSeed) {
    Set* s = sets->make();
    INSTR_STRUCT* seven = nullptr;
    INSTR_STRUCT* one = nullptr;
    INSTR_STRUCT* plain = nullptr;
    ASSERT_EQ(command(s, 0, 7, &seven), 0);
    ASSERT_EQ(command(s, 0, 1, &one), 0);
    ASSERT_EQ(command(s, 0, 0, &plain), 0);
    ecu = [&](const Bytes&) -> std::vector<Bytes> { return {kDone}; };
    // Option 0x100 runs the set without restricted access. Commands 7 and 1 keep their 12-byte
    // form with ten zeros as the response, while command 0 has a plain two-byte message in any
    // case.
    run(s, {seven, one, plain}, 0x100);
    std::vector<Bytes> sent = messages();
    // The order in which the three commands go out is not part of the test, so the messages are
    // sorted before comparing. A seed read would appear as a fourth message.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent,
              (std::vector<Bytes>{
                  restricted(Bytes(10, 0), 0x40), restricted(Bytes(10, 0), 0x53), {4, 0x65}}));
    for (INSTR_STRUCT* tag : {seven, one, plain}) EXPECT_EQ(reqGetStatus(tag), 0);
}

TEST_F(OldProtoRestricted, ARefusedCommandTriesFourSeedsAndSwitchesTheKeyTableAfterTwo) {
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    ASSERT_EQ(command(s, 0, 12, &tag), 0);
    uint8_t seed = 0;
    ecu = [&](const Bytes& m) -> std::vector<Bytes> {
        // Each seed read gets a different seed, starting at 0x10, 0x20, 0x30 and 0x40, so a reused
        // seed would give a response that does not match.
        if (m == kSeedRead) return {seedAnswer(seed += 0x10)};
        return {kRefused};
    };
    run(s, {tag});
    std::vector<Bytes> expected;
    // Every refusal leads to another seed read and another response. The third and fourth
    // responses use the second key table. The request was added with one try, so these rounds are
    // not limited by its tries.
    for (uint8_t n = 1; n <= 4; ++n) {
        const uint8_t s0 = uint8_t(n * 0x10);
        expected.push_back(kSeedRead);
        expected.push_back(restricted(
            responseFor({s0, uint8_t(s0 + 1), uint8_t(s0 + 2), uint8_t(s0 + 3)}, n > 2), 0x50));
    }
    EXPECT_EQ(messages(), expected);
    // Only after the fourth refusal does the request end with the status of a refusal.
    EXPECT_EQ(reqGetStatus(tag), 24);
}

TEST_F(OldProtoRestricted, ACommandTryingAgainLeavesTheOtherCommandsDone) {
    Set* s = sets->make();
    INSTR_STRUCT* first = nullptr;
    INSTR_STRUCT* second = nullptr;
    ASSERT_EQ(command(s, 0, 1, &first), 0);
    ASSERT_EQ(command(s, 0, 5, &second), 0);
    // Command 5, sent with code 0x42, is refused once; command 1 is accepted the first time.
    int refusals = 1;
    ecu = [&](const Bytes& m) -> std::vector<Bytes> {
        if (m == kSeedRead) return {seedAnswer(0x20)};
        // The counter goes down only for messages ending in 0x42, because the first condition is
        // tested before it.
        if (m.back() == 0x42 && refusals-- > 0) return {kRefused};
        return {kDone};
    };
    run(s, {first, second});
    int ones = 0, fives = 0;
    for (const Bytes& m : messages()) {
        ones += m.size() == 12 && m.back() == 0x53;
        fives += m.size() == 12 && m.back() == 0x42;
    }
    // The accepted command must not go out again when the set returns for the refused one.
    EXPECT_EQ(ones, 1);
    EXPECT_EQ(fives, 2);
    for (INSTR_STRUCT* tag : {first, second}) {
        EXPECT_EQ(reqGetStatus(tag), 0);
        // The repeated command must not be counted twice, nor the finished one reopened.
        EXPECT_EQ(tag->done, tag->expected);
    }
}

TEST_F(OldProtoRestricted, ASeedReadRefusedTriesTheOtherSeedItem) {
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    ASSERT_EQ(command(s, 0, 5, &tag), 0);
    ecu = [&](const Bytes& m) -> std::vector<Bytes> {
        // Refusing item 0x403A makes the library ask item 4 for the seed.
        if (m == kSeedRead) return {kRefused};
        if (m == Bytes{5, 0xE4, 0x04, 0x00}) return {{7, 0xA4, 0x04, 0x00, 1, 2, 3, 4}};
        return {kDone};
    };
    run(s, {tag});
    // The response still uses the first key table: a refused seed read does not count as a refused
    // command.
    EXPECT_EQ(messages(), (std::vector<Bytes>{kSeedRead,
                                              {5, 0xE4, 0x04, 0x00},
                                              restricted(responseFor({1, 2, 3, 4}, false), 0x42)}));
    EXPECT_EQ(reqGetStatus(tag), 0);
}

// One library request becomes four messages here: the data, its checksum, a seed read and the
// restricted command. It ends well only when all of them have been answered.
TEST_F(OldProtoRestricted, AScratchWriteIsFollowedByItsChecksumAndCommand19) {
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    const Bytes data{1, 2, 3, 4};
    ASSERT_EQ(write(s, 2, 4, 0xFFFFFFFF, 0x20000, 4, data, &tag), 0);
    ecu = [&](const Bytes& m) -> std::vector<Bytes> {
        // On protocol 2 the seed is asked from item 4 straight away, without item 0x403A being
        // tried first.
        if (m == Bytes{5, 0xE4, 0x04, 0x00}) return {{7, 0xA4, 0x04, 0x00, 9, 9, 9, 9}};
        return {kDone};
    };
    run(s, {tag});
    // The checksum covers the four data bytes only, not the message around them. It is written to
    // item 21 with the high byte first, so 0x1234 would go as 12 34, the reverse of the checksum
    // that ends a long message.
    const uint16_t crc = omfp::crcKermit(data.data(), data.size());
    EXPECT_EQ(messages(),
              (std::vector<Bytes>{{5, 0x84, 0x00, 0x00, 0x02, 0x00, 1, 2, 3, 4},
                                  cat({{5, 0xA2, 21, 0}, le16(uint16_t((crc >> 8) | (crc << 8)))}),
                                  {5, 0xE4, 0x04, 0x00},
                                  restricted(responseFor({9, 9, 9, 9}, false), 0x51)}));
    EXPECT_EQ(reqGetStatus(tag), 0);
}

}  // namespace
}  // namespace datalink::tests
