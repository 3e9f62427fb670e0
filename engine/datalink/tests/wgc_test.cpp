// The WGC family on J1708 devices on the bus in memory (the test plays the controller): which
// library requests a set refuses, the messages of every request kind and the answers that
// complete them, the busy answer of record writes, and the security handshake in front of ABLS
// writes, on the manual clock.
#include <functional>
#include <list>
#include <optional>

#include "base/byte_order.h"
#include "datalink/access_key.h"
#include "datalink/wnx_status.h"
#include "family_sets.h"
#include "j1708_fixture.h"
#include "protocols/wgc/wgc_requests.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace datalink::tests {
namespace {

// A Block names a request's parameters and packs them into the descriptor. The fixture's read,
// write and command add a request to a Set, run processes the set and moves the clock, and answer
// injects the controller's reply. A test compares the recorded messages with bodies wrapped by
// sent, then reads the outcome through the request's tag. Buffers and write data live in the
// fixture, so the addresses given to requests stay valid until the sets are gone. Where a message
// carries a sequence number, the test peeks at it between adding and running, because building the
// message uses that number up.
constexpr int32_t kWgc = 9;
constexpr uint8_t kTool = 0xB6;
constexpr uint8_t kController = 0xB7;

// The parameter block of a WGC read or write.
struct Block {
    // Chooses which of the other fields count: 0 for ABLS, 1 for a parameter, 2 for a record. Kind
    // 3 appears only as a refused value.
    uint32_t kind = 0;
    uint16_t ablsItem = 0;
    uint32_t ablsType = 0;
    uint8_t parameterLength = 0;
    uint8_t parameterNumber = 0;
    uint8_t count = 0;
    uint16_t record = 0;
    uint16_t offset = 0;
    uint32_t recordType = 0;

