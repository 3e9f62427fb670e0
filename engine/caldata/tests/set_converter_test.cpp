// Converting uncontrolled and optimized sets into device-level requests and carrying the
// results back: the generic converter (one request per entity) and the secured module's
// (parameters packed into multi-parameter requests), on the module double.
#include <numeric>

#include "sets_fixtures.h"

namespace caldata::test {
namespace {

using moduledouble::Call;
using moduledouble::Link;

// Runs whole sets through the server against the module double, then compares the item results,
// the mappings and the calls the double logged. Entities are described before serve(), looked up
// by name, added to a set request and processed; read() at the end shows whether the replies
// reached them. The fixtures differ only in how they set up the double, and that decides which
// requests a converted set becomes. clearCalls() drops what earlier steps logged, so that the
// counts after it show only the traffic of the step under test.
class CaldataSetConverter : public SetsOnModule {};

class CaldataSetConverterJ1708 : public SetsOnModule {
  protected:
    CaldataSetConverterJ1708() : SetsOnModule(Link::J1708) {}
};

class CaldataSetConverterVorn : public SetsOnModule {
  protected:
    // J1939 again, but with the base's second flag set. The tests on this fixture serve "Wend45"
    // and look for the packed requests through vornCalls().
    CaldataSetConverterVorn() : SetsOnModule(Link::J1939, true) {}
};

// Requests that are already device-level need no translation, so the converted set holds the
// client's very items instead of copies, and results land on them directly.
TEST_F(CaldataSetConverter, DeviceRequestsTravelAsTheClientsOwnItems) {
    module_.setMemory(0x1000, {1, 2, 3, 4, 5, 6});
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    com::Ptr<IQzRequest> first = deviceRead(server, 0x1000, 2);
    com::Ptr<IQzRequest> second = deviceRead(server, 0x1002, 4);
    com::Ptr<IQzSetItem> items[] = {add(set, first.get()), add(set, second.get())};

    ASSERT_EQ(process(server, set), S_OK);
    com::Ptr<IQzCollection> converted = convertedOf(set);
    ASSERT_EQ(countOf(converted), 2);
    for (int32_t i = 0; i < 2; ++i) {
        // COM gives one object the same IUnknown pointer whichever interface it is asked through,
        // so comparing these pointers proves identity, not mere equality.
        EXPECT_EQ(itemAt(converted, i).as<IUnknown>().get(), items[i].as<IUnknown>().get());
        EXPECT_EQ(resultOf(items[i]), kSuccess);
    }
    com::Variant data;
    ASSERT_EQ(second->get_ReqData(data.out()), S_OK);
    // The second read starts at 0x1002, two bytes into the block written at 0x1000, so its four
    // bytes are 3, 4, 5, 6.
    EXPECT_EQ(bytesOf(data.get()), (std::vector<uint8_t>{3, 4, 5, 6}));
    // Both reads went to the module in a single set call.
    EXPECT_EQ(count(BRASTLE_SET), 1);
}

TEST_F(CaldataSetConverter, ADeviceRequestLeftUnprocessedFailsTheSetWithItsReqStatus) {
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_UNCONTROLLED);
    com::Ptr<IQzSetItem> read = add(set, deviceRead(server, 0x1000, 2).get());
    // The device refuses the set: nothing is processed.
    com::Ptr<IQzSetItem> vorn = add(set, com::make<UnknownRequest>().as<IQzRequest>().get());

