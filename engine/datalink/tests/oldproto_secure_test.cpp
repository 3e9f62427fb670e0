// Secure writes against an ECU with memory, a secure-write buffer and the two commands that
// prepare and commit a chunk (the commit copies the announced words from the buffer to the
// target), on the manual clock.
#include <map>

#include "api/set.h"
#include "oldproto_fixture.h"

namespace datalink::tests {
namespace {

// The fixture plays the ECU in memory: SetUp installs answer() as the responder, so each message
// of a secure write is answered from the fields below and changes them. A write first reads the
// buffer's address and size, resolves an item's address when one is named, then sends data into
// the buffer and has it copied to the target. secure() runs one such write and leaves the targets,
// word counts and chunks it caused in the record vectors. Tests set the buffer fields before
// calling secure(), then compare the records and the memory at the target.
class OldProtoSecure : public OldProtoTest {
  protected:
    void SetUp() override {
        OldProtoTest::SetUp();
        ecu = [this](const Bytes& m) { return answer(m); };
    }

    // The ECU's side of the protocol, as far as secure writes use it.
    std::vector<Bytes> answer(const Bytes& m) {
        // Each twelve-byte message starting with 3 is acknowledged, but only the one ending in
        // 0x51 changes memory; the preparing command needs no more than its answer.
        if (m.size() == 12 && m[0] == 3) {
            if (m[11] == 0x51) {  // commit: the announced words from the buffer to the target
                // The count is in words, so 6 words copy 12 bytes. The casts wrap addresses at 16
                // bits, which keeps each index inside the 64 KiB memory. An item never written
                // reads as 0 from the map, so a commit without a word count copies nothing.
                for (uint32_t i = 0; i < 2u * items[0x4050]; ++i)
                    memory[uint16_t(items[0x404C] + i)] = memory[uint16_t(bufferAddress + i)];
                ++commits;
            }
            return {kDone};
        }
        // An empty list means the ECU stays silent, unlike kDone, which is an answer.
        if (m.size() < 4 || m[0] != 5) return {};
        const uint8_t kind = m[1] & 0xF0, n = m[1] & 0x0F;
        const uint16_t field = uint16_t(m[2] | (m[3] << 8));
        if (kind == 0xE0) {
            uint16_t value = field == 0x404E ? bufferAddress : field == 0x4054 ? bufferSize : 0;
            Bytes out{7, uint8_t(0xA0 | n), m[2], m[3]};
            // The value goes out low byte first and further bytes are padded with 7. With n = 2
            // and 0x8000 the answer is 7, 0xA2, 0x4E, 0x40, 0x00, 0x80.
            for (uint8_t i = 0; i < n; ++i) out.push_back(i < 2 ? uint8_t(value >> (8 * i)) : 7);
            return {out};
        }
        if (kind == 0x60) return {cat({{7, 0x22, m[2], m[3]}, le16(itemAddress)})};
        if (kind == 0xA0) {
            items[field] = uint16_t(m[4] | (m[5] << 8));
            if (field == 0x404C) targets.push_back(items[field]);
            if (field == 0x4050) wordCounts.push_back(items[field]);
            return {kDone};
        }
        if (kind == 0x80) {
            // The low nibble holds lengths of 1 to 15, with data from byte 4. A nibble of 0 means
            // that byte 4 holds the length and the data starts one byte later, as a 16-byte chunk
            // needs.
            const size_t from = n ? 4 : 5, length = n ? n : m[4];
            chunks.push_back({field, uint16_t(length)});
            for (size_t i = 0; i < length; ++i) memory[uint16_t(field + i)] = m[from + i];
            return {kDone};
        }
        return {};
    }

    // Runs one write to its end and returns its request. The three records are cleared first so a
    // case sees only its own traffic, while memory and items carry over from earlier cases. The
    // check is an EXPECT because gtest's ASSERT macros need a function returning void.
    INSTR_STRUCT* secure(uint32_t type, uint32_t name, uint32_t offset, const Bytes& data) {
        targets.clear();
        wordCounts.clear();
        chunks.clear();
        Set* s = nextCase();
        INSTR_STRUCT* tag = nullptr;
        EXPECT_EQ(write(s, 0, type, name, offset, 2, data, &tag), 0);
        run(s, {tag});
        return tag;
    }
    // Bytes rise from 0x40, so 100 bytes end at 0xA3: all differ from each other and from the 0xEE
    // fill, and a shifted or missing byte shows in a comparison.
    static Bytes counting(size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x40 + i);
        return b;
    }
    // There is no wrap here, so address + n must not pass 0x10000.
    Bytes at(uint16_t address, size_t n) const {
        return Bytes(memory.begin() + address, memory.begin() + address + n);
    }