    // Packs the fields without gaps, low byte first, over 21 bytes from the start of the
    // descriptor. Most of the wider fields sit at unaligned offsets (the record at 13, its type at
    // 17), so they are written bytewise instead of through a struct. A field moved here no longer
    // lands where the request reads it.
    void writeInto(INSTR_STRUCT& r) const {
        auto* d = reinterpret_cast<uint8_t*>(&r.descriptor);
        base::writeLe32(d, kind);
        base::writeLe16(d + 4, ablsItem);
        base::writeLe32(d + 6, ablsType);
        d[10] = parameterLength;
        d[11] = parameterNumber;
        d[12] = count;
        base::writeLe16(d + 13, record);
        base::writeLe16(d + 15, offset);
        base::writeLe32(d + 17, recordType);
    }
};

Block abls(uint16_t item, uint32_t type) {
    // Positional: this relies on kind, ablsItem and ablsType staying the first three members of
    // Block, in that order.
    return {0, item, type};
}
Block parameter(uint8_t number, uint8_t length) {
    Block b;
    b.kind = 1;
    b.parameterNumber = number;
    b.parameterLength = length;
    return b;
}
// The default number and offset have two different bytes each, so a swapped byte order shows in
// the message: 0x0203 goes out as 02 03 and 0x0010 as 00 10.
Block record(uint32_t type, uint8_t count, uint16_t number = 0x0203, uint16_t offset = 0x0010) {
    Block b;
    b.kind = 2;
    b.recordType = type;
    b.count = count;
    b.record = number;
    b.offset = offset;
    return b;
}

class WgcTest : public J1708DeviceTest {
  protected:
    void SetUp() override {
        J1708DeviceTest::SetUp();
        // The key rule of the controllers in this test: mask 0, addend 0.
        testsupport::writeFile(win::windowsDirectory() / "ACCESSKEY.INI",
                               "[AccessKey]\r\nWgcKeyRule=00000000\r\n");
        wnxDeviceOptions options{};
        ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1708, 3, &options), 0);
        ASSERT_EQ(open(&device, WNX_J1708, kTool, kController, &options), 0);
        // Drops whatever opening the device put on the bus, so a test's messages start with its
        // own requests.
        bus.clearFrames();
    }
    void TearDown() override {
        // The sets must go while the device and the bus still exist. Left to the member
        // destructors, they would outlive the base fixture's TearDown.
        sets.reset();
        J1708DeviceTest::TearDown();
    }

    // Where a read delivers its result. The request gets pointers to buffer, length and tag, so an
    // Answer must not move once it is in use.
    struct Answer {
        uint8_t buffer[32] = {};
        uint32_t length = 0;
        INSTR_STRUCT* tag = nullptr;
        int32_t status() const { return reqGetStatus(tag); }
        // The length can report more than was stored, so the copy is capped at the buffer's 32
        // bytes.
        Bytes value() const { return Bytes(buffer, buffer + std::min<uint32_t>(length, 32)); }
    };

    // A null Answer adds a read without buffer, length or tag, which is how the refusal of a
    // missing buffer is reached.
    wnxStatus read(Set* s, const Block& block, Answer* into, uint32_t timeoutMs = 0,
                   uint16_t tries = 0) {
        return sets->add(
            s, device, kWgc, kRequestRead,
            [&](INSTR_STRUCT& r) {
                block.writeInto(r);
                r.buffer = into ? into->buffer : nullptr;
                r.length = into ? &into->length : nullptr;
            },
            into ? &into->tag : nullptr, timeoutMs, tries);
    }
    wnxStatus write(Set* s, const Block& block, const Bytes& data, INSTR_STRUCT** tag = nullptr,
                    uint32_t timeoutMs = 0, uint16_t tries = 0) {
        // The request gets a pointer to the bytes, and the caller's argument is usually a
        // temporary that ends with the call, so a copy is kept for the rest of the test.
        const Bytes& kept = written.emplace_back(data);
        return sets->add(
            s, device, kWgc, kRequestWrite,
            [&](INSTR_STRUCT& r) {
                block.writeInto(r);
                r.data = kept.data();
            },
            tag, timeoutMs, tries);
    }
    wnxStatus command(Set* s, int32_t number, INSTR_STRUCT** tag = nullptr) {
        return sets->add(
            s, device, kWgc, kRequestCommand,
            [&](INSTR_STRUCT& r) { r.descriptor.command.number = number; }, tag);
    }
    // Processing alone is not enough for the tests: the 20 ms on the manual clock let the messages
    // go out before they are compared.
    void run(Set* s) {
        sets->process(s);
        runFor(20);
    }
    // A message from the controller to the tool: the bytes after the answer header.
    void answer(const Bytes& body, uint8_t to = kTool) {
        // The header names only the receiver; the sender goes in the bus address passed to inject.
        // Passing another node as the receiver gives a message the tool must ignore.
        Bytes m{0xFE, to};
        m.insert(m.end(), body.begin(), body.end());
        inject({6, kController, 0, 0, 0, 0, 0}, m);
        runFor(20);
    }
    // Puts the tool's header before a body, as messages() returns it: the body 02 07 becomes B6 FE
    // B7 02 07. The body therefore starts at index 3.
    static Bytes sent(const Bytes& body) {
        Bytes m{kTool, 0xFE, kController};
        m.insert(m.end(), body.begin(), body.end());
        return m;
    }
    // For messages whose order on the bus a test does not want to fix.
    std::vector<Bytes> sortedMessages() {
        std::vector<Bytes> out = messages();
        std::sort(out.begin(), out.end());
        return out;
    }

    testsupport::TempRoot root{"wgc"};
    WNX_DEVICE device = 0;
    // Lists, not vectors, here and for the written data: adding an element leaves the earlier ones
    // where they are, and requests point into them.
    std::list<Answer> answers;
    std::list<Bytes> written;
    // Optional so that TearDown can destroy it ahead of the other members.
    std::optional<FamilySets> sets{std::in_place};
};

