// Where addressable entities find their place beyond a plain address: names a member gives
// that walk up to an ancestor and down a path, the configuration text the entities read for
// their Wend level and flags, a member's module address, and an item without an address on a
// calibration image, found through the image's index table.
#include <string>
#include <vector>

#include "addressable_fixtures.h"
#include "entity_configuration.h"
#include "image/bin_image.h"

namespace caldata::test {
namespace {

struct Place {
    tagQzAddressingMode mode = address;
    int32_t location = 0;
    int32_t offset = 0;
};

Place placeOf(IQzCalAddressableEntity* entity, HRESULT expected = S_OK) {
    Place at;
    EXPECT_EQ(entity->GetLocation(&at.mode, &at.location, &at.offset), expected);
    return at;
}

// Grp holds the structure Rec (members A and M) and the grouping Other with Target at 0x2222.
// The tree has no ConfigFile node: names that start so are found only by walking up.
class CaldataMemberNames : public CaldataAddressable {
  protected:
    CaldataMemberNames() {
        com::Ptr<IQzTreeNode> grp = add(tree_, nullptr, "Grp");
        block("Rec", com::Variant(int32_t(0x4000)), com::Variant(int32_t(4)), grp.get(),
              tagQzSymbolicType::SymStructure);
        com::Ptr<IQzTreeNode> rec = nodes_.back();
        block("A", com::Variant(int32_t(0)), com::Variant(int32_t(2)), rec.get());
        m_ = block("M", com::Variant(int32_t(0)), com::Variant(int32_t(2)), rec.get());
        com::Ptr<IQzTreeNode> inner = add(tree_, grp.get(), "Other");
        block("Target", com::Variant(int32_t(0x2222)), com::Variant(int32_t(2)), inner.get());
    }
    com::Ptr<IQzSymbolicData> m_;
};

TEST_F(CaldataMemberNames, AMembersRelativeAddressWalksUpToTheNamedAncestorAndDownItsPath) {
    com::Ptr<IQzAmbrel> server = serve();
    struct Case {
        const char* name;
        HRESULT hr;
        int32_t location;
        const char* failure;
    } cases[] = {
        {"ConfigFile.Grp.Other.Target", S_OK, 0x2222, nullptr},
        {"Grp.Other.Target", S_OK, 0x2222, nullptr},
        // Scope and path are the ancestor itself.
        {"ConfigFile.Rec", S_OK, 0x4000, nullptr},
        {"ConfigFile.Grp.Other.Missing", E_FAIL, 0, "Could not find relative address entity."},
        {"ConfigFile.Grp.Missing.Target", E_POINTER, 0, "Named node not found."},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_->put_Address(com::Variant(c.name).get()), S_OK);
        auto m = member(entity(server, "Grp.Rec"), "M");
        const Place at = placeOf(m, c.hr);
        if (c.failure) {
            EXPECT_TRUE(chainHolds(c.failure)) << c.name;
            continue;
        }
        EXPECT_EQ(at.mode, address) << c.name;
        EXPECT_EQ(at.location, c.location) << c.name;
        // A member placed by another entity does not add its place in the structure.
        EXPECT_EQ(at.offset, 0) << c.name;
    }
}

TEST_F(CaldataMemberNames, AMembersAddressIsItsStructuresPlusItsOffset) {
    com::Ptr<IQzAmbrel> server = serve();
    auto rec = entity(server, "Grp.Rec");
    for (const auto& [name, expected] : {std::pair{"A", 0x4000}, std::pair{"M", 0x4002}}) {
        int32_t at = 0;
        ASSERT_EQ(member(rec, name).as<IQzCalAddressableEntity2>()->get_Address(&at), S_OK)
            << name;
        EXPECT_EQ(at, expected) << name;
    }
}

TEST(CaldataEntityConfiguration, ReadsTheLevelAndFlagsAsTextBetweenTheirTags) {
    struct Case {
        const char* text;
        bool found;
        const char* level;
        bool clipping, errorOnOutOfRange;
    } cases[] = {
        {"<Wend_Level> Wend45 </Wend_Level>", true, "Wend45", false, true},
        {"<C><Wend_Level>\tWend38</Wend_Level><AllowValueClipping>1</AllowValueClipping></C>",
         true, "Wend38", true, true},
        {"<C><Wend_Level>Wend2</Wend_Level><AllowValueClipping>yes</AllowValueClipping>"
         "<AllowErrorOnOutOfRange>TRUE</AllowErrorOnOutOfRange></C>",
         true, "Wend2", false, true},
        {"<C><Wend_Level>Wend45</Wend_Level><AllowValueClipping> True </AllowValueClipping>"
         "<AllowErrorOnOutOfRange>0</AllowErrorOnOutOfRange></C>",
         true, "Wend45", true, false},
        {"<C><Wend_Level>Wend45</Wend_Level><AllowValueClipping>12abc</AllowValueClipping>"
         "<AllowErrorOnOutOfRange>FALSE</AllowErrorOnOutOfRange></C>",
         true, "Wend45", true, false},
        // Blank or missing levels are not found; the flags' defaults are kept then.
        {"<Wend_Level> \t </Wend_Level>", false, "", false, true},
        {"<Wend_Level/>", false, "", false, true},
        {"</Wend_Level><Wend_Level>Wend45", false, "", false, true},
    };
    for (const Case& c : cases) {
        EntityConfiguration read;
        EXPECT_EQ(readEntityConfiguration(c.text, &read), c.found) << c.text;
        EXPECT_EQ(read.wendLevel, c.level) << c.text;
        EXPECT_EQ(read.allowValueClipping, c.clipping) << c.text;
        EXPECT_EQ(read.allowErrorOnOutOfRange, c.errorOnOutOfRange) << c.text;
    }
}

// The server refuses a level with blanks but keeps the text, and the entities read it as
// Wend45: name-table addressing becomes parameter addressing.
TEST_F(CaldataAddressableJ1708, ALevelWithBlanksIsReadTrimmed) {
    com::Ptr<IQzSymbolicData> data =
        block("ById", com::Variant(int32_t(0)), com::Variant(int32_t(2)));
    ASSERT_EQ(data->put_ID(int32_t(0x10000042)), S_OK);
    com::Ptr<IQzAmbrel> server = serve();
    EXPECT_EQ(server->put_Configuration(com::Bstr("<Wend_Level> Wend45 </Wend_Level>")),
              E_INVALIDARG);
    SetErrorInfo(0, nullptr);
    const Place at = placeOf(entity(server, "ById"));
    EXPECT_EQ(at.mode, parameterID);
    EXPECT_EQ(at.location, 0x42);
}

// An image with a 16-byte block at 0x100 and a flat index table of 2-byte addresses at 0x2000
// named by ConfigFile.CAL_E2.
class CaldataOnImage : public AmbrelOnModuleTest {
  protected:
    com::Ptr<IQzBinImage> image() {
        std::vector<uint8_t> block(16);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(0x10 + i);
        const std::vector<uint8_t> table = {0x00, 0x03, 0x01, 0x04, 0x01, 0x08, 0x01, 0x0C};
        return imageOf({{0x100, block}, {0x2000, table}});
    }
};

// Address 0 and no address at all (VT_EMPTY) alike: the image's preferred mode places the item.
TEST_F(CaldataOnImage, AnItemWithoutAddressIsFoundThroughTheIndexTable) {
    for (const com::Variant& none : {com::Variant(int32_t(0)), com::Variant()}) {
        SCOPED_TRACE(none.vt());
        com::Ptr<IQzSymbolicTree> tree = newTree();
        com::Ptr<IQzTreeNode> top = add(tree, nullptr, "ConfigFile");
        com::Ptr<IQzSymbolicData> table = item("CAL_E2", tagQzSymbolicType::SymDataBlock);
        ASSERT_EQ(table->put_Address(com::Variant(int32_t(0x2000)).get()), S_OK);
        ASSERT_EQ(table->put_Size(com::Variant(int32_t(8)).get()), S_OK);
        add(tree, top.get(), table.get());
        com::Ptr<IQzSymbolicData> data = item("P", tagQzSymbolicType::SymDataBlock);
        ASSERT_EQ(data->put_Address(none.get()), S_OK);
        ASSERT_EQ(data->put_IndexTable(2), S_OK);
        ASSERT_EQ(data->put_Size(com::Variant(int32_t(3)).get()), S_OK);
        add(tree, top.get(), data.get());

        auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
        ASSERT_EQ(harnix->put_DataSource(image().as<IDispatch>().get()), S_OK);
        com::Ptr<IQzAmbrel> server = newServer();
        ASSERT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend38</Wend_Level>")), S_OK);
        ASSERT_EQ(server->put_Harnix(harnix), S_OK);
        ASSERT_EQ(server->put_SymbolicTree(tree), S_OK);

        com::Ptr<IQzCalEntity> found;
        ASSERT_EQ(server->GetEntityByName(nullptr, com::Bstr("ConfigFile.P"), found.put()), S_OK);
        auto p = found.as<IQzCalAddressableEntity>();
        const Place at = placeOf(p);
        EXPECT_EQ(at.mode, indexTableNumber);
        EXPECT_EQ(at.location, 2);
        com::Variant value;
        ASSERT_EQ(p->get_RawData(value.out()), S_OK);
        // Entry 2 of the table is 0x108.
        EXPECT_EQ(bytesOf(value.get()), (std::vector<uint8_t>{0x18, 0x19, 0x1A}));
    }
}

}  // namespace
}  // namespace caldata::test
