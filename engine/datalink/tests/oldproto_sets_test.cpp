// The old protocol's request sets and instruction sets on their own: how they order, merge and
// bind the requests they hold, where seed answers land, and which option changes throw the
// built requests away.
#include "oldproto_fixture.h"
#include "protocols/oldproto/access_state.h"
#include "protocols/oldproto/command_requests.h"
#include "protocols/oldproto/data_requests.h"
#include "protocols/oldproto/old_proto_set.h"
#include "protocols/oldproto/request_sets.h"
#include "protocols/oldproto/secure_write.h"

namespace datalink::tests {
namespace {

// Requests are built directly and handed to the request sets, so ordering, merging and binding are
// seen without traffic to an ECU. The tests add requests, run the set's steps in order (optimise,
// or bind and then build), and read the result back with forEach. The last test goes one level up,
// to a whole protocol set that derives its built requests from library requests. Requests made
// with new are left to the set that takes them, while library requests stay the test's to destroy.
class OldProtoSets : public OldProtoTest {
  protected:
    OReadRequest* readOf(uint32_t key, uint32_t offset, uint32_t length, int16_t wide = 0) {
        return new OReadRequest(generic(device), key, offset, length, wide, 1, 0, 0);
    }
    // The cast is unchecked, so this fits only sets whose requests are all ODEXRequests.
    static std::vector<uint32_t> lengths(const RequestSet& set) {
        std::vector<uint32_t> out;
        set.forEach([&](GenericRequest* r) { out.push_back(static_cast<ODEXRequest*>(r)->length()); });
        return out;
    }
    // Requests hold this by pointer, so it has to outlive them; as a fixture member it outlasts
    // the sets local to a test.
    OldMfpAccessState access;
};

TEST_F(OldProtoSets, DataSetsOrderMergeAndKeepTheWidthsApart) {
    struct Case {
        const char* name;
        std::function<RequestSet*()> make;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int16_t>> reads;  // key, at, length, wide
        uint32_t options;
        std::vector<uint32_t> lengths;
    };
    // Option 0x400 stops the packing of different items but not the joining of adjacent addresses:
    // 0x100 and 0x104 with 4 bytes each become one read of 8. For the same item the longer read
    // comes first. Reads of unequal width stay apart even with options 0. Three packed items show
    // as one request whose own length is still 2, not 6.
    const Case cases[] = {
        {"item 12 with 2 and 4 bytes", [] { return new XDNRequestSet(0); },
         {{12, 0, 2, 0}, {12, 0, 4, 0}}, 0x400, {4, 2}},
        {"absolute 0x100 and 0x104", [] { return new XDARequestSet(0); },
         {{0xFFFFFFFF, 0x104, 4, 0}, {0xFFFFFFFF, 0x100, 4, 0}}, 0x400, {8}},
        {"no joins", [] { return new XDARequestSet(0); },
         {{0xFFFFFFFF, 0x104, 4, 0}, {0xFFFFFFFF, 0x100, 4, 0}}, 0x431, {4, 4}},
        {"wide and narrow", [] { return new XDNRequestSet(0); }, {{5, 0, 2, 0}, {5, 0, 2, 1}}, 0,
         {2, 2}},
        {"three items packed", [] { return new XDNRequestSet(0); },
         {{1, 0, 2, 0}, {2, 0, 2, 0}, {3, 0, 2, 0}}, 0, {2}},
        {"three items with packing off", [] { return new XDNRequestSet(0); },
         {{1, 0, 2, 0}, {2, 0, 2, 0}, {3, 0, 2, 0}}, 0x400, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RequestSet> set(c.make());
        // The options have to be in place before optimise(), which works by them.
        set->setOptions(c.options);
        for (auto [key, at, length, wide] : c.reads) ASSERT_EQ(set->add(readOf(key, at, length, wide)), 1);
        set->optimise();
        EXPECT_EQ(lengths(*set), c.lengths);
    }
}

TEST_F(OldProtoSets, ASeedAnswerLandsInTheItemSetsScratchAlsoAfterAClear) {
    XDNRequestSet set(0);
    access.restricted = 1;
    // The round number is the first answer byte, so the second round cannot pass on bytes left
    // from the first.
    for (uint8_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto* seed = new ORACRequest(generic(device), 0, &access, 0, 0);
        // 16442 is 0x403A, the field that the answer below carries as 0x3A, 0x40.
        ASSERT_EQ(seed->key(), 16442u);
        ASSERT_EQ(set.add(seed), 1);
        // Binding gives the request its place in the set's scratch and so comes before the answer
        // is offered. It is repeated each round because clear() empties the set.
        ASSERT_EQ(set.bindAll(), 1);
        ASSERT_EQ(set.buildAll(), 1);
        const Bytes answer{7, 0xA4, 0x3A, 0x40, round, 2, 3, 4};
        EXPECT_EQ(seed->offerMessage(answer.data(), uint16_t(answer.size())), 1);
        EXPECT_EQ(Bytes(set.seedScratch(), set.seedScratch() + 4), (Bytes{round, 2, 3, 4}));
        set.clear();
    }
}

TEST_F(OldProtoSets, CommandAndSecureSetsKeepTheirOrder) {
    XCMDRequestSet commands(0);
    for (int32_t n : {4, 3, 4, 0}) ASSERT_EQ(commands.add(new OCmdRequest(generic(device), n, 0x66, 0, 0)), 1);
    commands.optimise();
    std::vector<int32_t> order;
    commands.forEach([&](GenericRequest* r) { order.push_back(static_cast<OCmdRequest*>(r)->command()); });
    // Added in front of one another: 0, 4, 3, 4; the two 4s merge.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 4, 3}));

    SecureRequestSet secure(0);
    std::vector<GenericRequest*> made;
    // The offsets are deliberately unsorted: the expected order is 0x200, 0x100, 0x300, the
    // reverse of adding. Sorting by offset would give another result.
    for (uint32_t offset : {0x300u, 0x100u, 0x200u}) {
        made.push_back(new OSecureWriteRequest(generic(device), 0xFFFFFFFF, 0, offset, 0, nullptr,
                                               &access, 1, 0, 0));
        ASSERT_EQ(secure.add(made.back()), 1);
    }
    secure.optimise();
    std::vector<GenericRequest*> kept;
    secure.forEach([&](GenericRequest* r) { kept.push_back(r); });
    // Comparing pointers shows that the very same three requests remain, none merged or replaced.
    EXPECT_EQ(kept, (std::vector<GenericRequest*>{made[2], made[1], made[0]}));
}

TEST_F(OldProtoSets, OnlyOptionsTheRequestsDependOnThrowTheBuiltRequestsAway) {
    OldMfpProtoSet set(0);
    std::vector<INSTR_STRUCT*> requests;
    Answer& a = fresh();
    // Creates a library request, lets the caller fill in its descriptor, and adds it. The pointer
    // is also kept in requests, both for the walk's expected order and for the final reqDestroy.
    auto make = [&](int32_t type, auto fill) {
        INSTR_STRUCT* r = nullptr;
        EXPECT_EQ(reqCreate(&r, type, WNX_DATA_LINK{device, 0, 0, 0}, devLookup(device)), 0);
        fill(*r);
        requests.push_back(r);
        EXPECT_EQ(set.addRequest(r), 0);
    };
    make(kRequestRead, [&](INSTR_STRUCT& r) {
        r.descriptor.read = WNX_READ_PARAMS{2, 1, 7, 0, {}};
        r.buffer = a.buffer;
        r.length = &a.length;
    });
    // The write request keeps only a pointer to these bytes, so they have to stay alive as long as
    // it is in use.
    const Bytes data{1, 2};
    make(kRequestWrite, [&](INSTR_STRUCT& r) {
        r.descriptor.write = WNX_WRITE_PARAMS{2, 1, 7, 0, 1, {}};
        r.data = data.data();
    });
    make(kRequestCommand, [&](INSTR_STRUCT& r) { r.descriptor.command.number = 0; });
    // One non-empty lead set is enough to count as built; an instruction set with only empty ones
    // counts as thrown away.
    auto built = [&](OldMfpInstructionSet& s) {
        for (const auto& lead : s.leadSets())
            if (!lead->isEmpty()) return true;
        return false;
    };
    auto allBuilt = [&] { return built(set.reads()) && built(set.writes()) && built(set.commands()); };
    Device* d = devLookup(device);
    ASSERT_EQ(set.prepare(d), 0);
    EXPECT_TRUE(allBuilt());
    // Going from 0 to 0x002 keeps what was built. The next call changes only bit 0x001, and that
    // discards reads, writes and commands alike.
    set.setOptions(0x002, d);
    EXPECT_TRUE(allBuilt());
    set.setOptions(0x003, d);
    EXPECT_FALSE(built(set.reads()) || built(set.writes()) || built(set.commands()));
    // Discarding leaves the library requests in the set, so another prepare() builds everything
    // again.
    ASSERT_EQ(set.prepare(d), 0);
    EXPECT_TRUE(allBuilt());

    // The walk the library uses to empty a set: commands, writes, reads.
    std::vector<INSTR_STRUCT*> walked;
    for (set.first(); INSTR_STRUCT* r = set.current(); set.next()) walked.push_back(r);
    EXPECT_EQ(walked, (std::vector<INSTR_STRUCT*>{requests[2], requests[1], requests[0]}));
    // Each round goes back to the first request after a removal and ends when current() returns
    // null, so no position has to survive the removal.
    for (set.first(); set.current(); set.first()) set.removeCurrent();
    EXPECT_FALSE(built(set.reads()) || built(set.writes()) || built(set.commands()));
    // Removal only took them out of the set; they are destroyed here, once nothing in the set
    // refers to them.
    for (INSTR_STRUCT* r : requests) reqDestroy(r);
}

}  // namespace
}  // namespace datalink::tests
