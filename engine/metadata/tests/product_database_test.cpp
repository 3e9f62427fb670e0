// The product database checks itself: its bytes, its shape, its vocabulary, its keys, the
// groups and products module detection relies on, and the definition documents its data
// structures carry (read through the data-structure records).
#include <map>
#include <set>
#include <sstream>

#include "data_structure.h"
#include "metadata_fixtures.h"
#include "testsupport/files.h"
#include "util/file_checksum.h"
#include "vocabulary.h"
#include "xml/classes.h"
#include "xml/dom.h"
#include "testsupport/build_paths.h"

namespace metadata::test {
namespace {

namespace words = vocabulary;

// The thirteen module identification parameters every group defines.
const std::vector<std::string> kIdentificationNames = {
    "ModuleSerialNumber", "ModulePartNumber", "ModuleFootPrint", "Status", "Version",
    "HarnessKeyInputStatus", "Make", "Model", "SerialNumber", "UnitNumber", "ECMCode",
    "HarnessKeyECMInstance", "CurrentBootLoaderVersion"};

// XPath over a parsed document.
class Dom {
  public:
    // Both results are checked, since the parser reports text it cannot parse through the flag as
    // well. Paths without a leading slash start at the root element kept here.
    explicit Dom(const std::string& text) {
        EXPECT_EQ(com::createInstance(xml::CLSID_DOMDocument, document_), S_OK);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        EXPECT_EQ(document_->loadXML(com::Bstr::fromUtf8(text), &loaded), S_OK);
        EXPECT_EQ(loaded, VARIANT_TRUE);
        com::Ptr<IXMLDOMElement> root;
        document_->get_documentElement(root.put());
        root_ = root.as<IXMLDOMNode>();
    }
    // The pointer is borrowed: it stays good only as long as this object lives.
    IXMLDOMNode* root() const { return root_; }

    // Returns the matches in document order. A path that cannot be evaluated is reported with its
    // text and gives an empty list. A path beginning with a slash searches the whole document,
    // whatever node is passed; one without it stays below that node.
    static std::vector<com::Ptr<IXMLDOMNode>> nodes(IXMLDOMNode* at, const std::string& path) {
        com::Ptr<IXMLDOMNodeList> list;
        EXPECT_EQ(at->selectNodes(com::Bstr(path), list.put()), S_OK) << path;
        std::vector<com::Ptr<IXMLDOMNode>> out;
        int32_t length = 0;
        if (list) list->get_length(&length);
        for (int32_t i = 0; i < length; ++i) {
            com::Ptr<IXMLDOMNode> node;
            list->get_item(i, node.put());
            out.push_back(node);
        }
        return out;
    }
    static std::string textOf(IXMLDOMNode* node) {
        com::Bstr text;
        node->get_text(text.out());
        return text.ansi();
    }
    static std::string nameOf(IXMLDOMNode* node) {
        com::Bstr name;
        node->get_nodeName(name.out());
        return name.ansi();
    }
    // Keeps duplicates and document order, so comparing the result with a vector checks number and
    // order as well as content.
    static std::vector<std::string> texts(IXMLDOMNode* at, const std::string& path) {
        std::vector<std::string> out;
        for (const com::Ptr<IXMLDOMNode>& node : nodes(at, path)) out.push_back(textOf(node));
        return out;
    }
    // Drops duplicates and order, for questions about which values occur at all.
    static std::set<std::string> textSet(IXMLDOMNode* at, const std::string& path) {
        std::vector<std::string> all = texts(at, path);
        return {all.begin(), all.end()};
    }
    // Takes the first match. When there is none it returns a placeholder in angle brackets, which
    // is no identifier in the database, so a lookup made with it finds nothing.
    static std::string text(IXMLDOMNode* at, const std::string& path) {
        std::vector<std::string> all = texts(at, path);
        return all.empty() ? "<none>" : all.front();
    }
    static std::size_t count(IXMLDOMNode* at, const std::string& path) {
        return nodes(at, path).size();
    }