    uint16_t bufferAddress = 0x8000;
    uint16_t bufferSize = 64;
    uint16_t itemAddress = 0x3000;
    // One byte for each 16-bit address; the fill marks what was never written.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0xEE);
    std::map<uint16_t, uint16_t> items;
    std::vector<uint16_t> targets, wordCounts;
    std::vector<std::pair<uint16_t, uint16_t>> chunks;  // buffer address, length
    int commits = 0;
};

// Empty data succeeds before even the buffer parameters are read.
TEST_F(OldProtoSecure, NothingToWriteCompletesWithoutAMessage) {
    INSTR_STRUCT* tag = secure(4, 0xFFFFFFFF, 0x1000, {});
    EXPECT_EQ(reqGetStatus(tag), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(OldProtoSecure, AnAbsoluteAddressTakesTheBufferFromItsItemsWithoutResolving) {
    const Bytes data = counting(10);
    INSTR_STRUCT* tag = secure(4, 0xFFFFFFFF, 0x1000, data);
    EXPECT_EQ(reqGetStatus(tag), 0);
    const std::vector<Bytes> sent = messages();
    ASSERT_GE(sent.size(), 2u);
    // 0xE2 asks for two bytes, and the field follows low byte first: 0x404E is the buffer's
    // address, 0x4054 its size.
    EXPECT_EQ(sent[0], (Bytes{5, 0xE2, 0x4E, 0x40}));
    EXPECT_EQ(sent[1], (Bytes{5, 0xE2, 0x54, 0x40}));
    for (const Bytes& m : sent) EXPECT_NE(m[1] & 0xF0, 0x60);  // no address read
    EXPECT_EQ(at(0x1000, 10), data);
}

TEST_F(OldProtoSecure, AnOddTargetTakesALeadByteAndEveryByteReachesItsAddress) {
    struct Case {
        const char* name;
        uint16_t bufferSize;
        size_t length;
        std::vector<uint16_t> targets, words;
        std::vector<std::pair<uint16_t, uint16_t>> chunks;
    };
    // A target of 0x1001 is announced as 0x1000 and the data starts at 0x8001. Ten bytes plus the
    // lead byte make 11, rounded up to 6 words. With a 16-byte buffer the lead byte leaves room
    // for 15, then 16 and the last 9 follow: 8, 8 and 5 words.
    const Case cases[] = {
        {"one chunk", 64, 10, {0x1000}, {6}, {{0x8001, 10}}},
        {"three chunks", 16, 40, {0x1000, 0x1010, 0x1020}, {8, 8, 5},
         {{0x8001, 15}, {0x8000, 16}, {0x8000, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must precede secure(), since the ECU answers the size read from this field.
        bufferSize = c.bufferSize;
        const Bytes data = counting(c.length);
        INSTR_STRUCT* tag = secure(4, 0xFFFFFFFF, 0x1001, data);
        EXPECT_EQ(reqGetStatus(tag), 0);
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(wordCounts, c.words);
        EXPECT_EQ(chunks, c.chunks);
        EXPECT_EQ(at(0x1001, c.length), data);
    }
}

TEST_F(OldProtoSecure, ChunksFollowTheBufferAndStopBelowTheProtectedArea) {
    struct Case {
        const char* name;
        uint16_t offset;
        size_t length;
        std::vector<uint16_t> targets, words;
        size_t written;
    };
    // 100 bytes split into 64 and 36, or 32 and 18 words. At 0xBFF0 only 15 bytes are moved, up to
    // 0xBFFE, rounded up to 8 words; the status is still 0 although 17 bytes stay behind.
    const Case cases[] = {
        {"100 bytes through 64", 0x1000, 100, {0x1000, 0x1040}, {32, 18}, 100},
        {"32 bytes at 0xBFF0", 0xBFF0, 32, {0xBFF0}, {8}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = counting(c.length);
        INSTR_STRUCT* tag = secure(4, 0xFFFFFFFF, c.offset, data);
        EXPECT_EQ(reqGetStatus(tag), 0);
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(wordCounts, c.words);
        size_t moved = 0;
        for (auto [address, length] : chunks) moved += length;
        EXPECT_EQ(moved, c.written);
        EXPECT_EQ(at(c.offset, c.written), Bytes(data.begin(), data.begin() + c.written));
    }
}

TEST_F(OldProtoSecure, AnItemsAddressIsResolvedAndBadTargetsAreRefused) {
    const Bytes data = counting(4);
    INSTR_STRUCT* tag = secure(3, 0x55, 4, data);
    EXPECT_EQ(reqGetStatus(tag), 0);
    // The third message follows the two parameter reads and asks for item 0x55's address. The ECU
    // answers 0x3000, and offset 4 leads to 0x3004.
    EXPECT_EQ(messages()[2], (Bytes{5, 0x62, 0x55, 0x00}));
    EXPECT_EQ(at(0x3004, 4), data);

    // Each found out after the two parameter reads.
    tag = secure(4, 0xFFFFFFFF, 0xC000, data);
    EXPECT_EQ(reqGetStatus(tag), wnx::kInvalidWriteMethod);
    // Two messages mean that no chunk, item write or command followed the refusal.
    EXPECT_EQ(messages().size(), 2u);
    bufferAddress = 0x8001;
    tag = secure(4, 0xFFFFFFFF, 0, data);
    EXPECT_EQ(reqGetStatus(tag), wnx::kInvalidProtocolAddress);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(OldProtoSecure, AnAbortEndsTheRunningChainAndNothingMoreIsSent) {
    ecu = [](const Bytes&) { return std::vector<Bytes>{}; };  // the ECU keeps silent
    Set* s = sets->make();
    INSTR_STRUCT* tag = nullptr;
    ASSERT_EQ(write(s, 0, 4, 0xFFFFFFFF, 0x1000, 2, counting(8), &tag, 1000, 3), 0);
    sets->process(s);
    drive([&] { return !messages().empty(); });
    ASSERT_EQ(setAbort(s), 0);
    // Checked with no drive() in between, so setAbort itself has to finish the request.
    EXPECT_EQ(tag->done, tag->expected);
    const size_t sent = messages().size();
    // The condition is never true, so the run goes on to its limit and gives a leftover timer the
    // chance to send again.
    drive([] { return false; }, 10000);
    EXPECT_EQ(messages().size(), sent);
}

}  // namespace
}  // namespace datalink::tests