    // The set itself reports only that it failed; the reason stands on the items.
    EXPECT_EQ(process(server, set), SOR_E_SETFAILED);
    EXPECT_TRUE(chainHolds("Uncontrolled or optimized set postprocessing failed"));
    // The read is valid by itself, yet it gets the same result as the unknown request, because the
    // refusal covers the whole set and neither item was processed.
    for (IQzSetItem* item : {read.get(), vorn.get()})
        EXPECT_EQ(resultOf(item), (ItemResult{SOR_E_REQSTATUS, "Unsuccessful ReqStatus"}));
}

TEST_F(CaldataSetConverter, EntityItemsBecomeOneRequestEachAndTakeTheirReplies) {
    module_.setMemory(0x1000, {0xA1, 0xA2});
    module_.setMemory(0x1100, {0, 0, 0});
    block("Read", com::Variant(int32_t(0x1000)), com::Variant(int32_t(2)));
    block("Written", com::Variant(int32_t(0x1100)), com::Variant(int32_t(3)));
    com::Ptr<IQzAmbrel> server = serve();
    auto readEntity = entity(server, "Read");
    auto written = entity(server, "Written");
    // A write item takes its data from the entity's cache, so the bytes must be there before the
    // set is processed.
    ASSERT_EQ(written->put_RawData(variantOf({7, 8, 9}).get()), S_OK);
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    com::Ptr<IQzSetItem> readItem = add(set, readEntity.get());
    com::Ptr<IQzSetItem> writeItem = add(set, written.get(), BRASTLE_WRITE);
    module_.clearCalls();

    ASSERT_EQ(process(server, set), S_OK);
    EXPECT_EQ(resultOf(readItem), kSuccess);
    EXPECT_EQ(resultOf(writeItem), kSuccess);
    // With one request per entity the reply belongs to the item as a whole, so there is no offset
    // or size to record.
    EXPECT_EQ(mappingOf(readItem).type, SOR_MT_NA);
    ASSERT_EQ(countOf(convertedOf(set)), 2);
    EXPECT_EQ(convertedItemOf(readItem).get(), itemAt(convertedOf(set), 0).get());
    EXPECT_EQ(module_.memory(0x1100, 3), (std::vector<uint8_t>{7, 8, 9}));
    // Cleared a second time so that the count below sees only what read() causes, not the set's
    // own read.
    module_.clearCalls();
    EXPECT_EQ(read(readEntity), (std::vector<uint8_t>{0xA1, 0xA2}));
    EXPECT_EQ(count(BRASTLE_READ), 0) << "the reply filled the entity's cache";
}

// Entity items the converters refuse, with the set's first bad item ending the conversion.
TEST_F(CaldataSetConverter, BadItemsRefuseTheSet) {
    block("Other", com::Variant(int32_t(0x1000)), com::Variant(int32_t(2)));
    // "Indirect" takes its address from the block "Other" and "Sized" takes its length from it.
    // Either reference makes the entity indirect, which a set does not accept.
    block("Indirect", com::Variant("Other"), com::Variant(int32_t(2)));
    block("Sized", com::Variant(int32_t(0x1000)), com::Variant("Other"));
    block("Plain", com::Variant(int32_t(0x1000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    // What is put in the set as the bad item: an entity, an item with no request, an object that
    // is neither request nor entity, or a bare number instead of a set item.
    enum Element { Entity, Nothing, Collection, Number };
    struct Case {
        Element element;
        const char* name;
        tagQzCacheMode mode;
        tagRequestTypeEnum type;
        const char* text;
    } cases[] = {
        {Entity, "Indirect", readWrite, BRASTLE_READ,
         "Non-Indirect CalEntity expected in uncontrolled or optimized set"},
        {Entity, "Sized", readWrite, BRASTLE_READ,
         "Non-Indirect CalEntity expected in uncontrolled or optimized set"},
        {Entity, "Plain", writeThru, BRASTLE_READ,
         "readWrite cache mode expected for a CalEntity in a set"},
        {Entity, "Plain", dataVolatile, BRASTLE_WRITE,
         "readWrite cache mode expected for a CalEntity in a set"},
        {Entity, "Plain", readWrite, BRASTLE_COMMAND, "Expecting read or write request type"},
        {Nothing, "", readWrite, BRASTLE_READ, "Empty request in set item"},
        {Collection, "", readWrite, BRASTLE_READ,
         "IQzRequest or Addressable CalEntity expected in set"},
        {Number, "", readWrite, BRASTLE_READ, "Empty set item in request set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" ") + c.name);
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
        com::Ptr<IQzSetItem> before = add(set, entity(server, "Other").get());
        // A failure is planted on the good item beforehand, so finding kUnprocessed later proves
        // that the conversion wrote it and that it was not just left from creation.
        ASSERT_EQ(before->put_Result(E_FAIL), S_OK);
        com::Ptr<IQzCalAddressableEntity> held;
        if (c.element == Entity) {
            held = entity(server, c.name);
            ASSERT_EQ(held->put_CacheMode(c.mode), S_OK);
            add(set, held.get(), c.type);
        } else if (c.element == Number) {
            // The number goes straight into the collection, past the add() helper, because the
            // case needs an element that is not a set item at all.
            ASSERT_EQ(requestsOf(set)->Add(com::Variant(int32_t(5)).get()), S_OK);
        } else {
            add(set, c.element == Collection
                         ? com::create<IQzCollection>("Halvard.QzCollection").get()
                         : nullptr);
        }
        module_.clearCalls();
        EXPECT_EQ(process(server, set), SOR_E_INVALIDSET);
        const std::vector<std::string> chain = chainOf();
        // front() on an empty vector is undefined, so an empty chain is compared as "" and shows
        // up as a plain mismatch.
        EXPECT_EQ(chain.empty() ? "" : chain.front(), c.text);
        EXPECT_EQ(resultOf(before), kUnprocessed) << "items before are marked";
        // The set is refused during conversion, before anything is sent, so the good item in front
        // of the bad one causes no traffic either.
        EXPECT_TRUE(module_.calls().empty());
        EXPECT_EQ(requestsOf(set).get(), requestsOf(set).get());
    }
}

// A J1708 module reads a name-table entry at an offset by its absolute address.
TEST_F(CaldataSetConverterJ1708, ANameWithAnOffsetBecomesItsAbsoluteAddress) {
    module_.addName(0x0102, 0x3000);
    module_.setMemory(0x3000, {1, 2, 3, 4, 5, 6, 7, 8});
    // Offset 4 must be turned into an address, while offset 0 needs no conversion and stays a read
    // by name. The offset is part of the block name, so the cases below can pick each one.
    for (int32_t offset : {4, 0}) {
        const std::string name = "Named" + std::to_string(offset);
        com::Ptr<IQzSymbolicData> data =
            block(name, com::Variant(int32_t(0)), com::Variant(int32_t(2)));
        ASSERT_EQ(data->put_NameTableName(0x0102), S_OK);
        ASSERT_EQ(data->put_AddressingOffset(com::Variant(offset).get()), S_OK);
    }
    com::Ptr<IQzAmbrel> server = serve();
    struct Case {
        const char* name;
        // For offset 4 the address is 0x3000 + 4 = 0x3004, where bytes 5 and 6 lie. For offset 0
        // the read starts at the entry itself and returns 1 and 2.
        int32_t mfpType, address, offset;
        std::vector<uint8_t> bytes;
    } cases[] = {{"Named4", MFP_GET_DATA_BY_ADDR, 0x3004, 0, {5, 6}},
                 {"Named0", MFP_GET_DATA_BY_NTN, 0, 0, {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto named = entity(server, c.name);
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
        add(set, named.get());
        module_.clearCalls();
        ASSERT_EQ(process(server, set), S_OK);
        std::vector<Call> reads;
        // Lookups of the name's address are left out, so that only the read fetching the data is
        // counted.
        for (const Call& call : module_.calls())
            if (call.type == BRASTLE_READ && call.mfpType != MFP_GET_ADDR_AT_NTN)
                reads.push_back(call);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].mfpType, c.mfpType);
        // Each form of read is identified by its own field, so only the one that applies is
        // compared: the address here, the name otherwise.
        if (c.mfpType == MFP_GET_DATA_BY_ADDR) {
            EXPECT_EQ(reads[0].address, uint32_t(c.address));
        } else {
            EXPECT_EQ(reads[0].name, 0x0102);
        }
        // Zero in both cases: the offset of 4 is already contained in the address and must not be
        // applied twice.
        EXPECT_EQ(reads[0].offset, c.offset);
        EXPECT_EQ(read(named), c.bytes);
    }
}

// Counterpart of the J1708 case with the same name and offset: here the name and the offset travel
// to the module together, and no absolute address replaces them.
TEST_F(CaldataSetConverter, OnAJ1939ModuleANameWithAnOffsetStays) {
    module_.addName(0x0102, 0x3000);
    module_.setMemory(0x3000, {1, 2, 3, 4, 5, 6});
    com::Ptr<IQzSymbolicData> data =
        block("Named", com::Variant(int32_t(0)), com::Variant(int32_t(2)));
    ASSERT_EQ(data->put_NameTableName(0x0102), S_OK);
    ASSERT_EQ(data->put_AddressingOffset(com::Variant(int32_t(4)).get()), S_OK);
    com::Ptr<IQzAmbrel> server = serve();
    auto named = entity(server, "Named");
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    add(set, named.get());
    module_.clearCalls();
    ASSERT_EQ(process(server, set), S_OK);
    std::vector<Call> reads = module_.calls();
    // The log is not filtered here. The data read is its second entry, and the first is counted
    // but not examined.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].mfpType, MFP_GET_DATA_BY_NTN_OFFSET);
    EXPECT_EQ(reads[1].name, 0x0102);
    EXPECT_EQ(reads[1].offset, 4);
    EXPECT_EQ(read(named), (std::vector<uint8_t>{5, 6}));
}

// --- secured module -----------------------------------------------------------------------

TEST_F(CaldataSetConverterVorn, ReadsOfOneParameterShareItsPlaceInOneRequest) {
    parameter("P7", 7, 0x7000, 2);
    parameter("P5", 5, 0x5000, 4);
    // This block has another name and no address of its own, but its ID ends in 7 and the request
    // below carries just one identifier 7. It therefore stands for the same parameter as P7.
    block("Other7", com::Variant(int32_t(0)), com::Variant(int32_t(2)))->put_ID(0x30000007);
    module_.setMemory(0x7000, {0x71, 0x72});
    module_.setMemory(0x5000, {0x51, 0x52, 0x53, 0x54});
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    auto p7 = entity(server, "P7");
    auto p5 = entity(server, "P5");
    auto other7 = entity(server, "Other7");
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    com::Ptr<IQzSetItem> items[] = {add(set, p7.get()), add(set, p5.get()), add(set, other7.get())};
    module_.clearCalls();

    ASSERT_EQ(process(server, set), S_OK);
    const std::vector<Call> calls = vornCalls(VORN_GET_PARAMETERS_BY_ID);
    ASSERT_EQ(calls.size(), 1u);
    // The count byte 2 is followed by the identifiers as four bytes each, high byte first. 5 comes
    // before 7 although P7 was added first, and the duplicate 7 appears once.
    EXPECT_EQ(calls[0].data, (std::vector<uint8_t>{2, 0, 0, 0, 5, 0, 0, 0, 7}));
    ASSERT_EQ(countOf(convertedOf(set)), 1);
    // Type, offset and size within the reply. P5's four bytes come first at offset 0, so parameter
    // 7 starts at offset 4, and both of its items point to that same place.
    const ItemMapping expected[] = {
        {SOR_MT_PARAMETER_ID, 4, 2}, {SOR_MT_PARAMETER_ID, 0, 4}, {SOR_MT_PARAMETER_ID, 4, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mappingOf(items[i]), expected[i]) << i;
        EXPECT_EQ(convertedItemOf(items[i]).get(), itemAt(convertedOf(set), 0).get());
        EXPECT_EQ(resultOf(items[i]), kSuccess);
    }
    int32_t length = 0;
    ASSERT_EQ(set.as<IQzRequest>()->get_ReqDataLength(&length), S_OK);
    // 4 + 2 bytes: the shared parameter counts once, not once per item.
    EXPECT_EQ(length, 6);
    module_.clearCalls();
    EXPECT_EQ(read(p7), (std::vector<uint8_t>{0x71, 0x72}));
    EXPECT_EQ(read(p5), (std::vector<uint8_t>{0x51, 0x52, 0x53, 0x54}));
    EXPECT_EQ(read(other7), (std::vector<uint8_t>{0x71, 0x72}));
    // All three entities were filled from the single reply, so reading them needs no further call.
    EXPECT_TRUE(module_.calls().empty());
}

// The module answering more or less than the parameters' sizes: no item is touched.
TEST_F(CaldataSetConverterVorn, AReplyOfTheWrongLengthTouchesNoItem) {
    struct Case {
        uint32_t moduleSize;
        HRESULT hr;
        const char* text;
    } cases[] = {{1, SOR_E_DATAUNDERFLOW, "Set postprocessing failed, dataSize Underflow"},
                 {3, SOR_E_DATAOVERFLOW, "Set postprocessing failed, dataSize Overflow"}};
    parameter("P5", 5, 0x5000, 4);
    block("P7", com::Variant(int32_t(0)), com::Variant(int32_t(2)))->put_ID(0x30000007);
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Changed after serve(), so the entity still expects 2 bytes while the module answers with
        // 1 or 3. With P5's 4 bytes the reply is 5 or 7 long instead of 6.
        module_.addParameter(7, 0x7000, c.moduleSize);
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
        com::Ptr<IQzSetItem> items[] = {add(set, entity(server, "P5").get()),
                                        add(set, entity(server, "P7").get())};
        EXPECT_EQ(process(server, set), c.hr);
        const std::vector<std::string> chain = chainOf();
        EXPECT_EQ(chain.empty() ? "" : chain.front(), c.text);
        // P5 stays unprocessed too, although its own four bytes arrived whole: the total length is
        // checked before any item takes its part.
        for (const auto& item : items) EXPECT_EQ(resultOf(item), kUnprocessed);
    }
}

// The limit applies to each request, not to the set: the remaining identifiers go into a further
// request, and every item still finds its bytes.
TEST_F(CaldataSetConverterVorn, ManyReadsAreCutIntoRequestsOfAtMost251Identifiers) {
    for (uint32_t id = 1; id <= 300; ++id) parameter("P" + std::to_string(id), id, 0x10000 + id, 1);
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    std::vector<com::Ptr<IQzCalAddressableEntity>> entities;
    for (uint32_t id = 1; id <= 300; ++id) {
        entities.push_back(entity(server, ("P" + std::to_string(id)).c_str()));
        add(set, entities.back().get());
    }
    // Parameter 1 lies at 0x10001, so the pattern covers exactly the 300 one-byte parameters.
    module_.fillPattern(0x10001, 300);
    module_.clearCalls();
    ASSERT_EQ(process(server, set), S_OK);
    std::vector<std::size_t> counts;
    // The first byte of a request is its number of identifiers.
    for (const Call& call : vornCalls(VORN_GET_PARAMETERS_BY_ID))
        counts.push_back(call.data.empty() ? 0 : call.data[0]);
    EXPECT_EQ(counts, (std::vector<std::size_t>{251, 49}));
    int32_t length = 0;
    ASSERT_EQ(set.as<IQzRequest>()->get_ReqDataLength(&length), S_OK);
    // The length is summed over both requests, not taken from the last one.
    EXPECT_EQ(length, 300);
    // Index 260 is parameter 261, the tenth in the second request. Its byte is right only if its
    // offset counts from the start of that request's reply and not from the start of the set.
    EXPECT_EQ(read(entities[260]), module_.memory(0x10000 + 261, 1));
}

// Replies whole in sum but one short and one long: the item whose part lies beyond its reply
// gets no bytes and fails the set; the others take theirs.
TEST_F(CaldataSetConverterVorn, AnItemBeyondItsReplyIsRefusedAndNothingIsReadPastIt) {
    // Addresses are four apart, so the two-byte answer of parameter 252 does not run into a
    // neighbour. 252 parameters make one full request of 251 and a second with a single
    // identifier.
    for (uint32_t id = 1; id <= 252; ++id)
        parameter("P" + std::to_string(id), id, 0x10000 + 4 * id, 1);
    // The replies are 250 and 2 bytes long instead of 251 and 1. Their sum is still 252, so the
    // check of the total passes and only the check on each item can notice the gap.
    module_.addParameter(1, 0x10004, 0);              // the first request's reply one byte short
    module_.addParameter(252, 0x10000 + 4 * 252, 2);  // the second's one byte long
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    std::vector<com::Ptr<IQzCalAddressableEntity>> entities;
    std::vector<com::Ptr<IQzSetItem>> items;
    for (uint32_t id = 1; id <= 252; ++id) {
        entities.push_back(entity(server, ("P" + std::to_string(id)).c_str()));
        items.push_back(add(set, entities.back().get()));
    }
    // The set fails with the general code here, and the underflow is reported on the item alone,
    // unlike a wrong total, which gives the set its own code and touches no item.
    EXPECT_EQ(process(server, set), SOR_E_SETFAILED);
    // Item 250 is the last of the first request: it needs the byte at offset 250, but a 250-byte
    // reply ends at offset 249.
    EXPECT_EQ(resultOf(items[250]),
              (ItemResult{SOR_E_DATAUNDERFLOW, "Set postprocessing failed, dataSize Underflow"}));
    EXPECT_EQ(resultOf(items[249]), kSuccess);
    // The only item of the second request takes offset 0, and the surplus byte behind it does no
    // harm.
    EXPECT_EQ(resultOf(items[251]), kSuccess);
}

// Identifiers and data of a write request stay within the 1500-byte message with its count
// byte; a parameter that alone passes it is refused.
TEST_F(CaldataSetConverterVorn, WritesAreSplitSoNoRequestPassesTheMessage) {
    struct Case {
        // For {745, 746}: 1 + 2 * 4 + 745 + 746 = 1500, which just fits. One byte more gives 1501
        // and splits the pair. Three times 600 would give 1813, so the third goes alone. A single
        // parameter may hold 1500 - 5 = 1495 bytes.
        std::vector<int32_t> sizes;
        std::vector<std::size_t> requestSizes;  // 1 + 4 per identifier + data
        HRESULT hr;
    } cases[] = {{{745, 746}, {1500}, S_OK},
                 {{745, 747}, {1 + 4 + 745, 1 + 4 + 747}, S_OK},
                 {{600, 600, 600}, {1 + 8 + 1200, 1 + 4 + 600}, S_OK},
                 {{1495}, {1500}, S_OK},
                 {{1496}, {}, SOR_E_INVALIDSET}};
    // Runs on across the cases, so names, identifiers and addresses are never used twice although
    // all cases share one module.
    int next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sizes.size()) + " parameters of " +
                     std::to_string(c.sizes.front()));
        std::vector<std::string> names;
        for (int32_t size : c.sizes) {
            names.push_back("W" + std::to_string(++next));
            // Addresses are 0x1000 apart, more than the largest size used, so no parameter's data
            // overlaps the next one's.
            parameter(names.back(), uint32_t(next), 0x20000 + 0x1000 * uint32_t(next), size);
            // The first two bytes start as zero, so the fill value found there afterwards can only
            // come from the write.
            module_.setMemory(0x20000 + 0x1000 * uint32_t(next), std::vector<uint8_t>(2));
        }
        com::Ptr<IQzAmbrel> server = serve("Wend45");
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_UNCONTROLLED);
        std::vector<com::Ptr<IQzCalAddressableEntity>> held;
        for (std::size_t i = 0; i < names.size(); ++i) {
            held.push_back(entity(server, names[i].c_str()));
            // Each parameter of a case gets its own fill byte, 0x40 for the first, 0x41 for the
            // second and so on, so mixed-up data would show.
            std::vector<uint8_t> bytes(std::size_t(c.sizes[i]), uint8_t(0x40 + i));
            ASSERT_EQ(held.back()->put_RawData(variantOf(bytes).get()), S_OK);
            add(set, held.back().get(), BRASTLE_WRITE);
        }
        module_.clearCalls();
        EXPECT_EQ(process(server, set), c.hr);
        if (FAILED(c.hr)) {
            const std::vector<std::string> chain = chainOf();
            EXPECT_EQ(chain.empty() ? "" : chain.front(),
                      "Parameter data exceeds the maximum message size");
        }
        std::vector<std::size_t> sizes;
        for (const Call& call : vornCalls(VORN_SET_PARAMETERS_BY_ID))
            sizes.push_back(call.data.size());
        // For the refused size the expected list is empty: nothing may be sent when the conversion
        // fails.
        EXPECT_EQ(sizes, c.requestSizes);
        if (SUCCEEDED(c.hr)) {
            // next still names the last parameter of this case, so its fill byte is 0x40 plus the
            // number of parameters minus one, for example 0x42 with three.
            EXPECT_EQ(module_.memory(0x20000 + 0x1000 * uint32_t(next), 2),
                      (std::vector<uint8_t>(2, uint8_t(0x40 + names.size() - 1))));
        }
    }
}

