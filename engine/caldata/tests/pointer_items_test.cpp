// Items whose kind code changes where or what they are: name-table values ('A'), pointers
// read from the module ('R', 'O', and 'T' on a J1708 device without CRC), and
// structures whose array members are counted by length words in the module.
#include <utility>
#include <vector>

#include "module_entities.h"

namespace caldata::test {
namespace {

class CaldataPointerItems : public ModuleEntityTest {
  protected:
    explicit CaldataPointerItems(moduledouble::Link link = moduledouble::Link::J1939)
        : ModuleEntityTest(link) {}

    static int32_t valueOf(IQzCalValueEntity* e) {
        double value = -1;
        EXPECT_EQ(e->get_ScaledFloat(&value), S_OK);
        return int32_t(value);
    }
    static int32_t locationOf(IQzCalAddressableEntity* e) {
        tagQzAddressingMode mode{};
        int32_t location = 0, offset = 0;
        EXPECT_EQ(e->GetLocation(&mode, &location, &offset), S_OK);
        return location;
    }
};

TEST_F(CaldataPointerItems, ANameTableValueIsItsNameAndCannotBeWritten) {
    com::Ptr<IQzSymbolicData> name = integer("Name", 0x1000, 2);
    ASSERT_EQ(name->put_ConfigFileType('A'), S_OK);
    ASSERT_EQ(name->put_NameTableName(0x0102), S_OK);
    ASSERT_EQ(name->put_ByteOrder(1), S_OK);
    com::Ptr<IQzAmbrel> server = serve();
    auto e = entity<IQzCalValueEntity>(server, "Name");
    int32_t size = 0;
    ASSERT_EQ(e.as<IQzCalAddressableEntity>()->get_Size(&size), S_OK);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(read(e.get()), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(valueOf(e), 0x0102);
    EXPECT_TRUE(module_.calls().empty());

    struct Refused {
        const char* what;
        HRESULT hr;
    } refused[] = {
        {"RawData", e.as<IQzCalAddressableEntity>()->put_RawData(variantOf({0, 0, 0, 1}).get())},
        {"ScaledFloat", e->put_ScaledFloat(1)},
        {"ScaledValue", e->put_ScaledValue(com::Bstr("1"))},
    };
    for (const Refused& r : refused) EXPECT_EQ(r.hr, E_FAIL) << r.what;
    EXPECT_TRUE(chainHolds("Cannot update value for 'A' type parameters"));
    EXPECT_EQ(read(e.get()), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x02}));
}

TEST_F(CaldataPointerItems, PointerItemsAreReadThroughTheModulesPointer) {
    // 'O': the pointer lies at the item's address.
    com::Ptr<IQzSymbolicData> o = integer("ByPointer", 0x2000, 2);
    ASSERT_EQ(o->put_ConfigFileType('O'), S_OK);
    module_.setMemory(0x2000, {0x00, 0x30});
    module_.setMemory(0x3000, {42, 0});
    module_.setMemory(0x3100, {7, 0});
    // 'R' (a table): the pointer lies at the address plus the item's offset; RelatedAxis is
    // the offset from where it points.
    com::Ptr<IQzSymbolicData> r = place("Related", tagQzSymbolicType::SymArray,
                                        com::Variant(int32_t(0x2100)), com::Variant());
    ASSERT_EQ(r->put_ConfigFileType('R'), S_OK);
    ASSERT_EQ(r->put_ByteOrder(2), S_OK);
    ASSERT_EQ(r->put_AddressingOffset(com::Variant(int32_t(2)).get()), S_OK);
    ASSERT_EQ(r->put_RelatedAxis(4), S_OK);
    attribute(r.get(), "legacy_style", com::Variant(false));
    attribute(r.get(), "element_count", com::Variant(int32_t(1)));
    integer("El", 0, 2, false, nodes_.back().get());
    module_.setMemory(0x2102, {0x00, 0x32});
    module_.setMemory(0x3204, {9, 0});
    com::Ptr<IQzAmbrel> server = serve();

    auto related = entity(server, "Related");
    EXPECT_EQ(read(related.get()), (std::vector<uint8_t>{9, 0}));
    EXPECT_EQ(locationOf(related), 0x3200);

    // A kept location does not read the pointer again; under dataVolatile every use does.
    struct Case {
        const char* name;
        tagQzCacheMode mode;
        int32_t pointerAt;
        uint8_t first;  // the pointer's high byte before the module moves it on by 0x100
        int32_t second;
        std::vector<uint8_t> bytes;  // read through the first pointer
    } cases[] = {
        {"ByPointer", readWrite, 0x2000, 0x30, 0x3000, {42, 0}},
        {"ByPointer", dataVolatile, 0x2000, 0x30, 0x3100, {42, 0}},
        {"Related", readWrite, 0x2102, 0x32, 0x3200, {9, 0}},
        {"Related", dataVolatile, 0x2102, 0x32, 0x3300, {9, 0}},
    };
    for (const Case& c : cases) {
        module_.setMemory(c.pointerAt, {0x00, c.first});
        auto e = entity(server, c.name);
        ASSERT_TRUE(e);
        ASSERT_EQ(e->put_CacheMode(c.mode), S_OK);
        EXPECT_EQ(read(e.get()), c.bytes) << c.name << c.mode;
        EXPECT_EQ(locationOf(e), c.first << 8) << c.name << c.mode;
        module_.setMemory(c.pointerAt, {0x00, uint8_t(c.first + 1)});
        EXPECT_EQ(locationOf(e), c.second) << c.name << c.mode;
    }
    module_.setMemory(0x2000, {0x00, 0x31});
    auto again = entity<IQzCalValueEntity>(server, "ByPointer");
    ASSERT_EQ(again.as<IQzCalAddressableEntity>()->put_CacheMode(dataVolatile), S_OK);
    EXPECT_EQ(valueOf(again), 7);
}

class CaldataPointerItemsJ1708 : public CaldataPointerItems {
  protected:
    CaldataPointerItemsJ1708() : CaldataPointerItems(moduledouble::Link::J1708) {}
};

TEST_F(CaldataPointerItemsJ1708, ALengthPrefixedItemIsReadThroughItsTwoBytePointer) {
    // A 'T' table: a 2-byte length, then its elements.
    com::Ptr<IQzSymbolicData> t = place("Text", tagQzSymbolicType::SymArray,
                                        com::Variant(int32_t(0)), com::Variant());
    ASSERT_EQ(t->put_ConfigFileType('T'), S_OK);
    ASSERT_EQ(t->put_NameTableName(0x55), S_OK);
    ASSERT_EQ(t->put_ByteOrder(2), S_OK);
    attribute(t.get(), "legacy_style", com::Variant(false));
    attribute(t.get(), "element_count", com::Variant(int32_t(3)));
    integer("Ch", 0, 1, false, nodes_.back().get());
    module_.addName(0x55, 0x4000);
    module_.setMemory(0x4000, {0x00, 0x50});
    module_.setMemory(0x5000, {3, 0, 1, 2, 3});
    com::Ptr<IQzAmbrel> server = serve();
    auto e = entity(server, "Text");
    EXPECT_EQ(read(e.get()), (std::vector<uint8_t>{3, 0, 1, 2, 3}));
    tagQzAddressingMode mode{};
    int32_t location = 0, offset = 0;
    ASSERT_EQ(e->GetLocation(&mode, &location, &offset), S_OK);
    EXPECT_EQ(mode, address);
    EXPECT_EQ(location, 0x5000);
}

class CaldataLayoutCounts : public ModuleEntityTest {
  protected:
    enum Source { ByParameter, Module38, Image };
    // An empty tree, and where an item at `address` is placed for `source`: read by
    // parameter, an item's address is 0.
    auto restart(Source source) {
        tree_ = newTree();
        nodes_.clear();
        return [byAddress = source != ByParameter](int32_t address) {
            return com::Variant(byAddress ? address : 0);
        };
    }
    // A server over the tree: on the module read by parameter (4.5) or by address (3.8), or on
    // an image of `blocks`, read offline, which the structures `offline` say they may be.
    com::Ptr<IQzAmbrel> serveFrom(
        Source source, const std::vector<IQzSymbolicData*>& offline,
        const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& blocks) {
        if (source != Image) return serve(source == ByParameter ? "Wend45" : "Wend38");
        for (IQzSymbolicData* s : offline) attribute(s, "itn", com::Variant(true));
        auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
        EXPECT_EQ(harnix->put_DataSource(imageOf(blocks).as<IDispatch>().get()), S_OK);
        com::Ptr<IQzAmbrel> server = newServer();
        EXPECT_EQ(server->put_Configuration(com::Bstr(configurationText("Wend38"))), S_OK);
        EXPECT_EQ(server->put_ByteOrder(tagQzByteOrder::LSB), S_OK);
        EXPECT_EQ(server->put_Harnix(harnix), S_OK);
        EXPECT_EQ(server->put_SymbolicTree(tree_), S_OK);
        return server;
    }
};

// A structure's layout reads the length words of its array members from its data: by length
// word ("Counted": its bytes 1 and 2 count the words that follow) and by the related axes'
// lengths ('Z', each read where the last one ends). Read by parameter, the structure's bytes
// come without its size; by address, on a 3.8 module or an image, they need the size being
// laid out, so the words are read alone. The same holds for a structure whose reads count
// themselves (16), whose legacy array members read their own length word.
TEST_F(CaldataLayoutCounts, StructuresCountTheirArrayMembersFromTheirData) {
    const std::vector<uint8_t> countedBytes = {9, 2, 0, 1, 2, 3, 4};
    const std::vector<uint8_t> axesBytes = {9, 3, 0, 0, 2, 0};
    for (const Source source : {ByParameter, Module38, Image}) {
        SCOPED_TRACE(int(source));
        const auto at = restart(source);
        com::Ptr<IQzSymbolicData> counted = place("Counted", tagQzSymbolicType::SymStructure,
                                                  at(0x4000), com::Variant());
        ASSERT_EQ(counted->put_ID(0x123), S_OK);
        ASSERT_EQ(counted->put_ByteOrder(2), S_OK);
        com::Ptr<IQzTreeNode> s1 = nodes_.back();
        integer("Hdr", 0, 1, false, s1.get());
        com::Ptr<IQzSymbolicData> words = place("Words", tagQzSymbolicType::SymArray,
                                                com::Variant(int32_t(0)), com::Variant(), s1.get());
        ASSERT_EQ(words->put_ConfigFileType(13), S_OK);
        integer("W", 0, 2, false, nodes_.back().get());

        com::Ptr<IQzSymbolicData> axes = place("Axes", tagQzSymbolicType::SymStructure,
                                               at(0x4100), com::Variant());
        ASSERT_EQ(axes->put_ID(0x124), S_OK);
        com::Ptr<IQzTreeNode> s2 = nodes_.back();
        attribute(axes.get(), "WendRelatedAxis", dispatchList({counted.get(), words.get()}));
        integer("Hdr", 0, 1, false, s2.get());
        com::Ptr<IQzSymbolicData> table = place("Table", tagQzSymbolicType::SymArray,
                                                com::Variant(int32_t(0)), com::Variant(), s2.get());
        ASSERT_EQ(table->put_ConfigFileType('Z'), S_OK);
        integer("T", 0, 1, false, nodes_.back().get());

        // Counted reads (16): a legacy array without a size reads its own length word.
        com::Ptr<IQzSymbolicData> indexed = place("Indexed", tagQzSymbolicType::SymStructure,
                                                  at(0x4200), com::Variant());
        ASSERT_EQ(indexed->put_ID(0x125), S_OK);
        ASSERT_EQ(indexed->put_ConfigFileType(16), S_OK);
        com::Ptr<IQzTreeNode> s3 = nodes_.back();
        integer("Hdr", 0, 1, false, s3.get());
        com::Ptr<IQzSymbolicData> items = place("Items", tagQzSymbolicType::SymArray,
                                                com::Variant(int32_t(0)), com::Variant(), s3.get());
        ASSERT_EQ(items->put_ConfigFileType(13), S_OK);
        integer("I", 0, 2, false, nodes_.back().get());
        module_.addParameter(0x123, 0x4000, 7);
        module_.addParameter(0x124, 0x4100, 6);
        module_.setMemory(0x4000, countedBytes);
        module_.setMemory(0x4100, axesBytes);
        module_.addParameter(0x125, 0x4200, 7);
        module_.setMemory(0x4200, countedBytes);

        com::Ptr<IQzAmbrel> server =
            serveFrom(source, {counted.get(), axes.get(), indexed.get()},
                      {{0x4000, countedBytes}, {0x4100, axesBytes}, {0x4200, countedBytes}});

        struct Case {
            const char* structure;
            const char* member;
            int32_t size, memberSize;
            std::vector<uint8_t> bytes;
        } cases[] = {{"Counted", "Words", 7, 6, countedBytes},
                     {"Axes", "Table", 6, 5, axesBytes},
                     {"Indexed", "Items", 7, 6, countedBytes}};
        for (const Case& c : cases) {
            // The members are held while the structure is laid out: the layout sets their sizes.
            auto s = entity(server, c.structure);
            com::Ptr<IQzTreeNode> member, next;
            ASSERT_EQ(s.as<IQzTreeNode>()->get_FirstChild(member.put()), S_OK);
            ASSERT_EQ(member->get_Next(next.put()), S_OK);
            EXPECT_EQ(nameOf(asEntity(next.get()).get()), c.member);
            int32_t size = 0;
            ASSERT_EQ(s->get_Size(&size), S_OK);
            EXPECT_EQ(size, c.size) << c.structure;
            ASSERT_EQ(next.as<IQzCalAddressableEntity>()->get_Size(&size), S_OK);
            EXPECT_EQ(size, c.memberSize) << c.member;
            EXPECT_EQ(read(s.get()), c.bytes) << c.structure;
        }
    }
}

// A structure inside a container counts from its outermost container's data: read by
// parameter, only the outermost's bytes come without a size. Two shapes: an array of
// structures counted by a length word, whose elements count their own members by one, by
// the value of an earlier member or by their related axes' lengths; and a structure whose
// reads count themselves (16) inside another, holding a legacy array.
TEST_F(CaldataLayoutCounts, StructuresInsideContainersCountFromTheOutermostData) {
    // Hdr, Recs' count (1), the one Rec's Words count (2) and words.
    const std::vector<uint8_t> recordsBytes = {9, 1, 0, 2, 0, 1, 2, 3, 4};
    // Hdr, Inner's Hdr, Legacy's count (2) and elements.
    const std::vector<uint8_t> innerBytes = {9, 8, 2, 0, 5, 6, 7, 8};
    // Hdr, Lens' count (1), the one Rec's Len (3) and data.
    const std::vector<uint8_t> namedBytes = {9, 1, 0, 3, 5, 6, 7};
    // Hdr, Zs' count (1), the one Rec's Table: its two axes' lengths (3, then 2) and data.
    const std::vector<uint8_t> axesBytes = {9, 1, 0, 3, 0, 4, 2, 0};
    for (const Source source : {ByParameter, Module38, Image}) {
        SCOPED_TRACE(int(source));
        const auto at = restart(source);
        const com::Variant none, inside(int32_t(0));

        // A structure read by `id`, holding a 1-byte "Hdr" first; and an array counted by the
        // length word in front of it, of 2-byte elements.
        const auto structure = [&](const char* name, const com::Variant& where, int32_t id,
                                   IQzTreeNode* parent) {
            com::Ptr<IQzSymbolicData> data =
                place(name, tagQzSymbolicType::SymStructure, where, none, parent);
            EXPECT_EQ(data->put_ID(id), S_OK);
            com::Ptr<IQzTreeNode> node = nodes_.back();
            integer("Hdr", 0, 1, false, node.get());
            return std::pair{data, node};
        };
        const auto counted = [&](const char* name, IQzTreeNode* parent) {
            com::Ptr<IQzSymbolicData> data =
                place(name, tagQzSymbolicType::SymArray, inside, none, parent);
            EXPECT_EQ(data->put_ConfigFileType(13), S_OK);
            EXPECT_EQ(data->put_ByteOrder(2), S_OK);
            com::Ptr<IQzTreeNode> node = nodes_.back();
            integer("W", 0, 2, false, node.get());
            return std::pair{data, node};
        };
        // A structure holding an array of structures "Rec" counted by its length word.
        std::vector<IQzSymbolicData*> offline;
        const auto records = [&](const char* name, int32_t address, int32_t id,
                                 const char* array) {
            const auto [data, node] = structure(name, at(address), id, nullptr);
            com::Ptr<IQzSymbolicData> items =
                place(array, tagQzSymbolicType::SymArray, inside, none, node.get());
            EXPECT_EQ(items->put_ConfigFileType(13), S_OK);
            offline.insert(offline.end(), {data.get(), items.get()});
            com::Ptr<IQzSymbolicData> rec =
                place("Rec", tagQzSymbolicType::SymStructure, inside, none, nodes_.back().get());
            return std::pair{rec, nodes_.back()};
        };
        counted("Words", records("Outer", 0x4400, 0x130, "Recs").second.get());
        com::Ptr<IQzTreeNode> named = records("Named", 0x4600, 0x132, "Lens").second;
        integer("Len", 0, 1, false, named.get());
        place("Data", tagQzSymbolicType::SymDataBlock, inside, com::Variant("Len"), named.get());
        const auto [axesRec, axesNode] = records("Zed", 0x4700, 0x133, "Zs");
        com::Ptr<IQzSymbolicData> table =
            place("Table", tagQzSymbolicType::SymArray, inside, none, axesNode.get());
        ASSERT_EQ(table->put_ConfigFileType('Z'), S_OK);
        attribute(axesRec.get(), "WendRelatedAxis", dispatchList({table.get(), table.get()}));
        integer("T", 0, 1, false, nodes_.back().get());

        const auto [holder, s2] = structure("Holder", at(0x4500), 0x131, nullptr);
        const auto [inner, s3] = structure("Inner", inside, 0, s2.get());
        ASSERT_EQ(inner->put_ConfigFileType(16), S_OK);
        counted("Legacy", s3.get());

        offline.push_back(holder.get());
        const std::vector<std::pair<int32_t, std::vector<uint8_t>>> blocks = {
            {0x4400, recordsBytes}, {0x4500, innerBytes}, {0x4600, namedBytes},
            {0x4700, axesBytes}};
        for (const auto& [address, bytes] : blocks) {
            module_.addParameter(0x130 + (address - 0x4400) / 0x100, address,
                                 int32_t(bytes.size()));
            module_.setMemory(address, bytes);
        }
        com::Ptr<IQzAmbrel> server = serveFrom(source, offline, blocks);

        struct Case {
            const char* structure;
            const char* member;
            int32_t size, memberSize;
            std::vector<uint8_t> memberBytes;
        } cases[] = {{"Outer", "Outer.Recs", 9, 8, {1, 0, 2, 0, 1, 2, 3, 4}},
                     {"Outer", "Outer.Recs.Rec", 9, 6, {2, 0, 1, 2, 3, 4}},
                     {"Named", "Named.Lens.Rec", 7, 4, {3, 5, 6, 7}},
                     {"Zed", "Zed.Zs.Rec", 8, 5, {3, 0, 4, 2, 0}},
                     {"Holder", "Holder.Inner", 8, 7, {8, 2, 0, 5, 6, 7, 8}},
                     {"Holder", "Holder.Inner.Legacy", 8, 6, {2, 0, 5, 6, 7, 8}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.member);
            auto s = entity(server, c.structure);
            auto member = entity(server, c.member);
            ASSERT_TRUE(s && member);
            int32_t size = 0;
            ASSERT_EQ(member->get_Size(&size), S_OK);
            EXPECT_EQ(size, c.memberSize);
            EXPECT_EQ(read(member.get()), c.memberBytes);
            ASSERT_EQ(s->get_Size(&size), S_OK);
            EXPECT_EQ(size, c.size);
        }
    }
}

// A length word changed in the data cache and not yet written is the one laid out.
TEST_F(CaldataLayoutCounts, AStructureIsLaidOutFromItsDataCache) {
    place("Counted", tagQzSymbolicType::SymStructure, com::Variant(int32_t(0x4000)),
          com::Variant());
    com::Ptr<IQzTreeNode> s = nodes_.back();
    integer("Hdr", 0, 1, false, s.get());
    com::Ptr<IQzSymbolicData> words = place("Words", tagQzSymbolicType::SymArray,
                                            com::Variant(int32_t(0)), com::Variant(), s.get());
    ASSERT_EQ(words->put_ConfigFileType(13), S_OK);
    integer("W", 0, 2, false, nodes_.back().get());
    module_.setMemory(0x4000, {9, 2, 0, 1, 2, 3, 4});
    com::Ptr<IQzAmbrel> server = serve("Wend38");

    auto counted = entity(server, "Counted");
    EXPECT_EQ(read(counted.get()), (std::vector<uint8_t>{9, 2, 0, 1, 2, 3, 4}));
    ASSERT_EQ(counted->put_RawData(variantOf({9, 1, 0, 5, 6}).get()), S_OK);
    int32_t size = 0;
    ASSERT_EQ(counted->get_Size(&size), S_OK);
    EXPECT_EQ(size, 5);
    com::Ptr<IQzTreeNode> first, member;
    ASSERT_EQ(counted.as<IQzTreeNode>()->get_FirstChild(first.put()), S_OK);
    ASSERT_EQ(first->get_Next(member.put()), S_OK);
    EXPECT_EQ(read(member.get()), (std::vector<uint8_t>{1, 0, 5, 6}));
}

}  // namespace
}  // namespace caldata::test
