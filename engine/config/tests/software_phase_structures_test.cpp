// A product's data structures attached through the component's AttachStructures: the product
// metadata (given a product database of the test's own through ReadFile) lists the
// definitions, the tree holds the configuration file's items they take their addresses from.
#include <gmock/gmock.h>

#include "com/activation.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "config_texts.h"
#include "software_phase_attach_structures.h"
#include "tree_building.h"
#include "tree_outline.h"
#include "win/ini_file.h"

namespace config {
namespace {

using test::outlineOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A definition: a parameter named `name` whose data type is an Integer of `bytes` bytes, its
// type written with a schema-instance prefix as the product database may write it.
std::string definition(const std::string& name, int bytes) {
    return "<parameter name=\"" + name +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><data_type xsi:type="
           "\"Integer\"><data_length>" +
           std::to_string(bytes) + "</data_length></data_type></parameter>";
}

// Text as the product database carries a document in an element.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A product database with product ABC: each phase is its name, whether it is the default,
// and its structures (identifier, location); each definition record is an identifier, its
// definition and its bit mapping ("NULL" for none).
struct Phase {
    std::string name;
    bool isDefault;
    std::vector<std::pair<std::string, std::string>> structures;
};
struct Definition {
    std::string id, definition, bitMapping;
};
std::string productDatabase(const std::vector<Phase>& phases,
                            const std::vector<Definition>& definitions) {
    std::string text =
        "<?xml version=\"1.0\"?><dataroot><ProductInformation><ProductID>ABC"
        "</ProductID>";
    for (const Phase& phase : phases) {
        text += "<Suported_Phases><ProductID>ABC</ProductID><Phase>" + phase.name +
                "</Phase><Default>" + (phase.isDefault ? "1" : "0") + "</Default>";
        for (const auto& [id, location] : phase.structures)
            text += "<SupportedDataStructure_Location><DataStructureID>" + id +
                    "</DataStructureID><Location>" + location +
                    "</Location><ProductID>ABC</ProductID><Phase>" + phase.name +
                    "</Phase></SupportedDataStructure_Location>";
        text += "</Suported_Phases>";
    }
    text += "</ProductInformation>";
    for (const Definition& d : definitions)
        text += "<Supported_DataStructure><DataStructureID>" + d.id +
                "</DataStructureID><ParameterDefinitionXML>" + escaped(d.definition) +
                "</ParameterDefinitionXML><BitmappingXML>" + escaped(d.bitMapping) +
                "</BitmappingXML></Supported_DataStructure>";
    return text + "</dataroot>";
}

class QuenfoldStructures : public test::QuenfoldTest {
  protected:
    QuenfoldStructures() {
        // The configuration file's items: ConfigFile.DAT_PLAT ('R'), ConfigFile.AUD_TRL ('N',
        // with addresses of its own), ConfigFile.BLOKDATA.
        auto [rootItem, root] =
            createItemNode(tree_, u"ConfigFile", tagQzSymbolicType::SymGrouping);
        const auto add = [&](const char16_t* name, uint8_t letter) {
            auto [item, node] = createItemNode(tree_, name, tagQzSymbolicType::SymArray);
            item->put_ConfigFileType(letter);
            insertChild(root, node);
            return item;
        };
        plate_ = add(u"DAT_PLAT", 'R');
        com::Ptr<IQzSymbolicData> audit = add(u"AUD_TRL", 'N');
        audit->put_Address(com::Variant(int32_t(0x1234)).get());
        audit->put_AddressingOffset(com::Variant(int32_t(8)).get());
        audit->put_IndexTable(7);
        audit->put_SubfileNumber(3);
        add(u"BLOKDATA", 'B');
        EXPECT_EQ(tree_->AddToTree(root), S_OK);

        const std::string products =
            productDatabase({{"P0", true, {{"BLOCK", "ConfigFile.BLOKDATA"}}},
                             {"P1",
                              false,
                              {{"PLATE", "ConfigFile.DAT_PLAT"},
                               {"AUDIT", "ConfigFile.AUD_TRL"},
                               {"FAULTS", "ConfigFile.Fault_Data_Table"}}},
                             {"P2", false, {{"LOST", "ConfigFile.NOWHERE"}}}},
                            {{"PLATE", definition("PLATE", 2), "NULL"},
                             {"AUDIT", definition("AUDIT", 2), definition("AUDIT_BITS", 1)},
                             {"FAULTS", definition("FAULTS", 2), "NULL"},
                             {"BLOCK", definition("BLOCK", 2), "NULL"},
                             {"LOST", definition("LOST", 2), "NULL"}});
        EXPECT_EQ(metadata_->ReadFile(com::Bstr(products)), S_OK);
    }

    HRESULT attach(const char* selector, const char* group = nullptr) {
        return structures_->AttachStructures(tree_, com::Bstr(group), com::Bstr(selector));
    }
    std::vector<std::string> outline(const char* group = "DataStructures") {
        com::Ptr<IQzTreeNode> node;
        tree_->GetDataByName(com::Bstr(group), node.put());
        return outlineOf(node);
    }
    static std::string failureText() { return test::takeThreadError().description; }