// Parameter reads and writes beside an entity by address and a device request: each reply
// whole, the set passes; the address entity travels in a request of its own.
TEST_F(CaldataSetConverterVorn, MixedSetsPassWhenEveryReplyIsWhole) {
    parameter("P5", 5, 0x5000, 4);
    parameter("P9", 9, 0x9000, 2);
    block("Fixed", com::Variant(int32_t(0x6000)), com::Variant(int32_t(3)));
    module_.setMemory(0x5000, {1, 2, 3, 4});
    module_.setMemory(0x6000, {7, 8, 9});
    module_.setMemory(0x9000, {0, 0});
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    auto p9 = entity(server, "P9");
    ASSERT_EQ(p9->put_RawData(variantOf({0xEE, 0xEF}).get()), S_OK);
    auto fixed = entity(server, "Fixed");
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    // One item of each kind: a parameter read, a parameter write, an entity with a fixed address
    // and a ready device request. Each must get its own result although they are converted in
    // different ways.
    com::Ptr<IQzSetItem> items[] = {add(set, entity(server, "P5").get()),
                                    add(set, p9.get(), BRASTLE_WRITE), add(set, fixed.get()),
                                    add(set, deviceRead(server, 0x5000, 2).get())};
    ASSERT_EQ(process(server, set), S_OK);
    for (const auto& item : items) EXPECT_EQ(resultOf(item), kSuccess);
    // This mapping type marks an item whose reply is a whole request's and not a slice of a shared
    // one.
    EXPECT_EQ(mappingOf(items[2]).type, SOR_MT_REQUEST);
    EXPECT_EQ(module_.memory(0x9000, 2), (std::vector<uint8_t>{0xEE, 0xEF}));
    EXPECT_EQ(read(fixed), (std::vector<uint8_t>{7, 8, 9}));
    int32_t length = 0;
    ASSERT_EQ(set.as<IQzRequest>()->get_ReqDataLength(&length), S_OK);
    EXPECT_EQ(length, 2) << "the writes' total, as the last map built";
}