TEST_F(WgcTest, RequestsTheFamilyDoesNotServeAreRefused) {
    Set* s = sets->make();
    Answer& a = answers.emplace_back();
    const Bytes four(4, 1);
    struct Case {
        const char* name;
        std::function<wnxStatus()> add;
        wnxStatus expected;
    };
    // The status comes from adding the request; the set is never processed, so nothing here
    // depends on an answer. Lengths are tried on both sides of their limits: a parameter read of
    // 16 bytes is taken and one of 17 gives 59. An unserved type gives 16, and an unserved kind
    // gives 90 for a read but 91 for a write.
    const Case cases[] = {
        {"ABLS read of type 3", [&] { return read(s, abls(1, 3), &a); }, 0},
        {"ABLS read of type 4", [&] { return read(s, abls(1, 4), &a); }, 16},
        {"ABLS write of type 4", [&] { return write(s, abls(1, 4), four); }, 16},
        {"parameter read of 16 bytes", [&] { return read(s, parameter(1, 16), &a); }, 0},
        {"parameter read of 17 bytes", [&] { return read(s, parameter(1, 17), &a); }, 59},
        {"parameter write of 0 bytes", [&] { return write(s, parameter(1, 0), four); }, 59},
        {"record read of type 6", [&] { return read(s, record(6, 2), &a); }, 16},
        {"record read of type 10 and 11 bytes", [&] { return read(s, record(10, 11), &a); }, 59},
        {"record read without a buffer", [&] { return read(s, record(5, 2), nullptr); }, 64},
        {"record write of type 5", [&] { return write(s, record(5, 2), four); }, 16},
        {"record write of type 27", [&] { return write(s, record(27, 2), four); }, 16},
        {"record write of type 1 and 0 bytes", [&] { return write(s, record(1, 0), four); }, 59},
        {"record write of type 6 and 10 bytes",
         [&] { return write(s, record(6, 10), Bytes(10, 1)); }, 0},
        {"record write of type 8 and 11 bytes",
         [&] { return write(s, record(8, 11), Bytes(11, 1)); }, 59},
        {"read of kind 3", [&] { return read(s, Block{3}, &a); }, 90},
        {"write of kind 3", [&] { return write(s, Block{3}, four); }, 91},
        {"command 41", [&] { return command(s, 41); }, 0},
        {"command 40", [&] { return command(s, 40); }, 93},
        {"command 44", [&] { return command(s, 44); }, 93},
        {"monitor",
         [&] { return sets->add(s, device, kWgc, kRequestMonitor, [](INSTR_STRUCT&) {}); }, 63},
    };
    for (const Case& c : cases) EXPECT_EQ(c.add(), c.expected) << c.name;
}

TEST_F(WgcTest, ACommandCompletesOnlyWithItsOwnEcho) {
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    ASSERT_EQ(command(s, 41, &tag), 0);
    // Peeked before run: this is the number the next message built will carry.
    const uint8_t sequence = wgcPeekSequence();
    run(s);
    EXPECT_EQ(messages(), std::vector<Bytes>{sent({0x02, sequence})});
    // The right command with the wrong number must not complete it. The cast wraps 255 to 0, as
    // the one-byte field does.
    answer({0x02, uint8_t(sequence + 1)});
    answer({0x02, sequence}, 0x81);  // to another node
    EXPECT_EQ(reqGetStatus(tag), wnx::kPending);
    answer({0x02, sequence});
    EXPECT_EQ(reqGetStatus(tag), 0);

    // The library's sequence moves on with every message built.
    bus.clearFrames();
    Set* again = sets->make();
    ASSERT_EQ(command(again, 43), 0);
    run(again);
    EXPECT_EQ(messages(), std::vector<Bytes>{sent({0x01, uint8_t(sequence + 1)})});
}

