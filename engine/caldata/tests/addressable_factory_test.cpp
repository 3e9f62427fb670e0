// The entity factory's addressable rows: which items become addressable entities, the cache
// mode and write method they start with, and a structure the module describes, laid out over
// the module's bytes.
#include <string>
#include <tuple>
#include <vector>

#include "addressable_fixtures.h"

namespace caldata::test {
namespace {

using CaldataAddressableFactory = CaldataAddressable;

// A structure starts as readWrite, and so does Inner, a plain data block two levels below Rec with
// a grouping between them. The other three items follow the server's default. The write method has
// no such exception, so all six cases expect the default.
TEST_F(CaldataAddressableFactory, StructuresAndTheirMembersKeepTheirBytesWhateverTheDefault) {
    block("Rec", com::Variant(int32_t(0x4000)), com::Variant(int32_t(3)), nullptr,
          tagQzSymbolicType::SymStructure);
    // block() appends to nodes_, so back() is Rec's node only until the next block() call. Take it
    // before Inner is added.
    com::Ptr<IQzTreeNode> rec = nodes_.back();
    com::Ptr<IQzTreeNode> group = add(tree_, rec.get(), "Group");
    block("Inner", com::Variant(int32_t(0)), com::Variant(int32_t(1)), group.get());
    com::Ptr<IQzSymbolicData> counted = block("Counted", com::Variant(int32_t(0x4100)),
                                              com::Variant(int32_t(2)), nullptr,
                                              tagQzSymbolicType::SymStructure);
    ASSERT_EQ(counted->put_ConfigFileType(16), S_OK);
    block("Data", com::Variant(int32_t(0x5000)), com::Variant(int32_t(2)));
    block("Code", com::Variant(int32_t(0x5100)), com::Variant(int32_t(2)), nullptr,
          tagQzSymbolicType::SymCodeBlock);
    block("Unknown", com::Variant(int32_t(0x5200)), com::Variant(int32_t(2)), nullptr,
          tagQzSymbolicType::SymUnknown);

    // Each default gets its own server, set up before any entity is requested. The readWrite pass
    // can't tell the two groups apart, since all six cases then expect readWrite; writeThru and
    // dataVolatile do.
    for (const tagQzCacheMode chosen : {readWrite, writeThru, dataVolatile}) {
        com::Ptr<IQzAmbrel> server = serve();
        ASSERT_EQ(server->put_DefaultCacheMode(chosen), S_OK);
        ASSERT_EQ(server->put_DefaultWriteMethod(WRITE_SECURE_DATA), S_OK);
        struct Case {
            const char* name;
            tagQzCacheMode mode;
        } cases[] = {{"Rec", readWrite},  {"Rec.Group.Inner", readWrite},
                     {"Counted", readWrite}, {"Data", chosen},
                     {"Code", chosen},     {"Unknown", chosen}};
        for (const Case& c : cases) {
            com::Ptr<IQzCalAddressableEntity> made = entity(server, c.name);
            // Non-null means the item became an addressable entity, which is expected even of the
            // code block and the item of unknown type.
            ASSERT_TRUE(made) << c.name;
            tagQzCacheMode mode{};
            tagQzWriteMethod method{};
            ASSERT_EQ(made->get_CacheMode(&mode), S_OK);
            ASSERT_EQ(made->get_WriteMethod(&method), S_OK);
            EXPECT_EQ(mode, c.mode) << c.name << " under default " << chosen;
            EXPECT_EQ(method, WRITE_SECURE_DATA) << c.name;
        }
    }
}

class CaldataDescribedStructure : public CaldataAddressable {
  protected:
    CaldataDescribedStructure() : CaldataAddressable(moduledouble::Link::J1939, true) {}
};

// The module describes the structure by its fields' parameter identifiers; the structure is
// read by its own identifier, whose first two bytes are the descriptor number.
TEST_F(CaldataDescribedStructure, IsLaidOutOverTheModulesBytes) {
    constexpr int16_t kDescriptor = 0x0B0B;  // the same bytes in either order
    module_.addParameter(0x123, 0x1000, 7);
    // Bytes 0-1 are the descriptor number, 2-3 belong to F1 and 4-6 to F2, which fills the 7 bytes
    // of parameter 0x123.
    module_.setMemory(0x1000, {0x0B, 0x0B, 0xA1, 0xA2, 0xB1, 0xB2, 0xB3});
    module_.addDescriptor(kDescriptor,
                          "<data_type type=\"Structure\"><field_parm_ids>11 12</field_parm_ids>"
                          "</data_type>");
    // Parameters are found by identifier among the children of the ConfigFile node.
    com::Ptr<IQzTreeNode> fields = add(tree_, nullptr, "ConfigFile");
    // The ids 11 and 12 tie these items to the descriptor's field list. No memory is set at their
    // own addresses, 0x3000 and 0x3002, so the bytes expected below can only come from Dyn's block
    // at 0x1000.
    for (const auto& [name, id, at, size] :
         {std::tuple{"F1", 11, 0x3000, 2}, std::tuple{"F2", 12, 0x3002, 3}}) {
        com::Ptr<IQzSymbolicData> field =
            block(name, com::Variant(int32_t(at)), com::Variant(int32_t(size)), fields.get());
        ASSERT_EQ(field->put_ID(id), S_OK);
    }
    // Dyn has address 0 and an empty size. Its identifier, 0x123, is what links it to the module's
    // parameter, and its size has to come from the described fields.
    com::Ptr<IQzSymbolicData> dynamic = block("Dyn", com::Variant(int32_t(0)), com::Variant(),
                                              nullptr, tagQzSymbolicType::SymStructure);
    ASSERT_EQ(dynamic->put_ConfigFileType(18), S_OK);
    ASSERT_EQ(dynamic->put_ID(0x123), S_OK);
    com::Ptr<IQzAmbrel> server = serve("Wend45");

    com::Ptr<IQzCalAddressableEntity> dyn = entity(server, "Dyn");
    ASSERT_TRUE(dyn);
    tagQzSymbolicType type{};
    ASSERT_EQ(dyn.as<IQzCalEntity>()->get_EntityType(&type), S_OK);
    EXPECT_EQ(type, tagQzSymbolicType::SymStructure);
    int32_t size = 0;
    ASSERT_EQ(dyn->get_Size(&size), S_OK);
    EXPECT_EQ(size, 2 + 2 + 3);
    // F1 starts at 2, just after the descriptor number, and F2 at 2 + 2 = 4.
    struct Case {
        const char* name;
        int32_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {{"F1", 2, {0xA1, 0xA2}}, {"F2", 4, {0xB1, 0xB2, 0xB3}}};
    for (const Case& c : cases) {
        // F1 and F2 exist both as items under ConfigFile and as members of Dyn. Walking down from
        // Dyn picks the members, whose offsets are those within the structure.
        com::Ptr<IQzCalAddressableEntity> field = member(dyn, c.name);
        ASSERT_TRUE(field) << c.name;
        tagQzAddressingMode mode{};
        int32_t location = 0, offset = 0;
        ASSERT_EQ(field->GetLocation(&mode, &location, &offset), S_OK) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
        EXPECT_EQ(read(field), c.bytes) << c.name;
    }
}

}  // namespace
}  // namespace caldata::test