    test::PrivateRoot root_;
    com::Ptr<IQzSymbolicData> plate_;
    com::Ptr<IQzFile> metadata_ = com::create<IQzFile>("Halvard.Metadata");
    com::Ptr<IQzSymbolicTree> tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    com::Ptr<IQzSymbolicInit2> structures_ = com::create<IQzSymbolicInit2>("Halvard.ConfigFile");
};

TEST_F(QuenfoldStructures, ThePhasesStructuresWithTheirLocations) {
    ASSERT_EQ(attach("@name='ABC' and @phase='P1'"), S_OK) << failureText();
    EXPECT_THAT(
        outline(),
        ElementsAre("DataStructures type=1 file=48 id=-1",
                    "  FAULTS type=4 file=2 id=-1 ntn=37 Size=2 LowerBound=0r UpperBound=65535r",
                    "  AUDIT_BITS type=4 file=2 id=-1 itn=7 subfile=3 Address=4660 "
                    "AddressingOffset=8 Size=1 LowerBound=0r UpperBound=255r",
                    "  AUDIT type=4 file=2 id=-1 itn=7 subfile=3 Address=4660 AddressingOffset=8 "
                    "Size=2 LowerBound=0r UpperBound=65535r",
                    "  PLATE type=4 file=2 id=-1 Address=38831u AddressingOffset=0u Size=2 "
                    "LowerBound=0r UpperBound=65535r"));

    // A data plate of another file type keeps its own addresses.
    plate_->put_ConfigFileType('T');
    ASSERT_EQ(attach("@name='ABC' and @phase='P1'", "Other"), S_OK) << failureText();
    EXPECT_THAT(outline("Other").back(), HasSubstr("PLATE type=4 file=2 id=-1 Size=2"));

    // The group node is found again, not made twice.
    ASSERT_EQ(attach("@name='ABC' and @phase='P1'", "DataStructures"), S_OK) << failureText();
    com::Ptr<IQzTreeNode> root;
    tree_->GetDataByName(nullptr, root.put());
    EXPECT_THAT(test::childNames(root), ElementsAre("Other", "DataStructures", "ConfigFile"));
    EXPECT_EQ(outline().size(), 9u);
}

TEST_F(QuenfoldStructures, SelectorsGroupsAndProductLists) {
    // No phase: the structures of the default phase; a longer product name counts by its
    // first three characters; a product of the first BLOKDATA list is addressed at 0xD000.
    ASSERT_EQ(win::IniFile("QUENFOLD.INI").setString("BLOKDATA", "Products1", "XYZ, ABC"), 0u);
    ASSERT_EQ(attach("@name='ABCD'", "Blocks"), S_OK) << failureText();
    EXPECT_THAT(outline("Blocks"),
                ElementsAre("Blocks type=1 file=48 id=-1",
                            "  BLOCK type=4 file=2 id=-1 Address=53248u AddressingOffset=0u "
                            "Size=2 LowerBound=0r UpperBound=65535r"));

    // Not in a list: the item's own addresses.
    ASSERT_EQ(win::IniFile("QUENFOLD.INI").deleteSection("BLOKDATA"), 0u);
    ASSERT_EQ(attach("@name='ABC'", "Plain"), S_OK) << failureText();
    EXPECT_THAT(outline("Plain")[1], HasSubstr("BLOCK type=4 file=2 id=-1 Size=2"));

    const auto [product, phase] =
        SoftwarePhaseAttachStructures::parseProductsSelector(u"x @name = 'QRST' @phase='D-1' ");
    EXPECT_EQ(product, u"QRS");
    EXPECT_EQ(phase, u"D-1");
    EXPECT_EQ(SoftwarePhaseAttachStructures::parseProductsSelector(u"@name").first, u"");
}

TEST_F(QuenfoldStructures, Failures) {
    EXPECT_EQ(attach("@name='ABC' and @phase='P2'"), E_FAIL);
    EXPECT_THAT(failureText(), HasSubstr("Invalid loc defined for the datastructure. Failed to "
                                         "retrieve ConfigFile.NOWHERE from the symbolic tree"));
    // The group node made on the way stays.
    EXPECT_THAT(outline(), ElementsAre("DataStructures type=1 file=48 id=-1"));

    EXPECT_EQ(attach("@name='XYZ'"), E_FAIL);
    EXPECT_THAT(failureText(), HasSubstr("Failed retrieving the information related to the "
                                         "product from MetadataComponent."));

    EXPECT_EQ(metadata_->ReadFile(
                  com::Bstr(productDatabase({{"P0", true, {{"X", "ConfigFile.DAT_PLAT"}}}},
                                            {{"X", "<parameter name=\"X\"/>", "NULL"}}))),
              S_OK);
    EXPECT_EQ(attach("@name='ABC'"), E_FAIL);
    EXPECT_THAT(failureText(), HasSubstr("Failed getting the type descriptor"));
}

}  // namespace
}  // namespace config