TEST_F(WgcTest, ReadsDeliverTheirDataOrOneWhenItDoesNotFit) {
    struct Case {
        const char* name;
        Block block;
        Bytes message;
        Bytes answer;
        int32_t status;
        Bytes value;
        uint32_t length;
    };
    // In a record message the second byte counts the bytes after it, and the last byte of a read
    // is the type plus 12: type 4 gives 0x10, type 10 gives 0x16. The block's offset of 0x0010 is
    // not sent; reads carry 0 there. In the case that is too long, the length reports the 3 bytes
    // received while the buffer stays untouched, hence the zeros.
    const Case cases[] = {
        {"parameter", parameter(0x10, 2), {0x00, 0x10}, {0x10, 0x12, 0x34}, 0, {0x12, 0x34}, 2},
        {"parameter too long", parameter(0x10, 2), {0x00, 0x10}, {0x10, 1, 2, 3}, 1, {0, 0, 0}, 3},
        {"record type 4",
         record(4, 3, 0x0203),
         {0xC0, 0x05, 0x02, 0x03, 0, 0, 0x10},
         {0xC6, 3, 7, 8, 9},
         0,
         {7, 8, 9},
         3},
        {"record type 5, low byte first",
         record(5, 2, 0x0203),
         {0xC0, 5, 2, 3, 0, 0, 0x11},
         {0x41, 0x12, 0x34},
         0,
         {0x34, 0x12},
         2},
        {"record type 10",
         record(10, 1, 0x0203),
         {0xC0, 5, 2, 3, 0, 0, 0x16},
         {0x04, 0x5A},
         0,
         {0x5A},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clearFrames();
        Set* s = sets->make();
        Answer& a = answers.emplace_back();
        ASSERT_EQ(read(s, c.block, &a), 0);
        run(s);
        EXPECT_EQ(messages(), std::vector<Bytes>{sent(c.message)});
        Bytes wrongKind = c.answer;
        // Flipping the top bit of the first byte (0x10 becomes 0x90) leaves the rest valid, so
        // only the kind of answer can be the reason it is not taken.
        wrongKind[0] ^= 0x80;
        answer(wrongKind);
        EXPECT_EQ(a.status(), wnx::kPending);
        answer(c.answer);
        EXPECT_EQ(a.status(), c.status);
        EXPECT_EQ(a.length, c.length);
        EXPECT_EQ(a.value(), c.value);
    }
}

TEST_F(WgcTest, AnAblsReadTakesTheAnswerOfItsSequenceAndType) {
    Set* s = sets->make();
    Answer& a = answers.emplace_back();
    ASSERT_EQ(read(s, abls(0x0102, 2), &a), 0);
    const uint8_t sequence = wgcPeekSequence();
    run(s);
    // The item goes low byte first, unlike a record number, and the type goes out one higher: item
    // 0x0102 of type 2 becomes 02 01 03.
    EXPECT_EQ(messages(), std::vector<Bytes>{sent({0xC2, 0x04, sequence, 0x02, 0x01, 3})});
    answer({0xC3, 0x08, uint8_t(sequence + 1), 2, 1, 3, 1, 2, 3, 4});  // another sequence
    answer({0xC3, 0x08, sequence, 2, 1, 4, 1, 2, 3, 4});               // another type
    answer({0xC3, 0x08, sequence, 2, 1, 3, 1, 2, 3});                  // short
    EXPECT_EQ(a.status(), wnx::kPending);
    answer({0xC3, 0x08, sequence, 2, 1, 3, 9, 8, 7, 6});
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(a.value(), (Bytes{9, 8, 7, 6}));
}

TEST_F(WgcTest, RecordWritesEndAtTheirConfirmationOrWithTheirResult) {
    // Type 0 is not answered: done once it went out.
    Set* s = sets->make();
    INSTR_STRUCT* unanswered = nullptr;
    ASSERT_EQ(write(s, record(0, 2), {0xAA, 0xBB}, &unanswered), 0);
    run(s);
    EXPECT_EQ(messages(),
              std::vector<Bytes>{sent({0xC0, 7, 0x02, 0x03, 0x00, 0x10, 0x00, 0xAA, 0xBB})});
    EXPECT_EQ(reqGetStatus(unanswered), 0);

    // Type 6 is written from the record's start; the result maps to the library's status.
    bus.clearFrames();
    Set* other = sets->make();
    INSTR_STRUCT* refused = nullptr;
    // The block still holds offset 0x0010, but the message carries 0. The confirmation is matched
    // against the offset sent, so the one naming 00 10 is passed over.
    ASSERT_EQ(write(other, record(6, 1), {0x11}, &refused), 0);
    run(other);
    EXPECT_EQ(messages(), std::vector<Bytes>{sent({0xC0, 6, 0x02, 0x03, 0, 0, 0x12, 0x11})});
    answer({0xC5, 0x03, 0x01, 0x00, 0x10});  // another offset
    EXPECT_EQ(reqGetStatus(refused), wnx::kPending);
    answer({0xC5, 0x03, 0x01, 0x00, 0x00});
    EXPECT_EQ(reqGetStatus(refused), 210);  // flash not erased
}

TEST_F(WgcTest, ABusyRecordWriteWaitsAtLeastTwoSecondsReporting217) {
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    // With one try of 500 ms, the request would have failed long before the checks below if the
    // busy answer did not extend its wait.
    ASSERT_EQ(write(s, record(1, 1), {0x42}, &tag, 500, 1), 0);
    run(s);
    ASSERT_EQ(messages().size(), 1u);
    // The third byte is the result, here busy, and the last two repeat the offset.
    answer({0xC5, 0x03, 0xFF, 0x00, 0x10});
    EXPECT_EQ(reqGetStatus(tag), 217);
    // With the 20 ms inside answer this comes to 1920 ms, just short of the two seconds.
    runFor(1900);
    EXPECT_EQ(messages().size(), 1u);  // no try counted, nothing sent again
    EXPECT_EQ(reqGetStatus(tag), 217);
    answer({0xC5, 0x03, 0x00, 0x00, 0x10});
    EXPECT_EQ(reqGetStatus(tag), 0);
}

TEST_F(WgcTest, AblsWritesGoOutOneByOneBehindTheirOwnSecurityHandshake) {
    Set* s = sets->make();
    INSTR_STRUCT* high = nullptr;
    INSTR_STRUCT* low = nullptr;
    INSTR_STRUCT* recordWrite = nullptr;
    ASSERT_EQ(write(s, abls(0x0101, 0), {5, 6, 7, 8}, &low), 0);
    ASSERT_EQ(write(s, abls(0x0102, 1), {1, 2, 3, 4}, &high), 0);
    ASSERT_EQ(write(s, record(2, 1, 0x0001, 0), {0x33}, &recordWrite), 0);
    const uint8_t sequence = wgcPeekSequence();
    run(s);
    const Bytes seedRead = sent({0x00, 0x45});
    const Bytes recordMessage = sent({0xC0, 6, 0x00, 0x01, 0x00, 0x00, 0x02, 0x33});
    // The record write needs no handshake and goes out beside the first seed read, in either
    // order. The second ABLS write has to wait, so there is only one seed read.
    std::vector<Bytes> expected{recordMessage, seedRead};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedMessages(), expected);
    answer({0xC5, 0x03, 0x00, 0x00, 0x00});
    EXPECT_EQ(reqGetStatus(recordWrite), 0);

    // The key for a seed under this test's rule: the seed turned five places.
    bus.clearFrames();
    answer({0x45, 0x12, 0x34});
    const Bytes lowWrite = sent({0xC1, 0x08, sequence, 0x01, 0x01, 1, 5, 6, 7, 8});
    // 0x1234 turned left by five is 0x4682, sent behind the leading 0x46. The seed read for the
    // next write follows at once, while this write still waits for its confirmation.
    EXPECT_EQ(messages(), (std::vector<Bytes>{sent({0x46, 0x46, 0x82}), lowWrite, seedRead}));
    EXPECT_EQ(reqGetStatus(low), wnx::kPending);
    // The confirmation must repeat the written value too, not just the sequence, item and type.
    answer({0xC3, 0x08, sequence, 0x01, 0x01, 1, 5, 6, 7, 9});  // another value
    EXPECT_EQ(reqGetStatus(low), wnx::kPending);
    answer({0xC3, 0x08, sequence, 0x01, 0x01, 1, 5, 6, 7, 8});
    EXPECT_EQ(reqGetStatus(low), 0);

    bus.clearFrames();
    answer({0x45, 0x00, 0x01});
    const Bytes highWrite = sent({0xC1, 0x08, uint8_t(sequence + 1), 0x02, 0x01, 2, 1, 2, 3, 4});
    // Seed 0x0001 gives key 0x0020. No third seed read follows, as no ABLS write is left to send.
    EXPECT_EQ(messages(), (std::vector<Bytes>{sent({0x46, 0x00, 0x20}), highWrite}));
    answer({0xC3, 0x08, uint8_t(sequence + 1), 0x02, 0x01, 2, 1, 2, 3, 4});
    EXPECT_EQ(reqGetStatus(high), 0);
    runFor(10000);
    EXPECT_EQ(messages().size(), 2u);  // nothing more goes out
}