  private:
    com::Ptr<IXMLDOMDocument> document_;
    com::Ptr<IXMLDOMNode> root_;
};

// These tests read the database file itself and query it with XPath, without the metadata
// component; only the last one goes through a provider and its records.
class MetadataDatabase : public MetadataTest {
  protected:
    // Builds the path to one product, to which callers append further steps. The identifier sits
    // between single quotes, so it must not contain one.
    static std::string product(const std::string& id) {
        return "/dataroot/ProductInformation[ProductID='" + id + "']";
    }
    // A product names two groups, told apart by IsApplicationGroup: 1 for the application's, 0 for
    // the other. If the product is missing, the placeholder returned matches no group, and
    // namesOfGroup then gives an empty set.
    std::string groupOf(const std::string& id, bool application) {
        return dom.text(dom.root(), product(id) + "/Product_ParameterGroup[IsApplicationGroup='" +
                                        (application ? "1" : "0") + "']/GroupID");
    }
    // A group is not one element but all the Parameter_Group records that share a GroupID, one
    // property in each; this gathers their names.
    std::set<std::string> namesOfGroup(const std::string& group) {
        return dom.textSet(dom.root(),
                           "/dataroot/Parameter_Group[GroupID='" + group + "']/PropertyName");
    }

    // Must stay declared before dom, which is built from it: members are initialised in the order
    // of their declaration.
    const std::string bytes = testsupport::readFile(KAVO_PRODUCT_DATABASE);
    Dom dom{bytes};
};

TEST_F(MetadataDatabase, IsPlainAsciiWithCrLfLinesAndNoByteOrderMark) {
    // Guards against an empty or cut-off file, for which the loop below would have little or
    // nothing to check.
    ASSERT_GT(bytes.size(), 1000u);
    // Searching backwards from position 0 can match only there, so this means "starts with". A
    // byte order mark would come before the declaration and fail it.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Plain char may be signed, in which case a byte such as 0xE9 would be negative and pass
        // the comparison with 0x80.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        ASSERT_LT(byte, 0x80u) << "a non-ASCII byte at " << i;
        // The two checks complement each other: a line feed needs a carriage return before it, and
        // a carriage return needs a line feed after it. The index tests come first so that neither
        // looks outside the text.
        if (byte == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare LF at " << i;
        }
        if (byte == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "a bare CR at " << i;
        }
    }
}

TEST_F(MetadataDatabase, HoldsTheThreeRecordKindsInOrder) {
    EXPECT_EQ(Dom::nameOf(dom.root()), "dataroot");
    const std::vector<std::string> order = {"ProductInformation", "Parameter_Group",
                                            "Supported_DataStructure"};
    // Moves only forward through the expected order. If a ProductInformation followed a
    // Parameter_Group, the index would go from 1 past both remaining names to 3, and the assertion
    // would fail.
    std::size_t kind = 0;
    std::map<std::string, int> counts;
    // The star selects child elements only, so comments and white space between records do not
    // disturb the order check.
    for (const com::Ptr<IXMLDOMNode>& child : Dom::nodes(dom.root(), "*")) {
        const std::string name = Dom::nameOf(child);
        while (kind < order.size() && order[kind] != name) ++kind;
        ASSERT_LT(kind, order.size()) << name << " out of order";
        ++counts[name];
    }
    EXPECT_GE(counts["ProductInformation"], 12);
    // At least three groups with the thirteen identification parameters each, that is 39 records.
    EXPECT_GE(counts["Parameter_Group"], 13 * 3);
    EXPECT_GE(counts["Supported_DataStructure"], 4);
}

TEST_F(MetadataDatabase, UsesEveryWordOfItsVocabulary) {
    // Each element name must occur somewhere in the document, with Description as the one
    // exception: the comparison demands that it does not occur.
    for (std::u16string_view name : words::kElementNames) {
        const std::string ansi = com::Bstr(name).ansi();
        EXPECT_EQ(Dom::count(dom.root(), "//" + ansi) > 0, name != words::kDescription) << ansi;
    }
    // A generic lambda, so that tables of different types and lengths can all be turned into sets
    // of their texts.
    auto wordsOf = [](const auto& table) {
        std::set<std::string> out;
        for (const words::Word& word : table) out.insert(std::string(word.text));
        return out;
    };
    // The order matters. The first eight rows are enumerations with their full vocabulary, and the
    // loop further down takes exactly those eight to check the other direction. A new enumeration
    // belongs among them, with that 8 raised. The later rows list values that must occur, and
    // others may occur beside them. Case counts: SerialNumber and Serialnumber are separate
    // entries.
    const std::vector<std::pair<std::string, std::set<std::string>>> values = {
        {"//ByteOrder", wordsOf(words::kByteOrders)},
        {"//PhaseClass", wordsOf(words::kPhaseClasses)},
        {"//WendLevel", wordsOf(words::kWendLevels)},
        {"//DetectionMode", wordsOf(words::kDetectionModes)},
        {"//DeviceProtocol", wordsOf(words::kDeviceProtocols)},
        {"//InstructionProtocol", wordsOf(words::kInstructionProtocols)},
        {"//WriteMethod", wordsOf(words::kWriteMethods)},
        {"//Discriminator", wordsOf(words::kDiscriminators)},
        {"//WordSize", {"2", "4"}},
        {"//NonProductionDownloadPacketSizeJ1939", {"-1", "0", "240", "1600", "1650"}},
        {"//NonProductionDownloadPacketSizeJ1708", {"-1", "12", "26", "240"}},
        {"//DataCollectorBaseRate", {"-1", "5", "10", "20"}},
        {"//YorlDownloadAlgorithmClass", {"WEND45", "WEND38", "WEND20", "0"}},
        {"//Suported_Phases/Phase", {"PHASE5", "PHASE1.9"}},
        {"//PhaseRules/Phase", {"PHASE-1", "PHASE1.9"}},
        {"//StaticAddress", {"0", "1", "39"}},
        {"//ApplID", {"NULL"}},
        {"//PropertyName",
         {"ModuleSerialNumber", "ModulePartNumber", "ModuleFootPrint", "Status", "Version",
          "HarnessKeyInputStatus", "Make", "Model", "ECMCode", "CurrentBootLoaderVersion",
          "HarnessKeyECMInstance", "SerialNumber", "UnitNumber", "Serialnumber", "Unitnumber",
          "ECM_Identifier", "EE_Time_Date_Stamp", "EE_CHECKSUM_ADDR", "FLTCD112",
          "RAM_BUFFER_ADDR", "RAM_BUFFER_SIZE"}},
        {"//Parameter_Group[PropertyLocation='-1']/PropertyLength", {"0"}},
        {"//SupportsWriteDevMem", {"1"}},
    };
    // One direction only: each listed word must be found in the database, while a found value that
    // is not listed passes here.
    for (const auto& [path, expected] : values) {
        const std::set<std::string> found = Dom::textSet(dom.root(), path);
        for (const std::string& word : expected) EXPECT_TRUE(found.count(word)) << path << " " << word;
    }
    // Every enumerated text is one of the words.
    for (const auto& [path, expected] : std::vector(values.begin(), values.begin() + 8))
        for (const std::string& word : Dom::textSet(dom.root(), path))
            EXPECT_TRUE(expected.count(word)) << path << " " << word;

    // A missing WriteMethod goes with INSTRUCTION_PROTOCOL_VORN. This check wants at least one
    // such record, and the next finds none under another protocol.
    EXPECT_GT(Dom::count(dom.root(), "//Supported_InstructionProtocol[InstructionProtocol="
                                     "'INSTRUCTION_PROTOCOL_VORN' and not(WriteMethod)]"),
              0u);
    EXPECT_EQ(Dom::count(dom.root(), "//Supported_InstructionProtocol[not(WriteMethod) and "
                                     "InstructionProtocol!='INSTRUCTION_PROTOCOL_VORN']"),
              0u);
    // An ApplID of NULL is the text itself, not an empty element. Its location, offset and length
    // must all be present and 0; a missing one would leave two texts and fail the comparison.
    for (const com::Ptr<IXMLDOMNode>& null : Dom::nodes(dom.root(), "//Supported_ApplIDs[ApplID='NULL']"))
        EXPECT_EQ(Dom::texts(null, "ApplID_Location|ApplID_Offset|ApplID_Length"),
                  (std::vector<std::string>{"0", "0", "0"}));
    // At least one version text must be longer than ten characters, so that code reading the
    // database meets a long one.
    bool longVersion = false;
    for (const std::string& version : Dom::texts(dom.root(), "//PhaseRules/Version"))
        longVersion = longVersion || version.size() > 10;
    EXPECT_TRUE(longVersion);
    // Products without phases and without static addresses must both occur, as readers have to
    // cope with either list being absent.
    EXPECT_GT(Dom::count(dom.root(), "/dataroot/ProductInformation[not(Suported_Phases)]"), 0u);
    EXPECT_GT(Dom::count(dom.root(), "/dataroot/ProductInformation[not(StaticAddresses)]"), 0u);
}

TEST_F(MetadataDatabase, EveryKeyResolvesAndEveryRecordRepeatsItsParent) {
    const std::set<std::string> groups = Dom::textSet(dom.root(), "/dataroot/Parameter_Group/GroupID");
    // Kept as a list first and then as a set: a structure defined twice makes the set smaller than
    // the list.
    const std::vector<std::string> structureIds =
        Dom::texts(dom.root(), "/dataroot/Supported_DataStructure/DataStructureID");
    const std::set<std::string> structures(structureIds.begin(), structureIds.end());
    EXPECT_EQ(structures.size(), structureIds.size()) << "a structure defined twice";
    // Filled while walking the products: ids catches an identifier used by two products, and
    // referenced collects the structures in use for the comparison at the end.
    std::set<std::string> referenced, ids;

    for (const com::Ptr<IXMLDOMNode>& p : Dom::nodes(dom.root(), "/dataroot/ProductInformation")) {
        const std::string id = Dom::text(p, "ProductID");
        SCOPED_TRACE(id);
        EXPECT_TRUE(ids.insert(id).second) << "filed twice";
        // The leading dot keeps the search inside this product. Without it the path would find the
        // identifiers of the whole document, and they would not match.
        for (const std::string& nested : Dom::texts(p, ".//ProductID")) EXPECT_EQ(nested, id);
        // Exactly two group links, the application group first. A third link, a missing one or the
        // reverse order would all fail the comparison.
        EXPECT_EQ(Dom::texts(p, "Product_ParameterGroup/IsApplicationGroup"),
                  (std::vector<std::string>{"1", "0"}));
        for (const std::string& group : Dom::texts(p, "Product_ParameterGroup/GroupID"))
            EXPECT_TRUE(groups.count(group)) << group;
        // Phases are optional, but one that is present needs between one and ten locations, and
        // those repeat its Phase text and point to a defined structure.
        for (const com::Ptr<IXMLDOMNode>& phase : Dom::nodes(p, "Suported_Phases")) {
            const auto locations = Dom::nodes(phase, "SupportedDataStructure_Location");
            EXPECT_GE(locations.size(), 1u);
            EXPECT_LE(locations.size(), 10u);
            for (const com::Ptr<IXMLDOMNode>& location : locations) {
                EXPECT_EQ(Dom::text(location, "Phase"), Dom::text(phase, "Phase"));
                const std::string structure = Dom::text(location, "DataStructureID");
                EXPECT_TRUE(structures.count(structure)) << structure;
                referenced.insert(structure);
            }
        }
        // A product that has phases must mark exactly one as the default; one without phases is
        // left out of the rule.
        if (Dom::count(p, "Suported_Phases")) {
            EXPECT_EQ(Dom::count(p, "Suported_Phases[Default='1']"), 1u);
        }
        // Only upper limits here, because a product may have no phases or no static addresses. The
        // application identifiers, device protocols and ECM identifiers below need at least one
        // record.
        EXPECT_LE(Dom::count(p, "Suported_Phases"), 5u);
        EXPECT_LE(Dom::count(p, "StaticAddresses"), 2u);
        EXPECT_GE(Dom::count(p, "Supported_ApplIDs"), 1u);
        EXPECT_LE(Dom::count(p, "Supported_ApplIDs"), 3u);
        EXPECT_GE(Dom::count(p, "Supported_DeviceProtocol"), 1u);
        EXPECT_LE(Dom::count(p, "Supported_DeviceProtocol"), 2u);
        // A device protocol has at most one instruction protocol under it, and that one repeats
        // its parent's DeviceProtocol.
        for (const com::Ptr<IXMLDOMNode>& device : Dom::nodes(p, "Supported_DeviceProtocol")) {
            EXPECT_LE(Dom::count(device, "Supported_InstructionProtocol"), 1u);
            for (const std::string& repeated :
                 Dom::texts(device, "Supported_InstructionProtocol/DeviceProtocol"))
                EXPECT_EQ(repeated, Dom::text(device, "DeviceProtocol"));
        }
        EXPECT_GE(Dom::count(p, "Supported_ECMIDs"), 1u);
        EXPECT_LE(Dom::count(p, "Supported_ECMIDs"), 10u);
        for (const com::Ptr<IXMLDOMNode>& ecm : Dom::nodes(p, "Supported_ECMIDs")) {
            // Rules are optional for an ECM identifier, hence no lower limit; those present repeat
            // the identifier they stand under.
            EXPECT_LE(Dom::count(ecm, "PhaseRules"), 6u);
            for (const std::string& repeated : Dom::texts(ecm, "PhaseRules/ECM_ID"))
                EXPECT_EQ(repeated, Dom::text(ecm, "ECM_ID"));
        }
    }
    // Links to undefined structures were already reported inside the loop, so what this adds is
    // the reverse: a structure defined but not used by any phase.
    EXPECT_EQ(referenced, structures) << "a structure no phase uses";
}

TEST_F(MetadataDatabase, EveryGroupDefinesTheIdentificationParameters) {
    for (const std::string& group :
         Dom::textSet(dom.root(), "/dataroot/Parameter_Group/GroupID")) {
        const std::size_t records =
            Dom::count(dom.root(), "/dataroot/Parameter_Group[GroupID='" + group + "']");
        // The thirteen identification parameters leave room for up to six further properties in a
        // group.
        EXPECT_GE(records, 13u) << group;
        EXPECT_LE(records, 19u) << group;
        const std::set<std::string> names = namesOfGroup(group);
        // Records are counted one by one but names only once, so a repeated name makes the set
        // smaller: 14 records with one name twice give 13 names.
        EXPECT_EQ(names.size(), records) << group << " names a property twice";
        for (const std::string& name : kIdentificationNames)
            EXPECT_TRUE(names.count(name)) << group << " lacks " << name;
    }
    // The groups module detection falls back on are owned by a product.
    for (const char* key : {"WEND45", "WEND38", "WEND20"})
        EXPECT_GT(Dom::count(dom.root(), std::string("/dataroot/ProductInformation[Product_"
                                                     "ParameterGroup/GroupID='") +
                                             key + "']"),
                  0u)
            << key;
}

TEST_F(MetadataDatabase, HoldsWhatModuleDetectionLooksFor) {
    // Two steps: the product leads to its application group, and that group's records give the
    // property names.
    const std::set<std::string> tqm = namesOfGroup(groupOf("TQM", true));
    EXPECT_TRUE(tqm.count("ECM_Identifier"));
    EXPECT_TRUE(tqm.count("FLTCD112"));
    // The location is compared as a number, so a Version record whose location is -1 or 0 does not
    // count.
    EXPECT_GE(Dom::count(dom.root(), "/dataroot/Parameter_Group[GroupID='" + groupOf("TRV", true) +
                                         "' and PropertyName='Version' and PropertyLocation>0]"),
              1u);
    // The two ECM identifiers must be listed under TRV, with at least one phase rule each.
    for (const char* ecm : {"VJ", "VQ"})
        EXPECT_GE(Dom::count(dom.root(), product("TRV") + "/Supported_ECMIDs[ECM_ID='" + ecm +
                                             "']/PhaseRules"),
                  1u)
            << ecm;
    EXPECT_EQ(Dom::count(dom.root(), product("TRW")), 1u);
    const std::set<std::string> trv = Dom::textSet(dom.root(), product("TRV") + "/Supported_ECMIDs/ECM_ID");
    // TRV and TSK must have at least one ECM identifier in common, which means that such an
    // identifier alone does not settle the product.
    bool shared = false;
    for (const std::string& ecm : Dom::texts(dom.root(), product("TSK") + "/Supported_ECMIDs/ECM_ID"))
        shared = shared || trv.count(ecm);
    EXPECT_TRUE(shared) << "TRV and TSK share no ECM identifier";
    // Comparing whole sets means J1708 must be there and no other protocol beside it.
    for (const char* j1708 : {"TXB", "TXD"})
        EXPECT_EQ(Dom::textSet(dom.root(), product(j1708) + "/Supported_DeviceProtocol/DeviceProtocol"),
                  std::set<std::string>{"J1708"})
            << j1708;

    // The product the Dorsk phases are read from: complete, under identifiers of its own.
    const std::string dorsk = product("DORSK");
    // The last entry is a path of two steps, so it asks for phase rules below the ECM identifiers,
    // not only for the identifiers.
    for (const char* kind : {"Product_ParameterGroup", "StaticAddresses", "Suported_Phases",
                             "Supported_ApplIDs", "Supported_DeviceProtocol",
                             "Supported_ECMIDs/PhaseRules"})
        EXPECT_GE(Dom::count(dom.root(), dorsk + "/" + kind), 1u) << kind;
    // The search covers all products, so the single match is DORSK's own record. Giving one of its
    // identifiers to another product would make the count 2.
    for (const std::string& ecm : Dom::texts(dom.root(), dorsk + "/Supported_ECMIDs/ECM_ID"))
        EXPECT_EQ(Dom::count(dom.root(), "/dataroot/ProductInformation/Supported_ECMIDs[ECM_ID='" +
                                             ecm + "']"),
                  1u)
            << ecm;

    const std::vector<std::string> sollam =
        Dom::texts(dom.root(), "/dataroot/ProductInformation[PhaseClass='SOLLAM']/ProductID");
    // Must stop the test here: front() on an empty list is undefined.
    ASSERT_FALSE(sollam.empty());
    EXPECT_TRUE(namesOfGroup(groupOf(sollam.front(), true)).count("EE_Time_Date_Stamp"));
}

// A definition is a format 4.5 document: its root, one named parameter with a type, and a crc
// attribute that holds.
void expectDefinition(const std::string& text, const std::string& where) {
    // Adds the location to any failure below, since the same checks run for many definitions and
    // their bit mappings.
    SCOPED_TRACE(where);
    Dom definition(text);
    EXPECT_EQ(Dom::nameOf(definition.root()), "Parameter_Definition_File");
    // The path ends at the type element, so a count of one means a single named parameter with a
    // single non-empty type; a parameter without a name or type is not counted.
    EXPECT_EQ(Dom::count(definition.root(), "parameter[@name!='']/data_type[@type!='']"), 1u);
    // The crc is checked on the text as the record returned it, so editing a definition in the
    // database without updating its crc fails here.
    std::stringstream file(text);
    EXPECT_TRUE(util::CheckCrcAttribute(file, 1, 45, 1));
}

TEST_F(MetadataDatabase, StructuresCarryDefinitionsTheConfigurationFilesRead) {
    // Given the path of the database, not its content. It is declared first and so released last,
    // after the collections and records that read through it.
    ProviderRef provider(loadedProvider(std::string(KAVO_PRODUCT_DATABASE)));
    std::set<std::string> locations;
    // Remembers whether any structure had a real bit mapping, so that the branch for it cannot go
    // untested unnoticed.
    bool bitMapping = false;
    // Walk the records as the configuration-file component does: per product and phase.
    com::Ptr<IQzCollection> products = provider->ExtractItem(u"ProductInformation");
    int32_t productCount = 0;
    ASSERT_EQ(products->get_Count(&productCount), S_OK);
    for (int32_t p = 0; p < productCount; ++p) {
        com::Variant product;
        ASSERT_EQ(products->get_Item(com::Variant(p).get(), product.out()), S_OK);
        // The provider hands out its items as dispatch objects; here they are the XML nodes
        // themselves, so XPath can go on from them.
        com::Ptr<IXMLDOMNode> productNode = com::Ptr<IDispatch>(product.get().pdispVal).as<IXMLDOMNode>();
        for (const com::Ptr<IXMLDOMNode>& location :
             Dom::nodes(productNode, "Suported_Phases/SupportedDataStructure_Location")) {
            CDataStructure* raw = nullptr;
            ASSERT_EQ(CDataStructure::CreateInstance(&raw), S_OK);
            com::Ptr<CDataStructure> record(raw);
            // The record needs both its node and its provider before any property is read, as it
            // gets its values from the first by means of the second.
            record->setItem(com::Variant(static_cast<IDispatch*>(location.get())).get());
            record->setProvider(provider.get());
            com::Bstr definition, bits, where;
            ASSERT_EQ(record->get_ParameterDefinition(definition.out()), S_OK);
            ASSERT_EQ(record->get_BitMapping(bits.out()), S_OK);
            ASSERT_EQ(record->get_Location(where.out()), S_OK);
            // Many products and phases share a location, so a set is used and only the distinct
            // ones remain.
            locations.insert(where.ansi());
            expectDefinition(definition.utf8(), where.ansi());
            // The four letters NULL stand for "no bit mapping" in the database. Other text must be
            // a full definition with the same shape and a crc that holds.
            if (bits.ansi() != "NULL") {
                bitMapping = true;
                expectDefinition(bits.utf8(), where.ansi() + " bit mapping");
            }
        }
    }
    // An exact match: a structure with a new location has to be added here, and losing the last
    // use of one of these four fails as well.
    EXPECT_EQ(locations, (std::set<std::string>{"ConfigFile.DAT_PLAT", "ConfigFile.AUD_TRL",
                                                "ConfigFile.BLOKDATA",
                                                "ConfigFile.Fault_Data_Table"}));
    EXPECT_TRUE(bitMapping);
}

}  // namespace
}  // namespace metadata::test
