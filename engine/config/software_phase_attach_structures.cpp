// SoftwarePhaseAttachStructures; see software_phase_attach_structures.h.
#include "software_phase_attach_structures.h"

#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "config/quenfold_messages.h"
#include "config/vocabulary.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "trace_call.h"
#include "tree_building.h"
#include "util/listed_setting.h"
#include "xml/dom.h"

namespace config {
namespace {

namespace v = vocabulary;

// Stands in for a value that cannot be read, because locate uses it when the fault data table's
// path has no node in the tree to copy from.
constexpr int32_t kFaultDataTableNameTable = 37;
// Compared with the location item's ConfigFileType; with another type the item keeps its own
// address, even on the data plate or audit trail path.
constexpr uint8_t kRecordLetterR = 'R';
constexpr uint32_t kDataPlateAddress = 0x97AF;
constexpr uint32_t kAuditTrailAddress = 0x9766;
constexpr uint32_t kFirstBlockDataAddress = 0xD000;
constexpr uint32_t kSecondBlockDataAddress = 0x14000;

// Where the two product lists of "ConfigFile.BLOKDATA" are kept.
constexpr const char* kSettingsFile = "QUENFOLD.INI";
constexpr const char* kBlockDataSection = "BLOKDATA";

// Whether the product is named in the setting's list.
bool listedIn(const char* key, const std::u16string& product) {
    // The look-up takes narrow text, so the UTF-16 product identifier is converted first.
    return util::IsListedInSetting(kSettingsFile, kBlockDataSection, key,
                                   com::Bstr(product).ansi());
}

// The text goes in as an argument to "%s", not as the format, because locate builds it from a
// database location that could hold a percent sign. Being noreturn, it lets callers use a pointer
// straight after the check that raised.
template <class I>
[[noreturn]] void raiseAgainst(HRESULT hr, const std::string& text) {
    kernel::raiseError(hr, iidOf<I>(), "%s", text.c_str());
}

}  // namespace

// A failed creation of the metadata component is not raised here. AttachStructures tests the
// pointer, and by then it has already found or made the group node.
SoftwarePhaseAttachStructures::SoftwarePhaseAttachStructures(com::Ptr<IQzLog> logger,
                                                             com::Ptr<IUnknown> messages)
    : logger_(std::move(logger)), messages_(std::move(messages)) {
    // Without the metadata the product look-up fails when it comes to it.
    if (FAILED(com::createInstance("Halvard.Metadata", metadata_))) metadata_.reset();
}

SoftwarePhaseAttachStructures::~SoftwarePhaseAttachStructures() = default;

void SoftwarePhaseAttachStructures::trace(const std::string& text) {
    traceCall(logger_, text.c_str());
}

// Posting is a side report made just before the caller raises its own error, so a missing message
// object or a ComError here must not replace that error. The line number posted is of this
// function whoever calls it, so the function text is what tells the callers apart.
void SoftwarePhaseAttachStructures::postMessage(const char* text, const char* function) {
    if (!messages_) return;
    try {
        PostDiagnosticMessage(messages_, MSG_DIAG_XML_FILE_HAS_INVALID_FORMAT, group_,
                              kConfigFileOriginator, MSGREQ_INFORMATION, com::Bstr(text),
                              com::Bstr(function), MSGSEV_ERROR, nullptr,
                              com::Bstr("SoftwarePhaseAttachStructures"), __LINE__);
    } catch (const com::ComError&) {
        // The failure is raised whether or not it could be posted.
    }
}

// For "@name='ABC' and @phase='P1'" the first apostrophe is at 6, so the product is the three
// characters from 7. "@phase" is at 16, so the phase starts at 24 and ends before the last
// apostrophe at 26, giving "P1". A part that is not found is returned empty, not reported; the
// metadata look-ups decide what to make of it.
std::pair<std::u16string, std::u16string> SoftwarePhaseAttachStructures::parseProductsSelector(
    std::u16string_view selector) {
    std::u16string product, phase;
    if (const std::size_t name = selector.find(u"@name"); name != std::u16string_view::npos) {
        if (const std::size_t quote = selector.find(u'\'', name);
            quote != std::u16string_view::npos)
            product = selector.substr(quote + 1, 3);
    }
    if (const std::size_t at = selector.find(u"@phase"); at != std::u16string_view::npos) {
        // Eight is the six characters of "@phase" plus the equals sign and the opening apostrophe,
        // so a blank around the equals sign would shift the result.
        const std::size_t start = at + 8;
        const std::size_t end = selector.rfind(u'\'');
        // With "@phase=''" start and end are equal, and with the closing apostrophe missing the
        // last one lies before start. Both leave the phase empty and keep the length from wrapping
        // round.
        if (end != std::u16string_view::npos && start < end && start <= selector.size())
            phase = selector.substr(start, end - start);
    }
    return {product, phase};
}

void SoftwarePhaseAttachStructures::AttachStructures(IQzSymbolicTree* tree, BSTR groupName,
                                                     BSTR productsSelector, int32_t group) {
    // Kept for postMessage, which posts under this group.
    group_ = group;
    // SysStringLen is 0 for a null BSTR as well as for an empty one, so both choose the default
    // name.
    const com::Bstr name =
        SysStringLen(groupName) == 0 ? com::Bstr(v::DataStructures) : com::Bstr::copyOf(groupName);
    trace("SoftwarePhaseAttachStructures::AttachStructures(...)");

    com::Ptr<IQzSymbolicInit> configFile;
    if (FAILED(com::createInstance("Halvard.ConfigFile", configFile)) || !configFile) {
        trace("Failed creating ConfigFile component");
        raiseAgainst<IQzSymbolicInit2>(E_FAIL, "Failed creating ConfigFile component");
    }

    com::Ptr<IQzTreeNode> groupNode;
    // Not finding the group is an expected outcome, so error information the search may have left
    // on the thread is cleared before going on, lest it be taken for that of a later failure.
    if (FAILED(tree->GetDataByName(name, groupNode.put())) || !groupNode) {
        SetErrorInfo(0, nullptr);
        com::Ptr<IQzSymbolicData> item;
        com::check(
            configFile->CreateNewSymbolicData(name, tagQzSymbolicType::SymGrouping, item.put()));
        groupNode = createNodeOver(tree, item);
        if (FAILED(tree->AddToTree(groupNode))) {
            trace("Failed adding DataStructures node to tree");
            raiseAgainst<IQzSymbolicInit2>(E_FAIL, "Failed adding DataStructures node to tree");
        }
    }

    const auto [product, phase] = parseProductsSelector(com::bstrView(productsSelector));
    com::Ptr<IQzProductInfo> info;
    // E_POINTER marks a metadata component that could not be made, E_FAIL below a look-up that
    // failed; the text is the same for both.
    if (!metadata_)
        raiseAgainst<IQzMetaData>(E_POINTER,
                                  "Failed retrieving the information related to the product "
                                  "from MetadataComponent.");
    if (FAILED(metadata_->GetProductInfo(com::Bstr(product), info.put())) || !info)
        raiseAgainst<IQzMetaData>(E_FAIL,
                                  "Failed retrieving the information related to the product "
                                  "from MetadataComponent.");
    com::Ptr<IQzCollection> structures;
    if (FAILED(info->GetSupportedDataStructures(com::Bstr(phase), structures.put())) ||
        !structures) {
        trace("Failed retrieving data structure definitions for selected product");
        postMessage("Check the product selector string",
                    "Failed to selecting resources using product selector");
        raiseAgainst<IQzMetaData>(E_FAIL,
                                  "Failed retrieving data structure definitions for selected "
                                  "product. Check the product selector string.");
    }

    // A count of zero is no failure: the group node is then left as it was found or made.
    int32_t count = 0;
    com::check(structures->get_Count(&count), structures, iidOf<IQzCollection>());
    for (int32_t i = 0; i < count; ++i) {
        com::Variant element;
        com::check(structures->get_Item(com::Variant(i).get(), element.ptr()), structures,
                   iidOf<IQzCollection>());
        com::Ptr<IQzDataStructure> structure;
        // This pointer is borrowed from the variant, which lives until the end of the pass; the
        // QueryInterface below takes a reference of its own. A variant of another type, or one
        // holding a null object, ends in E_NOINTERFACE.
        IUnknown* object = element.vt() == VT_DISPATCH  ? element.get().pdispVal
                           : element.vt() == VT_UNKNOWN ? element.get().punkVal
                                                        : nullptr;
        if (!object) throw com::ComError(E_NOINTERFACE);
        com::check(object->QueryInterface(iidOf<IQzDataStructure>(), structure.putVoid()));
        com::Bstr definition, bitMapping, location;
        com::check(structure->get_ParameterDefinition(definition.out()), structure,
                   iidOf<IQzDataStructure>());
        com::check(structure->get_BitMapping(bitMapping.out()), structure,
                   iidOf<IQzDataStructure>());
        com::check(structure->get_Location(location.out()), structure, iidOf<IQzDataStructure>());

        // Resolved once and before anything of this structure is inserted, so a bad location adds
        // no node for it, and the definition and its bit mapping get the same values.
        const Location where = locate(tree, location, product);
        attachDefinition(tree, configFile, groupNode, where, definition);
        if (!v::matches(bitMapping.view(), v::noBitMapping))
            attachDefinition(tree, configFile, groupNode, where, bitMapping);
    }
}

// Copies the values of the item at the location, then replaces the address for the paths that have
// a fixed one. It changes nothing in the tree.
SoftwarePhaseAttachStructures::Location SoftwarePhaseAttachStructures::locate(
    IQzSymbolicTree* tree, const com::Bstr& location, const std::u16string& product) {
    Location where;
    com::Ptr<IQzTreeNode> node;
    if (FAILED(tree->GetDataByPathName(nullptr, location, node.put())) || !node) {
        SetErrorInfo(0, nullptr);
        // Reached only when the tree has no such node; if it has one, its item is read like that
        // of other locations. The remaining fields keep their defaults, so the address and offset
        // stay empty variants.
        if (v::matches(location.view(), v::faultDataTablePath)) {
            where.nameTable = kFaultDataTableNameTable;
            return where;
        }
        const std::string text = "Invalid loc defined for the datastructure. Failed to retrieve " +
                                 location.ansi() + " from the symbolic tree";
        trace(text);
        raiseAgainst<IQzSymbolicInit2>(E_FAIL, text);
    }
    const com::Ptr<IQzSymbolicData> item = itemOf(node);
    uint8_t fileType = 0;
    com::check(item->get_IndexTable(&where.indexTable), item, iidOf<IQzSymbolicData>());
    com::check(item->get_NameTableName(&where.nameTable), item, iidOf<IQzSymbolicData>());
    com::check(item->get_AddressingOffset(where.addressingOffset.ptr()), item,
               iidOf<IQzSymbolicData>());
    com::check(item->get_Address(where.address.ptr()), item, iidOf<IQzSymbolicData>());
    com::check(item->get_SubfileNumber(&where.subfile), item, iidOf<IQzSymbolicData>());
    com::check(item->get_ConfigFileType(&fileType), item, iidOf<IQzSymbolicData>());

    // Only the address is replaced here. The flag makes attachDefinition write a zero offset over
    // the one copied from the item, since the fixed address is meant to stand by itself.
    const auto special = [&](uint32_t address) {
        where.address = com::Variant(address);
        where.special = true;
    };
    const std::u16string_view path = location.view();
    if (v::matches(path, v::dataPlatePath) && fileType == kRecordLetterR) {
        special(kDataPlateAddress);
    } else if (v::matches(path, v::auditTrailPath) && fileType == kRecordLetterR) {
        special(kAuditTrailAddress);
    } else if (v::matches(path, v::blockDataPath)) {
        // The first list is asked first, so a product in both gets 0xD000. A product in neither
        // keeps the address and offset of the item.
        if (listedIn("Products1", product))
            special(kFirstBlockDataAddress);
        else if (listedIn("Products2", product))
            special(kSecondBlockDataAddress);
    }
    return where;
}

// Parses the definition in a document of its own and returns two independent strings, so nothing
// of the document is needed afterwards.
std::pair<com::Bstr, com::Bstr> SoftwarePhaseAttachStructures::createDataStructureNode(
    BSTR definition) {
    trace("SoftwarePhaseAttachStructures::createDataStructureNode(...)");
    com::Ptr<IXMLDOMDocument> document;
    com::check(com::createInstance("MSXML2.DOMDocument", document));
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_TRUE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // For text that is not well formed loadXML can return S_FALSE, which FAILED does not catch, so
    // the flag has to be tested too.
    if (FAILED(document->loadXML(definition, &loaded)) || loaded != VARIANT_TRUE)
        raiseAgainst<IQzSymbolicInit2>(E_FAIL, "Failed to load the XML Definition : ");

    com::Ptr<IXMLDOMNode> parameter, typeElement;
    // A search without a match succeeds with a null node. That case passes this test and is caught
    // below, where the missing name attribute raises E_POINTER.
    if (FAILED(document->selectSingleNode(com::Bstr("//parameter"), parameter.put()))) {
        trace("Failed getting the parameter");
        raiseAgainst<IQzSymbolicInit2>(E_FAIL, "Failed getting the parameter");
    }
    com::Ptr<IXMLDOMNamedNodeMap> attributes;
    com::Ptr<IXMLDOMNode> nameAttribute;
    if (parameter) parameter->get_attributes(attributes.put());
    if (attributes) attributes->getNamedItem(com::Bstr(v::name), nameAttribute.put());
    if (!nameAttribute) raiseAgainst<IQzSymbolicInit2>(E_POINTER, "Failed getting the parameter");
    com::Bstr name, typeXml;
    com::check(nameAttribute->get_text(name.out()), nameAttribute, iidOf<IXMLDOMNode>());

    // The search covers the whole document and takes the first data_type in it, so a definition is
    // expected to describe one parameter.
    if (FAILED(document->selectSingleNode(com::Bstr("//data_type"), typeElement.put())) ||
        !typeElement) {
        trace("Failed getting the type descriptor");
        raiseAgainst<IQzSymbolicInit2>(E_FAIL, "Failed getting the type descriptor");
    }
    com::check(typeElement->get_xml(typeXml.out()), typeElement, iidOf<IXMLDOMNode>());
    return {std::move(name), std::move(typeXml)};
}

// Called once for the definition and, where there is one, once for the bit mapping. The node is
// completed before it is inserted, so a failure up to then leaves the group as it was.
void SoftwarePhaseAttachStructures::attachDefinition(IQzSymbolicTree* tree,
                                                     IQzSymbolicInit* configFile,
                                                     IQzTreeNode* groupNode,
                                                     const Location& location, BSTR definition) {
    auto [name, typeXml] = createDataStructureNode(definition);
    std::u16string text = typeXml.str();
    const std::u16string prefix = com::Bstr(v::xsiPrefix).str();
    // Works on the raw text, turning for example xsi:type="Integer" into type="Integer". Each pass
    // shortens the text, so the loop ends as long as the prefix is not empty.
    for (std::size_t at; (at = text.find(prefix)) != std::u16string::npos;)
        text.erase(at, prefix.size());

    com::Ptr<IQzTreeNode> node;
    if (FAILED(configFile->TransformDescriptor(tree, com::Bstr(text), name, node.put())) || !node) {
        trace("Error transforming param def xml into a symbolic tree node");
        raiseAgainst<IQzSymbolicInit2>(E_FAIL,
                                       "Error transforming param def xml into a symbolic tree "
                                       "node");
    }
    const com::Ptr<IQzSymbolicData> item = itemOf(node);
    // The descriptor describes the type alone; where the data lies comes from the location, so
    // these values are written over whatever the transformation set.
    item->put_IndexTable(location.indexTable);
    item->put_NameTableName(location.nameTable);
    item->put_AddressingOffset(location.addressingOffset.get());
    item->put_Address(location.address.get());
    item->put_SubfileNumber(location.subfile);
    // Has to follow the copy of the item's offset above, which it overwrites.
    if (location.special) item->put_AddressingOffset(com::Variant(uint32_t(0)).get());

    if (FAILED(groupNode->InsertNode(node, tagQzInsertLocation::Child))) {
        trace("Failed inserting param def into DataStructure node");
        // Posted before the raise, which does not return.
        postMessage("Failed inserting param def into DataStructure node", "Inserting node to tree");
        raiseAgainst<IQzSymbolicInit2>(E_FAIL,
                                       "Failed inserting param def into DataStructure node");
    }
}

}  // namespace config