TEST_F(WgcTest, AFailedSeedReadCancelsOnlyItsOwnAblsWrite) {
    Set* s = sets->make();
    INSTR_STRUCT* first = nullptr;
    INSTR_STRUCT* second = nullptr;
    ASSERT_EQ(write(s, abls(0x0001, 0), {1, 1, 1, 1}, &first, 500, 1), 0);
    ASSERT_EQ(write(s, abls(0x0002, 0), {2, 2, 2, 2}, &second, 500, 1), 0);
    run(s);
    EXPECT_EQ(messages(), std::vector<Bytes>{sent({0x00, 0x45})});
    // The first seed read runs out at about 500 ms and the second goes out then, so its own 500 ms
    // are still running when the seed arrives below.
    runFor(600);  // no seed
    EXPECT_EQ(reqGetStatus(first), wnx::kNoResponse);
    EXPECT_EQ(reqGetStatus(second), wnx::kPending);
    EXPECT_EQ(messages(), (std::vector<Bytes>{sent({0x00, 0x45}), sent({0x00, 0x45})}));
    answer({0x45, 0x00, 0x01});
    // The bus was not cleared, so both seed reads count: key and write are the third and fourth
    // messages. The assertion also guards the indexing that follows.
    ASSERT_EQ(messages().size(), 4u);
    EXPECT_EQ(messages()[2], sent({0x46, 0x00, 0x20}));
    // Index 3 is the first byte behind the header, here that of an ABLS write.
    EXPECT_EQ(messages()[3][3], 0xC1);
}

