// Attaching a format 4.5 file's records to a tree: the shapes and the records' nodes; see
// tree_attachment.h. The properties the records give their items are in
// record_properties.cpp.
#include "tree_attachment.h"

#include "base/text.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "config_file_wend45.h"
#include "kernel/error_report.h"
#include "text_conversions.h"

namespace config {
namespace {

namespace v = vocabulary;

// Builds symbolic tree nodes from the records that the reader holds. attachToTree makes a root,
// lets attachRecords fill it and only then adds it to the tree. Below that, the attach methods
// follow one pattern: create an item with its node, fill it, and insert it under the parent. TIS
// records lead to parameters and operations through blank-separated ID lists, and operations lead
// to their argument parameters in the same way. The calls share two pieces of state: state_, used
// while a contiguous structure is laid out, and open_, the parameters in progress.
constexpr uint8_t kGroupingFileType = 19;
constexpr uint8_t kOperationFileType = 20;
constexpr uint8_t kTisFileType = 21;
// The bases keep the kinds apart in one ID space: for record IDs from 0 to 0x0FFFFFFF the TIS,
// operation and group ranges do not overlap, so TIS 7 and group 7 become 0x10000007 and
// 0x30000007.
constexpr int32_t kTisIdBase = 0x10000000;
constexpr int32_t kOperationIdBase = 0x20000000;
constexpr int32_t kGroupIdBase = 0x30000000;

// The identifier of a TIS, operation or group in the tree; an identifier near the end of the
// 32-bit range wraps as the item's 32-bit ID does.
int32_t withBase(int32_t id, int32_t base) {
    // The sum is formed unsigned because signed overflow is undefined in C++. ID 0x7FFFFFFF with
    // the group base gives 0xAFFFFFFF, which is negative as an int32_t.
    return int32_t(uint32_t(id) + uint32_t(base));
}

// The first record of the table whose name is `key` (UTF-8).
template <class Record>
const Record* findByName(const RecordTable<Record>& table, std::string_view key) {
    // A linear scan in table order that passes over null records; names are compared byte for
    // byte.
    for (const auto& [id, record] : table)
        if (record && record->name.utf8() == key) return record;
    return nullptr;
}

}  // namespace

// Both the reader and the tree are held without a reference of their own, so the caller keeps them
// alive for as long as the object is used.
TreeAttachment::TreeAttachment(CConfigFileWend45& reader, IQzSymbolicTree* tree)
    : reader_(reader), tree_(tree) {}

// Failures leave as exceptions, so the only value returned is S_OK.
HRESULT TreeAttachment::attachToTree(std::u16string_view name, bool shape) {
    auto [rootItem, root] = createItemNode(tree_, name, tagQzSymbolicType::SymGrouping);
    rootItem->put_ConfigFileType(kGroupingFileType);
    try {
        attachRecords(root, name, shape);
    } catch (...) {
        // The root is not added: what hangs below it goes with it.
        dismantle(root);
        throw;
    }
    com::check(tree_->AddToTree(root), tree_, iidOf<IQzSymbolicTree>());
    // The axis references are resolved against the whole tree rather than the root node, so this
    // step comes after the root has been added.
    com::check(reader_.resolveAxisReferences(tree_));
    return S_OK;
}

// Each insert goes in front of the earlier children, so in the default shape the extra items end
// up first under the root, then parameters, then TIS nodes, with ConfigGroups last. Operations are
// not attached at this level; they appear only below the TIS records that list them.
void TreeAttachment::attachRecords(IQzTreeNode* root, std::u16string_view name, bool shape) {
    const CConfigFileContentSaxHandler& records = reader_.records();

    if (!shape) {
        if (!records.groups().empty()) {
            // The container is created without a parent and inserted only once it is full. Until
            // then dismantle(root) could not reach it, which is why the filling runs inside
            // buildUnplaced.
            com::Ptr<IQzTreeNode> groups = attachContainer(nullptr, v::ConfigGroups, true);
            buildUnplaced(groups, [&] {
                for (const auto& [id, group] : records.groups()) {
                    // A null record fails the default shape, whereas the named shape simply passes
                    // over it in findByName.
                    if (!group) raiseBuildError(E_FAIL, "The internal group info object is NULL");
                    attachGroup(*group, groups);
                }
            });
            insertChild(root, groups);
        }
        for (const auto& [id, tis] : records.tisRecords()) {
            if (!tis) raiseBuildError(E_FAIL, "The internal TIS Info object is NULL");
            attachTis(*tis, root);
        }
        for (const auto& [id, parameter] : records.parameters()) {
            if (!parameter) raiseBuildError(E_FAIL, "The internal parameter info object is NULL");
            attachParameter(*parameter, root);
        }
        if (const CConfigInfoCompatibilityHeader* header = records.compatibilityHeader()) {
            com::Ptr<IQzTreeNode> headers = attachContainer(nullptr, v::ConfigHeaders, true);
            buildUnplaced(headers, [&] { attachCompatibilityHeader(*header, headers); });
            // The headers go into the tree as a top-level node of their own, not below the root.
            com::check(tree_->AddToTree(headers), tree_, iidOf<IQzSymbolicTree>());
        }
        for (const com::Ptr<IQzSymbolicData>& extra : reader_.extraItems())
            insertChild(root, createNodeOver(tree_, extra));
    } else {
        const std::size_t dot = name.rfind(u'.');
        // Only the part after the last dot is looked up: "Cal.Maps.Speed" searches for "Speed", a
        // name without a dot is used whole, and a name ending in a dot leaves an empty key, which
        // is refused.
        const std::u16string key(dot == std::u16string_view::npos ? name : name.substr(dot + 1));
        if (key.empty()) raiseBuildError(E_INVALIDARG, "Invalid smybolic node name!");
        // Record names are compared in UTF-8, so the key is converted once here; the extra items
        // further down are compared with the UTF-16 key.
        const std::string utf8Key = base::utf16ToUtf8(key);
        // The order of the tests decides between equal names: a parameter hides a TIS, operation,
        // group or extra item of the same name.
        if (const auto* parameter = findByName(records.parameters(), utf8Key)) {
            attachParameter(*parameter, root);
        } else if (const auto* tis = findByName(records.tisRecords(), utf8Key)) {
            attachTis(*tis, root);
        } else if (const auto* operation = findByName(records.operations(), utf8Key)) {
            attachOperation(*operation, root);
        } else if (const auto* group = findByName(records.groups(), utf8Key)) {
            // The group goes directly under the root here, without the ConfigGroups container of
            // the default shape.
            attachGroup(*group, root);
        } else if (v::matches(key, v::ConfigHeaders) && records.compatibilityHeader()) {
            // Without a compatibility header this name falls through to the extra items like any
            // other.
            attachCompatibilityHeader(*records.compatibilityHeader(), root);
        } else {
            // Extra items may share a name, so the loop runs on after a hit and gives each match a
            // node of its own.
            bool found = false;
            for (const com::Ptr<IQzSymbolicData>& extra : reader_.extraItems()) {
                com::Bstr extraName;
                extra->get_Name(extraName.out());
                if (extraName.view() != key) continue;
                insertChild(root, createNodeOver(tree_, extra));
                found = true;
            }
            if (!found) raiseBuildError(E_FAIL, "Can not find the configuration item!");
        }
    }
}

com::Ptr<IQzTreeNode> TreeAttachment::attachContainer(IQzTreeNode* parent, std::string_view name,
                                                      bool fileType) {
    auto [item, node] = createItemNode(tree_, wide(name), tagQzSymbolicType::SymGrouping);
    if (fileType) item->put_ConfigFileType(kGroupingFileType);
    // With a null parent the node is left unplaced, and the caller has to insert it or add it to
    // the tree.
    if (parent) insertChild(parent, node);
    return node;
}

void TreeAttachment::attachGroup(const CConfigInfoGroup& group, IQzTreeNode* parent) {
    auto [item, node] = createItemNode(tree_, group.name.wide(), symbolicTypeOfKind(kKindGroup));
    item->put_ConfigFileType(kGroupingFileType);
    com::check(item->put_ID(withBase(group.id, kGroupIdBase)), item, iidOf<IQzSymbolicData>());
    com::check(item->put_Comment(com::Bstr(group.description.wide())), item,
               iidOf<IQzSymbolicData>());
    // The group's number is sent through the ID-list conversion to get the array form: group 5
    // becomes the text "5" and then a VARIANT array with the single element 5.
    com::Variant groups;
    com::check(idListToArray(com::Bstr(std::to_string(group.id)).view(), groups.ptr()));
    com::check(item->put_GroupNumber(groups.get()), item, iidOf<IQzSymbolicData>());
    insertChild(parent, node);
}

void TreeAttachment::attachTis(const CConfigInfoTIS& tis, IQzTreeNode* parent) {
    auto [item, node] = createItemNode(tree_, tis.name.wide(), symbolicTypeOfKind(kKindTis));
    // The node is filled before it is inserted, so a TIS that fails halfway never hangs under
    // `parent`. The item and node are captured by name because they are structured bindings, which
    // not every compiler lets a plain [&] capture.
    buildUnplaced(node, [&, &item = item, &node = node] { fillTis(tis, item, node); });
    insertChild(parent, node);
}

// Fills a TIS node in the order containers, ID and comment, dictionary entries. "Operations" is
// inserted after "Parameters" and so stands before it among the children.
void TreeAttachment::fillTis(const CConfigInfoTIS& tis, IQzSymbolicData* item, IQzTreeNode* node) {
    const CConfigFileContentSaxHandler& records = reader_.records();
    item->put_ConfigFileType(kTisFileType);

    // A blank list yields no pieces, and then no container is made.
    if (const auto pieces = idListPieces(tis.usesParmIds.wide()); !pieces.empty()) {
        com::Ptr<IQzTreeNode> container = attachContainer(node, v::Parameters, true);
        for (const std::u16string& piece : pieces) {
            // Each piece is read as a leading decimal number, so "12" finds record 12. The error
            // below quotes the piece as written, not the number.
            const CConfigInfoParameter* found = records.parameters().find(decimalValue(piece));
            if (!found)
                raiseBuildError(E_FAIL, u"Parameter with ID " + piece +
                                            u" is not supported in the configuration file.");
            attachParameter(*found, container);
        }
    }
    if (const auto pieces = idListPieces(tis.usesOperationIds.wide()); !pieces.empty()) {
        com::Ptr<IQzTreeNode> container = attachContainer(node, v::Operations, true);
        for (const std::u16string& piece : pieces) {
            const CConfigInfoOperation* found = records.operations().find(decimalValue(piece));
            if (!found)
                raiseBuildError(E_FAIL, u"Operation with ID " + piece +
                                            u" is not found in the configuration file.");
            attachOperation(*found, container);
        }
    }
    com::check(item->put_ID(withBase(tis.id, kTisIdBase)), item, iidOf<IQzSymbolicData>());
    com::check(item->put_Comment(com::Bstr(tis.description.wide())), item,
               iidOf<IQzSymbolicData>());

    // The dictionary is a second interface of the item itself, so the entries put here belong to
    // the TIS item.
    const com::Ptr<IQzDictionary> dictionary = dictionaryOf(item);
    // Zero means that there is no such reference, and the entry is then left out. This one is
    // stored as a 16-bit integer, so a value such as 40000 does not convert and raises an error;
    // the two parameter IDs below keep their own type.
    if (tis.extensionOfTisId != 0)
        putEntry(dictionary, v::extension_of_tis_id,
                 convertedValue(com::Variant(tis.extensionOfTisId).get(), VT_I2));
    if (tis.userSelectableParmId != 0)
        putEntry(dictionary, v::user_selectable_parm_id, com::Variant(tis.userSelectableParmId));
    if (tis.featureActiveParmId != 0)
        putEntry(dictionary, v::feature_active_parm_id, com::Variant(tis.featureActiveParmId));
    if (!tis.releaseStatus.empty())
        putEntry(dictionary, v::release_status, com::Variant(tis.releaseStatus.wide()));
    if (tis.controlsParmIds)
        putEntry(dictionary, v::controls_parm_ids, recordVariant(tis.controlsParmIds));
    // The record's extra entries follow the fixed ones; copyRecordDictionary hands back an
    // HRESULT, which is turned into a raised error here.
    if (tis.extras) com::check(copyRecordDictionary(*tis.extras, dictionary));
}

void TreeAttachment::attachOperation(const CConfigInfoOperation& operation, IQzTreeNode* parent) {
    auto [item, node] =
        createItemNode(tree_, operation.name.wide(), symbolicTypeOfKind(kKindOperation));
    buildUnplaced(node, [&, &item = item, &node = node] { fillOperation(operation, item, node); });
    insertChild(parent, node);
}

// Writes the argument lists twice: as plain text in the dictionary and, further down, as parameter
// nodes in containers.
void TreeAttachment::fillOperation(const CConfigInfoOperation& operation, IQzSymbolicData* item,
                                   IQzTreeNode* node) {
    const CConfigFileContentSaxHandler& records = reader_.records();
    com::check(item->put_ID(withBase(operation.id, kOperationIdBase)), item,
               iidOf<IQzSymbolicData>());
    com::check(item->put_Comment(com::Bstr(operation.description.wide())), item,
               iidOf<IQzSymbolicData>());
    item->put_ConfigFileType(kOperationFileType);

    const com::Ptr<IQzDictionary> dictionary = dictionaryOf(item);
    const std::pair<std::string_view, const RecordText*> texts[] = {
        {v::input_arg_ids, &operation.inputArgIds},
        {v::output_arg_ids, &operation.outputArgIds},
        {v::response_codes, &operation.responseCodes},
        {v::security_domains, &operation.securityDomains}};
    for (const auto& [key, text] : texts)
        if (!text->empty()) putEntry(dictionary, key, com::Variant(text->wide()));
    // Unlike the optional texts, the primary TIS ID and the audit trail code are written even when
    // they are zero. Both must fit into 16 bits.
    putEntry(dictionary, v::primary_tis_id,
             convertedValue(com::Variant(operation.primaryTisId).get(), VT_I2));
    if (!operation.releaseStatus.empty())
        putEntry(dictionary, v::release_status, com::Variant(operation.releaseStatus.wide()));
    putEntry(dictionary, v::audit_trail_code,
             convertedValue(com::Variant(operation.auditTrailCode).get(), VT_I2));

    // Outputs is attached before Inputs, so that Inputs comes first among the children.
    const std::pair<std::string_view, const RecordText*> arguments[] = {
        {v::Outputs, &operation.outputArgIds}, {v::Inputs, &operation.inputArgIds}};
    for (const auto& [containerName, list] : arguments) {
        const auto pieces = idListPieces(list->wide());
        if (pieces.empty()) continue;
        com::Ptr<IQzTreeNode> container = attachContainer(node, containerName, false);
        for (const std::u16string& piece : pieces) {
            // An argument ID without a record is skipped, where fillTis would fail. The container
            // stays in place even if none of its IDs is known.
            if (const CConfigInfoParameter* found = records.parameters().find(decimalValue(piece)))
                attachParameter(*found, container);
        }
    }
    if (operation.extras) com::check(copyRecordDictionary(*operation.extras, dictionary));
}

// The values are inserted one by one in front of each other, so file_descriptor ends up as the
// first child and calibration_version as the last. The module part number keeps its own type,
// while the other values become text.
void TreeAttachment::attachCompatibilityHeader(const CConfigInfoCompatibilityHeader& header,
                                               IQzTreeNode* parent) {
    const auto text = [](RecordText t) { return com::Variant(std::u16string_view(t.wide())); };
    const std::pair<std::string_view, com::Variant> values[] = {
        {v::calibration_version, text(header.calibrationVersion)},
        {v::module_name, text(header.moduleName)},
        {v::first_prod_cfg_file_version, text(header.firstProdCfgFileVersion)},
        {v::product_id, text(header.productId)},
        {v::module_part_number, com::Variant(header.modulePartNumber)},
        {v::interface_level, text(header.interfaceLevel)},
        {v::creation_date, text(header.creationDate)},
        {v::start_boot_loader_version, text(header.startBootLoaderVersion)},
        {v::end_boot_loader_version, text(header.endBootLoaderVersion)},
        {v::byte_order, text(header.byteOrder)},
        {v::file_descriptor, text(header.fileDescriptor)}};
    for (const auto& [name, value] : values) attachHeaderValue(parent, name, value);
}

void TreeAttachment::attachHeaderValue(IQzTreeNode* parent, std::string_view name,
                                       const com::Variant& value) {
    auto [item, node] = createItemNode(tree_, wide(name), tagQzSymbolicType::SymConstant);
    // The value is stored as data without an address, so the constant carries its content in the
    // item itself.
    com::check(item->put_NonAddressableData(value.get()), item, iidOf<IQzSymbolicData>());
    insertChild(parent, node);
}

void TreeAttachment::attachParameter(const CConfigInfoParameter& parameter, IQzTreeNode* parent) {
    // open_ holds the path from the outermost parameter down to this one. If attaching 10 leads to
    // 20 and that leads back to 10, the second call finds 10 here and raises instead of recursing
    // without end. Attaching 10 twice in succession, for instance under two TIS nodes, is fine.
    if (open_.contains(parameter.id))
        raiseBuildError(E_FAIL, u"The structure " + parameter.name.wide() + u" contains itself.");
    open_.insert(parameter.id);
    // Takes the ID out again on return and on an exception alike. It is declared after the check,
    // so a refused inner call does not remove the entry that belongs to the outer one.
    struct Close {
        std::set<int32_t>& open;
        int32_t id;
        ~Close() { open.erase(id); }
    } close{open_, parameter.id};
    auto [item, node] =
        createItemNode(tree_, parameter.name.wide(), symbolicTypeOfKind(parameter.kind));
    // The insertion under `parent` happens inside buildParameterNode, as its last step, so it is
    // covered by buildUnplaced too.
    buildUnplaced(node, [&, &node = node] { buildParameterNode(parent, parameter, node); });
}

// Chooses the treatment by record kind: contiguous structures lay out fields, the kinds listed in
// the second branch may carry nested descriptors, and the rest receive only their properties.
void TreeAttachment::buildParameterNode(IQzTreeNode* parent, const CConfigInfoParameter& parameter,
                                        IQzTreeNode* node) {
    switch (parameter.kind) {
        case 5:  // Contiguous_Structure
            // The fields are addressed relative to the structure's name and the field before them.
            // Both are set up before the fields are attached, with no previous field yet, and are
            // reset afterwards so that nothing carries over to the next parameter.
            state_.structure = parameter.name.wide();
            state_.previousField.clear();
            attachContiguousFields(parameter, node);
            state_ = ContiguousState{};
            break;
        case 1:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18: {
            applyRecordProperties(&parameter, nullptr, node);
            // Only kind 14 has field parameters; its descriptors, if there are any, are chained as
            // for the other kinds.
            if (parameter.kind == 14) attachStructureFields(&parameter, nullptr, node);
            // The nested descriptors form one chain, each under the one before it.
            com::Ptr<IQzTreeNode> chainParent(node);
            for (const CConfigInfoExtData* descriptor : parameter.descriptors) {
                if (!descriptor) continue;
                auto [item, nested] = createItemNode(tree_, wide(v::element_type),
                                                     symbolicTypeOfKind(descriptor->kind));
                buildUnplaced(nested, [&, &nested = nested] {
                    attachNestedDescriptor(chainParent, *descriptor, nested);
                });
                // Moving the parent down makes a chain: descriptors A, B and C give node > A > B >
                // C. A null descriptor is skipped and the next one hangs under the last real one.
                chainParent = nested;
            }
            break;
        }
        default:
            applyRecordProperties(&parameter, nullptr, node);
            break;
    }
    // Inserted last, so the parent receives the node with its content complete.
    insertChild(parent, node);
}

// Does for one descriptor what buildParameterNode does for a parameter. The null first argument
// tells the shared helpers to take their data from the descriptor.
void TreeAttachment::attachNestedDescriptor(IQzTreeNode* parent,
                                            const CConfigInfoExtData& descriptor,
                                            IQzTreeNode* node) {
    applyRecordProperties(nullptr, &descriptor, node);
    if (descriptor.kind == 14) attachStructureFields(nullptr, &descriptor, node);
    insertChild(parent, node);
}

}  // namespace config