// A set converted again gets a new device set: the one device control built from the previous
// converted items (an Mfp request first) is never processed again.
TEST_F(CaldataSetConverterVorn, AReconvertedSetGetsANewDeviceSet) {
    parameter("P5", 5, 0x5000, 4);
    parameter("P7", 7, 0x7000, 2);
    module_.setMemory(0x7000, {0x71, 0x72});
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    auto p7 = entity(server, "P7");
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    add(set, mfpRead(0x5000, 2).get());
    add(set, entity(server, "P5").get());
    // The first pass makes the set build its converted items and its device set; the test is about
    // what the second pass does with them.
    ASSERT_EQ(process(server, set), S_OK);
    com::Ptr<IQzSetItem> added = add(set, p7.get());
    module_.clearCalls();
    ASSERT_EQ(process(server, set), S_OK);
    EXPECT_EQ(resultOf(added), kSuccess);
    const std::vector<Call> calls = vornCalls(VORN_GET_PARAMETERS_BY_ID);
    ASSERT_EQ(calls.size(), 1u);
    // Two identifiers, P5 and the newly added P7. Replaying the device set of the first pass would
    // have asked for P5 alone.
    EXPECT_EQ(calls[0].data.front(), 2);
    EXPECT_EQ(read(p7), (std::vector<uint8_t>{0x71, 0x72}));
}