TEST_F(WgcTest, AnUnansweredAblsWriteGoesThroughTheHandshakeAgain) {
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    ASSERT_EQ(write(s, abls(0x0001, 0), {1, 1, 1, 1}, &tag, 500, 2), 0);
    const uint8_t sequence = wgcPeekSequence();
    run(s);
    const Bytes seedRead = sent({0x00, 0x45});
    // Kept for both rounds: the repeated write goes out with the same sequence number, so it must
    // equal the first byte for byte.
    const Bytes ablsWrite = sent({0xC1, 0x08, sequence, 0x01, 0x00, 1, 1, 1, 1, 1});
    answer({0x45, 0x00, 0x01});
    EXPECT_EQ(messages(), (std::vector<Bytes>{seedRead, sent({0x46, 0x00, 0x20}), ablsWrite}));
    bus.clearFrames();
    runFor(600);  // no answer to the write: a fresh seed first
    EXPECT_EQ(messages(), std::vector<Bytes>{seedRead});
    EXPECT_EQ(reqGetStatus(tag), wnx::kPending);
    // A different seed from the first round shows that the key is worked out anew: 0x0002 gives
    // 0x0040, not the earlier 0x0020.
    answer({0x45, 0x00, 0x02});
    EXPECT_EQ(messages(), (std::vector<Bytes>{seedRead, sent({0x46, 0x00, 0x40}), ablsWrite}));
    answer({0xC3, 0x08, sequence, 0x01, 0x00, 1, 1, 1, 1, 1});
    EXPECT_EQ(reqGetStatus(tag), 0);
}

TEST_F(WgcTest, ASetPreparedAgainWithoutChangesKeepsItsRequests) {
    Set* s = sets->make();
    Answer& a = answers.emplace_back();
    ASSERT_EQ(read(s, parameter(0x20, 1), &a), 0);
    // The same set runs twice with nothing added in between, and the second answer lands in the
    // same buffer. The values 0 and 1 tell the rounds apart, so a result left over from the first
    // would fail the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bus.clearFrames();
        run(s);
        EXPECT_EQ(messages(), std::vector<Bytes>{sent({0x00, 0x20})});
        answer({0x20, uint8_t(round)});
        EXPECT_EQ(a.status(), 0);
        EXPECT_EQ(a.value(), Bytes{uint8_t(round)});
    }
}

}  // namespace
}  // namespace datalink::tests
