// The addressable entity on the module double: when the module is read and written under each
// cache mode, the size check of put RawData, structure members as slices of their structure,
// bounds, the merged dispatch, location and size resolution, and the shared lock of a
// structure and its members under two threads.
#include <thread>
#include <tuple>
#include <vector>

#include "addressable_fixtures.h"
#include "device/mfp_request.h"
#include "kernel_testsupport/message_recorder.h"

namespace caldata::test {
namespace {

using kernel::testsupport::MessageRecorder;
using moduledouble::Call;
using moduledouble::ModuleDouble;

// Walks one entity of 2 bytes through its cache modes and counts the module's reads and writes
// after each step. The counts run on through the test, so a new step in the middle shifts the
// numbers expected below it.
TEST_F(CaldataAddressable, CacheModesDecideWhenTheModuleIsReadAndWritten) {
    module_.setMemory(0x2000, {1, 2});
    block("Blk", com::Variant(int32_t(0x2000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    auto blk = entity(server, "Blk");
    tagQzCacheMode mode{};
    ASSERT_EQ(blk->get_CacheMode(&mode), S_OK);
    EXPECT_EQ(mode, readWrite);

    // readWrite: one read, served from the cache, again after ClearCache.
    EXPECT_EQ(read(blk), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(read(blk), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(count(BRASTLE_READ), 1);
    ASSERT_EQ(blk->ClearCache(), S_OK);
    read(blk);
    EXPECT_EQ(count(BRASTLE_READ), 2);

    // The current mode keeps the cache; 0 and 4 are refused and change nothing.
    ASSERT_EQ(blk->put_CacheMode(readWrite), S_OK);
    EXPECT_EQ(blk->put_CacheMode(tagQzCacheMode(0)), E_INVALIDARG);
    EXPECT_EQ(blk->put_CacheMode(tagQzCacheMode(4)), E_INVALIDARG);
    // Drops the error object that the refused calls left on this thread.
    SetErrorInfo(0, nullptr);
    read(blk);
    // Still 2: neither setting the same mode again nor the refused values emptied the cache.
    EXPECT_EQ(count(BRASTLE_READ), 2);

    // Another mode empties the cache unwritten; dataVolatile reads and writes every time.
    ASSERT_EQ(blk->put_RawData(variantOf({7, 8}).get()), S_OK);
    ASSERT_EQ(blk->put_CacheMode(dataVolatile), S_OK);
    EXPECT_EQ(count(BRASTLE_WRITE), 0);
    // Starts as the opposite of the expected value, so the check fails if the call leaves it
    // alone.
    VARIANT_BOOL modified = VARIANT_TRUE;
    ASSERT_EQ(blk->get_IsModified(&modified), S_OK);
    EXPECT_EQ(modified, VARIANT_FALSE);
    read(blk);
    read(blk);
    // Two reads from before and one for each of the two reads under dataVolatile.
    EXPECT_EQ(count(BRASTLE_READ), 4);
    ASSERT_EQ(blk->put_RawData(variantOf({5, 6}).get()), S_OK);
    // The same bytes again still cost a write; equal data is not skipped.
    ASSERT_EQ(blk->put_RawData(variantOf({5, 6}).get()), S_OK);
    EXPECT_EQ(count(BRASTLE_WRITE), 2);
    EXPECT_EQ(module_.memory(0x2000, 2), (std::vector<uint8_t>{5, 6}));
}

// Checks that a put under readWrite stays in the cache until FlushCache, and that the write then
// carries the timeout and write method set on the entity.
TEST_F(CaldataAddressable, FlushCacheWritesTheCachedBytesWithTheEntitysSettings) {
    block("Blk", com::Variant(int32_t(0x2000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    auto blk = entity(server, "Blk");
    // Nothing cached: nothing written.
    ASSERT_EQ(blk->FlushCache(), S_OK);
    EXPECT_EQ(count(BRASTLE_WRITE), 0);

    ASSERT_EQ(blk->put_Timeout(3), S_OK);
    ASSERT_EQ(blk->put_Retry(2), S_OK);
    ASSERT_EQ(blk->put_WriteMethod(WRITE_SCRATCH_MEM), S_OK);
    ASSERT_EQ(blk->put_RawData(variantOf({0xAA, 0xBB}).get()), S_OK);
    VARIANT_BOOL modified = VARIANT_FALSE;
    ASSERT_EQ(blk->get_IsModified(&modified), S_OK);
    EXPECT_EQ(modified, VARIANT_TRUE);
    // The put has marked the entity modified but has not reached the module.
    EXPECT_EQ(count(BRASTLE_WRITE), 0);

    ASSERT_EQ(blk->FlushCache(), S_OK);
    ASSERT_EQ(blk->get_IsModified(&modified), S_OK);
    EXPECT_EQ(modified, VARIANT_FALSE);
    // The entity is no longer modified here, yet the flush writes again, which makes the count 2.
    // FlushCache asks whether bytes are cached, not whether they changed.
    ASSERT_EQ(blk->FlushCache(), S_OK);
    ASSERT_EQ(count(BRASTLE_WRITE), 2);
    for (const Call& call : module_.calls()) {
        // The double records other kinds of call as well; the checks below are for the writes.
        if (call.type != BRASTLE_WRITE) continue;
        EXPECT_EQ(call.address, 0x2000u);
        EXPECT_EQ(call.data, (std::vector<uint8_t>{0xAA, 0xBB}));
        // 3 set on the entity arrives as 3 * 1000 = 3000.
        EXPECT_EQ(call.timeout, 3000);  // the data access takes seconds
        EXPECT_EQ(call.writeMethod, MFP_WRITE_SCRATCH_MEM);
    }
}

// Offers 3 bytes to an item of 2 and expects the refusal in two places: the error chain and a
// posted diagnostic that names the item and both sizes.
TEST_F(CaldataAddressable, PutRawDataChecksTheSize) {
    block("Two", com::Variant(int32_t(0x2000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    // Set up ahead of the refused put, so that the diagnostic it posts is recorded.
    MessageRecorder messages;

    auto two = entity(server, "Two");
    EXPECT_EQ(two->put_RawData(variantOf({1, 2, 3}).get()), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("The raw data size does not match the parameter size."));
    const auto posted = messagesWith(messages, MSG_DIAG_EXCEEDDATASIZE);
    EXPECT_NE(posted[0].text.find("Two"), std::string::npos);
    EXPECT_NE(posted[0].text.find("Data size: 3"), std::string::npos);
    EXPECT_NE(posted[0].text.find("Param size: 2"), std::string::npos);
    // A plain integer is no byte array and is refused with the same code.
    EXPECT_EQ(two->put_RawData(com::Variant(int32_t(1)).get()), E_INVALIDARG);
    SetErrorInfo(0, nullptr);
}

// A structure at 0x4000 with members of 2 bytes, 1 byte and `lastSize` bytes.
class CaldataStructure : public CaldataAddressable {
  protected:
    // The members all have address 0; their places follow from their order and sizes. A starts at
    // 0, B at 2 and C at 3, so a lastSize of 3 fills the 6 bytes exactly. Tests pass another
    // lastSize to make the members and the declared size disagree.
    com::Ptr<IQzAmbrel> structure(com::Variant lastSize, int32_t structureSize = 6) {
        module_.setMemory(0x4000, {1, 2, 3, 4, 5, 6});
        block("Rec", com::Variant(int32_t(0x4000)), com::Variant(structureSize), nullptr,
              tagQzSymbolicType::SymStructure);
        // Must be taken right after the block call for Rec, while its node is still the last one;
        // the three members are hung below it.
        com::Ptr<IQzTreeNode> rec = nodes_.back();
        block("A", com::Variant(int32_t(0)), com::Variant(int32_t(2)), rec.get());
        block("B", com::Variant(int32_t(0)), com::Variant(int32_t(1)), rec.get());
        block("C", com::Variant(int32_t(0)), lastSize, rec.get());
        return serve();
    }
};

// Reads and writes members and checks that the traffic with the module is that of the whole
// structure.
TEST_F(CaldataStructure, MembersAreSlicesOfTheirStructure) {
    com::Ptr<IQzAmbrel> server = structure(com::Variant(int32_t(3)));
    ASSERT_EQ(server->put_DefaultCacheMode(writeThru), S_OK);
    auto rec = entity(server, "Rec");
    auto b = member(rec, "B");
    auto c = member(rec, "C");
    // Both report readWrite although the server's default was set to writeThru before they were
    // fetched.
    for (auto* e : {rec.get(), b.get()}) {
        tagQzCacheMode mode{};
        ASSERT_EQ(e->get_CacheMode(&mode), S_OK);
        EXPECT_EQ(mode, readWrite);
    }
    // B is the byte at offset 2 of {1, 2, 3, 4, 5, 6}, and C the three bytes from offset 3.
    EXPECT_EQ(read(b), (std::vector<uint8_t>{3}));
    EXPECT_EQ(read(c), (std::vector<uint8_t>{4, 5, 6}));
    // The first member's read brought in the whole structure, and the second was cut from the same
    // bytes.
    EXPECT_EQ(count(BRASTLE_READ), 1);
    tagQzAddressingMode at{};
    int32_t location = 0, offset = 0;
    ASSERT_EQ(b->GetLocation(&at, &location, &offset), S_OK);
    // The 2 bytes of A come before B.
    EXPECT_EQ(offset, 2);

    // A writeThru member of a readWrite structure flushes the whole structure.
    ASSERT_EQ(b->put_CacheMode(writeThru), S_OK);
    // One byte is patched at offset 2 of the cached structure; the member's own mode then causes
    // the write, though the structure stays readWrite.
    ASSERT_EQ(b->put_RawData(variantOf({0x33}).get()), S_OK);
    EXPECT_EQ(read(rec), (std::vector<uint8_t>{1, 2, 0x33, 4, 5, 6}));
    ASSERT_EQ(count(BRASTLE_WRITE), 1);
    EXPECT_EQ(module_.memory(0x4000, 6), (std::vector<uint8_t>{1, 2, 0x33, 4, 5, 6}));
}

// A member size of 0xFFFF is not taken literally: C starts at 3 in a structure of 6 bytes, so it
// gets 6 - 3 = 3 bytes.
TEST_F(CaldataStructure, AMemberOfSize0xFFFFTakesTheRest) {
    com::Ptr<IQzAmbrel> server = structure(com::Variant(int32_t(0xFFFF)));
    auto rec = entity(server, "Rec");
    // Fills the cache by hand, so the read of C below needs no module call.
    ASSERT_EQ(rec->put_RawData(variantOf({1, 2, 3, 4, 5, 6}).get()), S_OK);
    EXPECT_EQ(read(member(rec, "C")), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_TRUE(module_.calls().empty());
}

// C starts at 3 and wants 4 bytes, so it would end at 7 in a structure that holds 6. Both reading
// and writing it must fail instead of being cut short.
TEST_F(CaldataStructure, SlicesAndPatchesPastTheStructuresEndFail) {
    com::Ptr<IQzAmbrel> server = structure(com::Variant(int32_t(4)));
    // The structure holds 6 bytes where its members would need 7.
    auto rec = entity(server, "Rec");
    ASSERT_EQ(rec->put_RawData(variantOf({1, 2, 3, 4, 5, 6}).get()), S_OK);
    auto c = member(rec, "C");
    read(c, E_FAIL);
    // The message has a run of 29 spaces inside it, built here so that the count can be read. Its
    // numbers are the case itself: offset 0x3 plus length 0x4 goes past size 0x6.
    EXPECT_TRUE(chainHolds("Failed attempting to read past end of raw data" +
                           std::string(29, ' ') +
                           "for parameter Rec.C. Raw data size is 0x6, read offset was 0x3, "
                           "length 0x4."));
    // A write to a member fails with the same "read past end" error as a read.
    EXPECT_EQ(c->put_RawData(variantOf({9, 9, 9, 9}).get()), E_FAIL);
    EXPECT_TRUE(chainHolds("read past end"));
    // The failed patch left no partial change: the structure still has its old bytes.
    EXPECT_EQ(read(rec), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Changes the size of the last member and the type of the structure between calls, and follows the
// layout through its size and the offset of a member.
TEST_F(CaldataStructure, LayoutsStartAfterADescriptorPrefixAndAreKeptOnlyWhenStatic) {
    com::Ptr<IQzAmbrel> server = structure(com::Variant(int32_t(3)));
    com::Ptr<IQzSymbolicData> recItem;
    {
        com::Ptr<IDispatch> data;
        // nodes_ is in the order of creation: Rec is 0, A is 1, B is 2 and C is 3.
        ASSERT_EQ(nodes_[0]->get_Data(data.put()), S_OK);
        recItem = data.as<IQzSymbolicData>();
    }
    com::Ptr<IQzSymbolicData> lastItem;
    {
        com::Ptr<IDispatch> data;
        ASSERT_EQ(nodes_[3]->get_Data(data.put()), S_OK);
        lastItem = data.as<IQzSymbolicData>();
    }
    auto sizeOf = [&](IQzCalAddressableEntity* e) {
        int32_t size = 0;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(e->get_Size(&size), S_OK);
        return size;
    };
    // Not static: a later layout follows the members.
    auto rec = entity(server, "Rec");
    // 2 + 1 + 3 from the members.
    EXPECT_EQ(sizeOf(rec), 6);
    ASSERT_EQ(lastItem->put_Size(com::Variant(int32_t(4)).get()), S_OK);
    // With C at 4 bytes the sum is 2 + 1 + 4 = 7, although the structure's declared size is still
    // 6.
    EXPECT_EQ(sizeOf(entity(server, "Rec")), 7);
    // Static: the first layout is kept.
    attribute(recItem.get(), "hasStaticSize", com::Variant(int32_t(1)));
    auto kept = entity(server, "Rec");
    // This first call fixes the layout, so it has to come before C is changed again.
    EXPECT_EQ(sizeOf(kept), 7);
    ASSERT_EQ(lastItem->put_Size(com::Variant(int32_t(3)).get()), S_OK);
    // The members now add up to 6, but the static structure stays at 7.
    EXPECT_EQ(sizeOf(kept), 7);
    // A structure built from a module descriptor starts 2 bytes further.
    ASSERT_EQ(recItem->put_ConfigFileType(0xFF), S_OK);
    // Fetched again after the change of type; the entity in kept was laid out before it.
    auto described = entity(server, "Rec");
    // The prefix of 2 and the members' 2 + 1 + 3.
    EXPECT_EQ(sizeOf(described), 8);
    tagQzAddressingMode mode{};
    int32_t location = 0, offset = 0;
    ASSERT_EQ(member(described, "B")->GetLocation(&mode, &location, &offset), S_OK);
    // B moves with the prefix: 2 for the prefix and 2 for A.
    EXPECT_EQ(offset, 4);
}

// Looks names up through IDispatch and then invokes by number, to see that the members of several
// interfaces are reached through one dispatch without their numbers colliding.
TEST_F(CaldataAddressable, BoundsAndTheMergedDispatch) {
    block("Blk", com::Variant(int32_t(0x2000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    com::Ptr<IDispatch> dispatch = entity(server, "Blk").as<IDispatch>();
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"RawData", 0x10034}, {u"address", 0x5003D}, {u"FullName", 0x2000A},
                 {u"Parent", 0}, {u"Group", 0x40001}};
    for (const Case& c : cases) {
        // GetIDsOfNames takes names that are not const, hence the casts; they rely on OLECHAR
        // being 16 bits wide, like char16_t.
        LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(c.name))};
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id), S_OK);
        // An id of 0 in the table stands for a name whose exact number is not fixed here. For
        // Parent the test looks at bits 16 to 23 alone and expects 3 there.
        if (c.id) {
            EXPECT_EQ(id, c.id);
        } else {
            EXPECT_EQ(id & 0xFF0000, 0x30000);
        }
    }
    DISPPARAMS none{};
    com::Variant result;
    // The low part, 0x34, is that of RawData (0x10034), but with 6 above it the number belongs to
    // no member. It must be refused and not be taken for RawData.
    EXPECT_EQ(dispatch->Invoke(0x60034, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none,
                               result.out(), nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // The number FullName was given above, now used to read the property.
    ASSERT_EQ(dispatch->Invoke(0x2000A, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none,
                               result.out(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(textOf(result.get().bstrVal), "Blk");
}

// Resolves a location from a plain address, from an ID and relative to another entity, then checks
// that references running in a circle end in an error.
TEST_F(CaldataAddressable, LocationsFollowTheAddressThePreferredModeAndOtherEntities) {
    com::Ptr<IQzSymbolicData> fixed =
        block("Fixed", com::Variant(int32_t(0x1234)), com::Variant(int32_t(2)));
    com::Ptr<IQzSymbolicData> byId =
        block("ById", com::Variant(int32_t(0)), com::Variant(int32_t(2)));
    // The address is 0, so the location comes from the ID: 0x30000123 gives parameter 0x123,
    // without the leading 3.
    ASSERT_EQ(byId->put_ID(int32_t(0x30000123)), S_OK);
    block("Six", com::Variant(int32_t(0x100)), com::Variant(int32_t(6)));
    com::Ptr<IQzSymbolicData> after =
        block("After", com::Variant(int32_t(0x200)), com::Variant(int32_t(2)));
    // With lengthRelative the offset is the size of Six, 6 bytes, and not its address 0x100. After
    // keeps its own address 0x200.
    ASSERT_EQ(after->put_AddressingOffset(com::Variant("Six").get()), S_OK);
    attribute(after.get(), "offsetMode", com::Variant("lengthRelative"));
    // An address may be the name of another entity. Self names itself, the shortest circle; LoopA
    // and LoopB name each other, so the circle shows after two steps.
    block("Self", com::Variant("Self"), com::Variant(int32_t(2)));
    block("LoopA", com::Variant("LoopB"), com::Variant(int32_t(2)));
    block("LoopB", com::Variant("LoopA"), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve("Wend45");
    // Fetched for the failure message below; no check depends on it.
    tagQzAddressingMode preferred{};
    ASSERT_EQ(harnix_->get_PreferredAddressMode(&preferred), S_OK);

    struct Case {
        const char* name;
        tagQzAddressingMode mode;
        int32_t location, offset;
    } cases[] = {{"Fixed", address, 0x1234, 0},
                 {"ById", parameterID, 0x123, 0},
                 {"After", address, 0x200, 6}};
    for (const Case& c : cases) {
        tagQzAddressingMode mode{};
        int32_t location = 0, offset = 0;
        ASSERT_EQ(entity(server, c.name)->GetLocation(&mode, &location, &offset), S_OK) << c.name;
        EXPECT_EQ(mode, c.mode) << c.name << " preferred " << preferred;
        EXPECT_EQ(location, c.location) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
    for (const char* looping : {"Self", "LoopA"}) {
        tagQzAddressingMode mode{};
        int32_t location = 0, offset = 0;
        auto held = entity(server, looping);  // its release would clear the error
        EXPECT_EQ(held->GetLocation(&mode, &location, &offset), E_FAIL);
        const std::vector<std::string> chain = chainOf();
        // The whole chain is searched, because the text need not be its first entry.
        EXPECT_TRUE(std::find(chain.begin(), chain.end(),
                              "Circular reference in relative address entity") != chain.end())
            << looping << " " << (chain.empty() ? "" : chain[0]);
    }
    EXPECT_EQ(entity(server, "Fixed")->GetLocation(nullptr, nullptr, nullptr), E_POINTER);
}

// Changes the address in the symbolic data behind a live entity and watches when GetLocation
// notices.
TEST_F(CaldataAddressable, ALocationIsKeptUnlessTheEntityIsVolatile) {
    com::Ptr<IQzSymbolicData> data =
        block("Blk", com::Variant(int32_t(0x2000)), com::Variant(int32_t(2)));
    com::Ptr<IQzAmbrel> server = serve();
    auto blk = entity(server, "Blk");
    auto locationOf = [&] {
        tagQzAddressingMode mode{};
        int32_t location = 0, offset = 0;
        EXPECT_EQ(blk->GetLocation(&mode, &location, &offset), S_OK);
        return location;
    };
    EXPECT_EQ(locationOf(), 0x2000);
    ASSERT_EQ(data->put_Address(com::Variant(int32_t(0x3000)).get()), S_OK);
    // The data already says 0x3000, but the entity answers with the location it resolved first.
    EXPECT_EQ(locationOf(), 0x2000);
    ASSERT_EQ(blk->put_CacheMode(dataVolatile), S_OK);
    // Under dataVolatile the kept location no longer counts; the next change, to 0x4000, is seen
    // at once too.
    EXPECT_EQ(locationOf(), 0x3000);
    ASSERT_EQ(data->put_Address(com::Variant(int32_t(0x4000)).get()), S_OK);
    EXPECT_EQ(locationOf(), 0x4000);
}

// The same item is served at two levels. The preferred mode is nameTableName both times, so the
// different result comes from the level: Wend38 uses the name table entry 0x0102, Wend45 the
// parameter number from the ID, 0xF0000042 without its leading F.
TEST_F(CaldataAddressableJ1708, NameTableAddressingAtWend45BecomesParameterAddressing) {
    com::Ptr<IQzSymbolicData> data =
        block("ById", com::Variant(int32_t(0)), com::Variant(int32_t(2)));
    ASSERT_EQ(data->put_ID(int32_t(0xF0000042)), S_OK);
    ASSERT_EQ(data->put_NameTableName(0x0102), S_OK);
    for (const auto& [level, mode, location] :
         {std::tuple{"Wend38", nameTableName, 0x0102}, std::tuple{"Wend45", parameterID, 0x42}}) {
        com::Ptr<IQzAmbrel> server = serve(level);
        tagQzAddressingMode preferred{};
        ASSERT_EQ(harnix_->get_PreferredAddressMode(&preferred), S_OK);
        // A precondition: with another preferred mode the cases below would not show the change
        // from name table to parameter addressing.
        ASSERT_EQ(preferred, nameTableName);
        tagQzAddressingMode got{};
        int32_t at = 0, offset = 0;
        ASSERT_EQ(entity(server, "ById")->GetLocation(&got, &at, &offset), S_OK);
        EXPECT_EQ(got, mode) << level;
        EXPECT_EQ(at, location) << level;
    }
}

// A size given as a floating point number, 1.5, is refused and not rounded. The same text is
// expected in the error chain and in the posted message.
TEST_F(CaldataAddressable, SizesOfUnsupportedTypeAreRefused) {
    block("Odd", com::Variant(int32_t(0x2000)), com::Variant(1.5));
    com::Ptr<IQzAmbrel> server = serve();
    MessageRecorder messages;
    int32_t size = 0;
    auto odd = entity(server, "Odd");
    EXPECT_EQ(odd->get_Size(&size), E_INVALIDARG);
    const std::vector<std::string> chain = chainOf();
    EXPECT_FALSE(chain.empty());
    // The check for an empty chain keeps a missing error a plain test failure instead of an access
    // past the end.
    EXPECT_EQ(chain.empty() ? "" : chain[0], "The size property contains an unsupported VARIANT type.");
    EXPECT_EQ(messagesWith(messages, MSG_DIAG_SIZEERROR)[0].text,
              "The size property contains an unsupported VARIANT type.");
}

class CaldataDynamicSize : public CaldataAddressable {
  protected:
    CaldataDynamicSize() : CaldataAddressable(moduledouble::Link::J1939, true) {}
};

// A size of -1 in the symbolic data makes the entity ask the module by parameter ID. The answer is
// stored in the item, so later entities find it there; a failed request stores 0.
TEST_F(CaldataDynamicSize, TheModuleTellsASizeOnceAndARefusalLeavesZero) {
    // The double knows this ID with 6 bytes. The second item's ID, 0x00054321, is not registered.
    module_.addParameter(0x00012345, 0x5000, 6);
    com::Ptr<IQzSymbolicData> unknown = block("Unk", com::Variant(int32_t(0x5000)),
                                              com::Variant(int32_t(-1)), nullptr,
                                              tagQzSymbolicType::SymUnknown);
    ASSERT_EQ(unknown->put_ID(0x00012345), S_OK);
    com::Ptr<IQzSymbolicData> refused = block("Ref", com::Variant(int32_t(0x5100)),
                                              com::Variant(int32_t(-1)), nullptr,
                                              tagQzSymbolicType::SymUnknown);
    ASSERT_EQ(refused->put_ID(0x00054321), S_OK);
    com::Ptr<IQzAmbrel> server = serve("Wend45");

    int32_t size = 0;
    ASSERT_EQ(entity(server, "Unk")->get_Size(&size), S_OK);
    EXPECT_EQ(size, 6);
    std::vector<Call> operations;
    for (const Call& call : module_.calls())
        if (call.instruction == VORN_EXECUTE_OPERATION) operations.push_back(call);
    // One operation is the whole cost of finding out the size.
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].address, 28u);
    // The ID 0x00012345 goes out with its highest byte first.
    EXPECT_EQ(operations[0].data, (std::vector<uint8_t>{0x00, 0x01, 0x23, 0x45}));
    com::Variant kept;
    ASSERT_EQ(unknown->get_Size(kept.out()), S_OK);
    // The -1 in the item has been replaced by the module's answer.
    EXPECT_EQ(kept.get().lVal, 6);
    // Another server's entity on the item finds the size there.
    module_.clearCalls();
    ASSERT_EQ(entity(serve("Wend45"), "Unk")->get_Size(&size), S_OK);
    EXPECT_EQ(size, 6);
    EXPECT_TRUE(module_.calls().empty());

    // Makes the module's next answer a failure, so it has to be set before the size of Ref is
    // asked for.
    module_.script({E_FAIL, 0, REQUEST_FAIL, 0x31});
    auto ref = entity(server, "Ref");
    EXPECT_EQ(ref->get_Size(&size), E_FAIL);
    EXPECT_TRUE(chainHolds("Scripted response"));
    ASSERT_EQ(refused->get_Size(kept.out()), S_OK);
    // The refusal has replaced the -1 with 0.
    EXPECT_EQ(kept.get().lVal, 0);
}

// One thread reads a member while the other empties the structure's cache and asks for its size. A
// member's read goes through the structure's cache and layout, so both threads work on the same
// state; a read must not fail and the size must be 6 in each round.
TEST_F(CaldataStructure, TwoThreadsReadMembersAndLayOutTheirStructure) {
    com::Ptr<IQzAmbrel> server = structure(com::Variant(int32_t(3)));
    auto rec = entity(server, "Rec");
    auto b = member(rec, "B");
    constexpr int kRounds = 10000;
    std::thread members([&] {
        for (int i = 0; i < kRounds; ++i) {
            com::Variant value;
            ASSERT_EQ(b->get_RawData(value.out()), S_OK);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        int32_t size = 0;
        // Emptying the cache in each round makes the other thread's reads fill it again, so
        // clearing and filling keep meeting.
        ASSERT_EQ(rec->ClearCache(), S_OK);
        ASSERT_EQ(rec->get_Size(&size), S_OK);
        ASSERT_EQ(size, 6);
    }
    members.join();
}

}  // namespace
}  // namespace caldata::test
