// The new protocol's set: what it refuses, how it splits long writes by link, when it merges
// reads, which access mode commands get, and that a change rebuilds what it built.
#include <gtest/gtest.h>

#include "datalink/wnx_status.h"
#include "newproto_fixture.h"
#include "protocols/newproto/nmfp_request.h"
#include "protocols/newproto/packed_request.h"

namespace datalink::tests {
namespace {

using NewProtoSets = NewProtoTest;

// (offset, length) of every write chunk the set built, packed ones included.
std::vector<std::pair<uint32_t, uint32_t>> writeChunks(NMfp_ProtocolSet& set) {
    // Collects the chunks from both places a write can live: the plain list and the packed
    // messages. A packed message may also hold reads and commands, so the dynamic_cast leaves
    // those out.
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    auto note = [&](GenericRequest* r) {
        if (auto* w = dynamic_cast<NMfp_WriteReq*>(r)) chunks.emplace_back(w->offset(), w->length());
    };
    set.writes().forEach(note);
    set.packed().forEach([&](GenericRequest* r) {
        static_cast<NMfp_Packed_Request*>(r)->subRequests().forEach(note);
    });
    return chunks;
}

TEST_F(NewProtoSets, ALongWriteIsSplitByWhatTheLinkCarries) {
    struct Case {
        const char* link;
        int32_t instruction;
        LinkSizes sizes;
        std::vector<std::pair<uint32_t, uint32_t>> chunks;
    };
    // The chunks must cover the 2500 bytes without gap or overlap: 1679 + 821, 1005 + 1005 + 490,
    // or 985 + 985 + 530. On J1708 the 985 bytes with a 7-byte head and 4 bytes of packing make
    // the 996-byte message that still fits.
    const Case cases[] = {
        {"J1939", 3, kJ1939Sizes, {{0, 1679}, {1679, 821}}},
        {"USB", 3, kUsbSizes, {{0, 1005}, {1005, 1005}, {2010, 490}}},
        {"J1708", 4, kJ1708Sizes, {{0, 985}, {985, 985}, {1970, 530}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        set = nullptr;
        open(c.instruction, c.sizes);
        process.sent.clear();
        ASSERT_EQ(run({write(1, 0x0042, 0, counting(2500))}), 0);
        EXPECT_EQ(writeChunks(*set), c.chunks);
        // Each chunk gets a message of its own, on J1708 a packed one, because two of them do not
        // fit together.
        ASSERT_EQ(process.sent.size(), c.chunks.size());
        // The second chunk names the item at its offset, in the long form (behind the packed
        // message's head on J1708).
        EXPECT_EQ(process.sent[1][c.instruction == 4 ? 2 : 0], 0x49);
    }
}

// Each request is wrong in one way, and addRequest refuses it at once with a status that names the
// reason, before anything is prepared or sent. For the list of command 22 the count byte decides:
// 7 is accepted and 8 gets the same status as a read of nothing.
TEST_F(NewProtoSets, RequestsTheProtocolCannotCarryAreRefused) {
    open(3);
    struct Case {
        const char* what;
        INSTR_STRUCT* request;
        int32_t status;
    };
    Bytes buffer(8);
    INSTR_STRUCT* badRead = read(7, 1, 0, 8, buffer.data());
    INSTR_STRUCT* emptyRead = read(1, 1, 0, 0, buffer.data());
    INSTR_STRUCT* noBuffer = read(1, 1, 0, 8, nullptr);
    INSTR_STRUCT* badWrite = write(6, 1, 0, counting(4));
    INSTR_STRUCT* badMethod = write(1, 1, 0, counting(4), 3);
    INSTR_STRUCT* badCommand = command(23);
    INSTR_STRUCT* longList = command(22, {252, 8});
    INSTR_STRUCT* longestList = command(22, {252, 7});
    const Case cases[] = {
        {"read type 7", badRead, 90},          {"read of nothing", emptyRead, 59},
        {"read without buffer", noBuffer, 64}, {"write type 6", badWrite, 91},
        {"write method 3", badMethod, 92},     {"command 23", badCommand, 93},
        {"command 22, 8 values", longList, 59}, {"command 22, 7 values", longestList, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set->addRequest(c.request), c.status);
    }
    // The set has a cursor; walking it from the start finds the one accepted request and then
    // null.
    set->rewind();
    EXPECT_EQ(set->current(), longestList);  // nothing refused entered the set
    set->next();
    EXPECT_EQ(set->current(), nullptr);
}

TEST_F(NewProtoSets, AdjacentReadsOfOneItemMergeUnlessEveryMergeIsSwitchedOff) {
    struct Case {
        uint32_t options;
        size_t messages;
    };
    // Merging stops only when all three bits, 0x001, 0x010 and 0x020, are set. Each pair of them
    // still lets these two reads merge into one message.
    const Case cases[] = {{0, 1}, {0x030, 1}, {0x011, 1}, {0x021, 1}, {0x031, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        set = nullptr;
        open(3, kUsbSizes, c.options);
        process.sent.clear();
        Bytes first(10), second(10);
        INSTR_STRUCT* a = read(3, 0x0102, 0, 10, first.data());
        INSTR_STRUCT* b = read(3, 0x0102, 10, 10, second.data());
        // The later half is given first, so the merge has to order by offset. It yields one read
        // of 20 bytes at offset 0, whose answer is cut up again: bytes 0 to 9 for the first
        // buffer, 10 to 19 for the second.
        ASSERT_EQ(run({b, a}), 0);
        ASSERT_EQ(process.sent.size(), c.messages);
        // Without a merge there is no common answer to share out, so that case ends with the
        // message count.
        if (c.messages != 1) continue;
        EXPECT_EQ(process.sent[0], (Bytes{0x46, 0x01, 0x02, 0x00, 0x00, 20}));
        ASSERT_TRUE(process.answer(Bytes{0x47, 0x01, 0x02, 0x00, 0x00, 20} + counting(20)));
        EXPECT_EQ(reqGetStatus(a), 0);
        EXPECT_EQ(reqGetStatus(b), 0);
        EXPECT_EQ(first, counting(10));
        EXPECT_EQ(second, counting(10, 10));
    }
}

TEST_F(NewProtoSets, ThePingIsNeverRestrictedAndCommand12AlwaysIs) {
    struct Case {
        uint32_t options;
        int32_t ping, twelve, other;
    };
    // The options change the mode of an ordinary command such as 5: 1 by default, 0 with 0x100 and
    // 3 with 0x200. Command 11 stays at 0 and command 12 at 3 in all three.
    const Case cases[] = {{0, 0, 3, 1}, {0x100, 0, 3, 0}, {0x200, 0, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        set = nullptr;
        open(3, kJ1939Sizes, c.options);
        for (INSTR_STRUCT* r : {command(11), command(12), command(5)})
            ASSERT_EQ(set->addRequest(r), 0);
        // Adding just stores the caller's request; the command objects looked at below are built
        // by prepare. The set is not started, so nothing is sent.
        ASSERT_EQ(set->prepare(&device), 0);
        std::vector<int32_t> modes;
        set->commands().forEach(
            [&](GenericRequest* r) { modes.push_back(static_cast<NMfp_Request*>(r)->accessMode()); });
        // The commands were added as 11, 12, 5 but are listed as 5, 11, 12, so the ordinary
        // command's mode comes first.
        EXPECT_EQ(modes, (std::vector<int32_t>{c.other, c.ping, c.twelve}));  // by number
    }
}

TEST_F(NewProtoSets, AnAddedRequestRebuildsEverythingAndAnUnchangedSetRunsAgain) {
    open(3);
    Bytes buffer(4), more(4);
    INSTR_STRUCT* a = read(1, 0x0020, 0, 4, buffer.data());
    ASSERT_EQ(run({a}), 0);
    set->reads().first();
    // Kept to compare addresses: the same object after the second run shows that prepare did not
    // rebuild. It must not be used once a request has been added, since that discards what was
    // built.
    const GenericRequest* built = set->reads().current();
    ASSERT_TRUE(process.answer({0x44, 0x00, 0x20, 0x04, 1, 2, 3, 4}));
    EXPECT_EQ(reqGetStatus(a), 0);

    ASSERT_EQ(prepareAndStart(), 0);  // unchanged: the same request again
    set->reads().first();
    EXPECT_EQ(set->reads().current(), built);
    // The second run puts the finished read back to pending, and the new answer overwrites the old
    // data in the same buffer.
    EXPECT_EQ(reqGetStatus(a), wnx::kPending);
    ASSERT_TRUE(process.answer({0x44, 0x00, 0x20, 0x04, 5, 6, 7, 8}));
    EXPECT_EQ(buffer, (Bytes{5, 6, 7, 8}));

    // A new request invalidates the whole build at once, before the next prepare. Both reads are
    // then built anew, so the one already answered is sent and answered again.
    INSTR_STRUCT* b = read(1, 0x0030, 0, 4, more.data());
    ASSERT_EQ(set->addRequest(b), 0);
    EXPECT_TRUE(set->reads().isEmpty());  // what was built is gone
    ASSERT_EQ(prepareAndStart(), 0);
    size_t reads = 0;
    set->reads().forEach([&](GenericRequest*) { ++reads; });
    EXPECT_EQ(reads, 2u);
    // The answers come in the opposite order to the adding; each finds its read by name.
    ASSERT_TRUE(process.answer({0x44, 0x00, 0x30, 0x04, 9, 9, 9, 9}));
    ASSERT_TRUE(process.answer({0x44, 0x00, 0x20, 0x04, 1, 1, 1, 1}));
    EXPECT_EQ(reqGetStatus(a), 0);
    EXPECT_EQ(reqGetStatus(b), 0);
    EXPECT_EQ(more, (Bytes{9, 9, 9, 9}));
}

TEST_F(NewProtoSets, OverlappingWritesSendOneSetOfBytesWithoutTouchingTheCallersData) {
    // The second write covers bytes 4 to 7 of the first. One message of 8 bytes goes out instead
    // of two, holding the first write's data throughout and none of the 0xEE bytes.
    open(3, kUsbSizes);
    const Bytes first = counting(8), second(4, 0xEE);
    INSTR_STRUCT* a = write(3, 0x0050, 0, first);
    INSTR_STRUCT* b = write(3, 0x0050, 4, second);
    ASSERT_EQ(run({a, b}), 0);
    ASSERT_EQ(process.sent.size(), 1u);
    // The set walks its newest request first: the earlier write's bytes win the overlap.
    EXPECT_EQ(process.sent[0], Bytes({0x47, 0x00, 0x50, 0x00, 0x00, 8}) + counting(8));
    // The overlap has to be settled in the set's own copy, because the caller still owns these
    // bytes and may send them again.
    EXPECT_EQ(*datas[1], Bytes(4, 0xEE));  // the caller's data stay as they were
}

}  // namespace
}  // namespace datalink::tests