// --- a client's own set objects ------------------------------------------------------------

// A set request of the client's own making: a request and a set request, without the
// management side the converters keep their converted set in.
class ClientSetRequest : public IdleRequest<ClientSetRequest, IQzSetRequest> {
  public:
    com::Ptr<IQzCollection> requests = com::create<IQzCollection>("Halvard.QzCollection");
    tagQzSetProcessingMode mode = SOR_SPM_UNCONTROLLED;

    HRESULT get_Requests(IQzCollection** v) override { return requests.copyTo(v); }
    HRESULT put_Requests(IQzCollection* v) override { return requests = v, S_OK; }
    HRESULT get_SetProcessingMode(tagQzSetProcessingMode* v) override { return *v = mode, S_OK; }
    HRESULT put_SetProcessingMode(tagQzSetProcessingMode v) override { return mode = v, S_OK; }

  protected:
    // The destructor is protected so that outside code can neither delete the object directly nor
    // put it on the stack; the tests create it through com::make.
    ~ClientSetRequest() = default;
};

// A set item of the client's own making, likewise without its management side.
class ClientSetItem : public com::Object<ClientSetItem, IQzSetItem> {
  public:
    com::Ptr<IUnknown> request;
    HRESULT result = S_OK;

    HRESULT get_request(IUnknown** v) override { return request.copyTo(v); }
    HRESULT put_request(IUnknown* v) override { return request = v, S_OK; }
    HRESULT get_RequestType(tagRequestTypeEnum* v) override { return *v = BRASTLE_READ, S_OK; }
    HRESULT put_RequestType(tagRequestTypeEnum) override { return S_OK; }
    HRESULT get_Result(HRESULT* v) override { return *v = result, S_OK; }
    HRESULT put_Result(HRESULT v) override { return result = v, S_OK; }
    // By COM convention a null BSTR counts as an empty string, so callers get "no text" and need
    // not free anything.
    HRESULT get_ResultText(BSTR* v) override { return *v = nullptr, S_OK; }
    HRESULT put_ResultText(BSTR) override { return S_OK; }

  protected:
    ~ClientSetItem() = default;
};

// Converted sets keep their bookkeeping in the set request and its items; client objects that
// cannot hold it are refused as an invalid set, in either converter.
TEST_F(CaldataSetConverter, AClientsOwnSetRequestOrItemIsRefusedAsAnInvalidSet) {
    block("Read", com::Variant(int32_t(0x1000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    // The client's set holds no items, so the refusal is due to the set request object itself, and
    // it must come in both processing modes.
    for (tagQzSetProcessingMode mode : {SOR_SPM_UNCONTROLLED, SOR_SPM_OPTIMIZED}) {
        auto own = com::make<ClientSetRequest>();
        own->mode = mode;
        EXPECT_EQ(process(server, static_cast<IQzRequest*>(own.get())), SOR_E_INVALIDSET) << mode;
    }
    // Now the other way round: a regular set request with one foreign item, so that the item is
    // the only thing to object to.
    com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
    auto item = com::make<ClientSetItem>();
    item->request = entity(server, "Read").as<IUnknown>();
    // Added to the collection directly as an IDispatch variant, since the item already exists and
    // must go in as it is.
    ASSERT_EQ(requestsOf(set)->Add(com::Variant(static_cast<IDispatch*>(item.get())).get()), S_OK);
    EXPECT_EQ(process(server, set), SOR_E_INVALIDSET);
}

// The secured converter handles parameters and entities by address in different ways, so "P7" and
// "Plain" check that each way refuses an item that cannot hold the bookkeeping.
TEST_F(CaldataSetConverterVorn, AClientsOwnSetItemIsRefusedAsAnInvalidSet) {
    parameter("P7", 7, 0x7000, 2);
    block("Plain", com::Variant(int32_t(0x1000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    for (const char* name : {"P7", "Plain"}) {
        com::Ptr<IQzSetRequest> set = newSet(SOR_SPM_OPTIMIZED);
        auto item = com::make<ClientSetItem>();
        item->request = entity(server, name).as<IUnknown>();
        ASSERT_EQ(requestsOf(set)->Add(com::Variant(static_cast<IDispatch*>(item.get())).get()),
                  S_OK);
        EXPECT_EQ(process(server, set), SOR_E_INVALIDSET) << name;
    }
}

}  // namespace
}  // namespace caldata::test
