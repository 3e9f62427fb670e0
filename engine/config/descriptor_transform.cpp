// The type-descriptor transform; see descriptor_transform.h.
#include "descriptor_transform.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "config_file_wend45.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "text_conversions.h"

namespace config {
namespace {

namespace v = vocabulary;

// These values index the table in fileTypeOf and bound the range check in applyTypeProperties, so
// renumbering one means changing both. 8 has no name here, but the table still keeps a slot for
// it.
constexpr int32_t kArray = 1, kBit = 2, kBlock = 3, kCode = 4, kContiguous = 5, kDateTime = 6,
                  kDynamic = 7, kFixedPoint = 9, kFloatingPoint = 10, kIndexTable = 11,
                  kInteger = 12, kString = 13, kStructure = 14, kTable = 15, kXAxis = 16,
                  kYAxis = 17, kZAxis = 18;

// The file type each kind writes (kind 0 and contiguous fields write none of their own).
uint8_t fileTypeOf(int32_t kind) {
    // The position is the kind: kInteger, 12, finds 2 and kZAxis, 18, finds 12. A new kind needs
    // its entry at its own index.
    static constexpr uint8_t kTypes[] = {0, 22, 6, 8,  9,  16, 5,  18, 4, 3,
                                         1, 7,  2, 14, 15, 22, 10, 11, 12};
    // A kind past the table's end, such as 19, gives 0 just as kind 0 does, so an unknown kind
    // never reads outside the array.
    return kind > 0 && kind < int32_t(std::size(kTypes)) ? kTypes[kind] : 0;
}

com::Bstr nodeName(IXMLDOMNode* node) {
    com::Bstr name;
    com::check(node->get_nodeName(name.out()), node, iidOf<IXMLDOMNode>());
    return name;
}

}  // namespace

// Callers test the result for empty to choose a fallback or leave a property unset, so an element
// that is present but has no text counts as missing.
std::u16string DescriptorTransform::valueOf(IXMLDOMNode* element, std::string_view name) {
    com::Bstr text;
    reader_.getChildText(element, wide(name), text, true);
    return text.str();
}

std::u16string DescriptorTransform::attributeOf(IXMLDOMNode* element, std::string_view name) {
    com::Bstr text;
    reader_.getAttributeText(element, wide(name), text);
    return text.str();
}

// The number found here selects the case in buildNode, the symbolic type of a new node and the
// properties written by applyTypeProperties.
int32_t DescriptorTransform::kindOf(IXMLDOMNode* element) {
    return DataTypeCode(attributeOf(element, v::type));
}

// Only a failed query raises the error. A query that matches nothing succeeds with a null node, so
// callers must test the result before using it; with several matches the first is returned.
com::Ptr<IXMLDOMNode> DescriptorTransform::childElement(IXMLDOMNode* element, std::string_view name,
                                                        const char* failure) {
    com::Ptr<IXMLDOMNode> child;
    if (FAILED(element->selectSingleNode(com::Bstr(name), child.put())))
        raiseBuildError(E_FAIL, failure);
    return child;
}

// Parses the descriptor, settles on the data type element and the name, then builds the node tree
// from them. `*node` is read as well as written: it must hold null to ask for a new node, or the
// node to fill in.
HRESULT DescriptorTransform::transformDescriptor(BSTR descriptor, BSTR name, IQzTreeNode** node) {
    if (!node) raiseBuildError(E_POINTER, "The pointer supplied for the return value was empty.");
    com::Ptr<IXMLDOMDocument> document;
    com::check(com::createInstance(v::domDocumentProgId, document));
    // With asynchronous loading off, the whole document is there once loadXML returns and the root
    // can be read at once.
    com::check(document->put_async(VARIANT_FALSE), document, iidOf<IXMLDOMDocument>());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // Malformed XML makes loadXML return S_FALSE, which FAILED does not catch, so the flag has to
    // be checked as well.
    if (FAILED(document->loadXML(descriptor, &loaded)) || loaded != VARIANT_TRUE)
        raiseBuildError(E_INVALIDARG,
                        "Can not load the type decriptor string into the XML DOM document!");

    com::Ptr<IXMLDOMElement> root;
    document->get_documentElement(root.put());
    com::Ptr<IXMLDOMNode> parameter, typeElement;
    // An empty document leaves root null; the empty name then matches neither element and ends in
    // the error branch below.
    const com::Bstr rootName = root ? nodeName(root) : com::Bstr();
    if (v::matches(rootName.view(), v::data_type)) {
        typeElement = root.as<IXMLDOMNode>();
    } else if (v::matches(rootName.view(), v::parameter)) {
        parameter = root.as<IXMLDOMNode>();
        typeElement = childElement(parameter, v::data_type, "Can not find the data type node!");
        // Reached when the query worked but the parameter has no data type child; childElement
        // raises only for the failed query.
        if (!typeElement) raiseBuildError(E_INVALIDARG, "Can not find the data type node!");
    } else {
        raiseBuildError(E_POINTER, "The type descriptor is neither a data_type nor a parameter.");
    }

    Record record;
    record.kind = kindOf(typeElement);
    // A name passed by the caller wins over the parameter's own name attribute. A bare data type
    // root has no such fallback, so its record name stays empty if none was passed.
    record.name = com::bstrView(name);
    if (record.name.empty() && parameter) record.name = attributeOf(parameter, v::name);

    // The caller's node is filled in place; a new one is handed out only once it is built.
    com::Ptr<IQzTreeNode> target(*node);
    com::Ptr<IQzSymbolicData> item;
    if (target) {
        item = itemOf(target);
    } else {
        // Only a new node needs a name. When the caller supplied a node, an empty name is
        // accepted, because the item already exists.
        if (record.name.empty())
            raiseBuildError(E_INVALIDARG, "Invalid input argument - No parameter name specified!");
        std::tie(item, target) =
            createItemNode(tree_, record.name, symbolicTypeOfKind(record.kind));
    }
    try {
        // The parameter's children go first, so type properties written later win where both set
        // the same one: an array's own description, for instance, replaces the comment taken from
        // the parameter.
        if (parameter) applyParameterChildren(parameter, item);
        // The null parent means the finished node is not inserted anywhere; placing it is left to
        // the caller. It also means buildDescriptorNode does no cleanup of its own, which is why
        // the handler below does it for a new node.
        buildDescriptorNode(nullptr, record, target, typeElement);
    } catch (...) {
        // A node of our own that will never be handed out takes what was built under it.
        if (!*node) dismantle(target);
        throw;
    }
    // detach passes the reference on to the caller, so target no longer releases the node when it
    // goes out of scope.
    if (!*node) *node = target.detach();
    return S_OK;
}

// Sorts the parameter's child elements by name into item properties or dictionary entries.
// Elements with other names are passed over without an error, and the data type child is left to
// buildNode.
void DescriptorTransform::applyParameterChildren(IXMLDOMNode* parameter, IQzSymbolicData* item) {
    com::Ptr<IQzDictionary> dictionary = dictionaryOf(item);
    // The entry's key is the element's own name, so the names accepted by the callers below are
    // also the dictionary keys.
    const auto textEntry = [&](IXMLDOMNode* child, const com::Bstr& key) {
        com::Bstr text;
        child->get_text(text.out());
        putEntry(dictionary, key.ansi(), com::Variant(text.view()));
    };
    // Visits direct child elements only, skipping comments and white space between them. The type
    // starts as NODE_INVALID so that a node whose type cannot be read is skipped too. The next
    // sibling is fetched after the visit, so a visitor must not remove the child from the
    // document.
    const auto eachChild = [](IXMLDOMNode* element, const auto& visit) {
        com::Ptr<IXMLDOMNode> child;
        element->get_firstChild(child.put());
        while (child) {
            DOMNodeType type = NODE_INVALID;
            child->get_nodeType(&type);
            if (type == NODE_ELEMENT) visit(child.get());
            com::Ptr<IXMLDOMNode> next;
            child->get_nextSibling(next.put());
            child = next;
        }
    };
    eachChild(parameter, [&](IXMLDOMNode* child) {
        const com::Bstr name = nodeName(child);
        const std::u16string_view n = name.view();
        com::Bstr text;
        child->get_text(text.out());
        if (v::matches(n, v::id)) {
            item->put_ID(decimalValue(text.view()));
        } else if (v::matches(n, v::ntn)) {
            item->put_NameTableName(decimalValue(text.view()));
        } else if (v::matches(n, v::offset)) {
            item->put_AddressingOffset(com::Variant(decimalValue(text.view())).get());
        } else if (v::matches(n, v::description)) {
            item->put_Comment(text);
        } else if (v::matches(n, v::release_status)) {
            putEntry(dictionary, v::release_status, com::Variant(text.view()));
        } else if (v::matches(n, v::accessible_by_id)) {
            // Stored as a truth value, unlike the release status above, which keeps its text.
            putEntry(dictionary, v::accessible_by_id, com::Variant(v::isTrue(text.view())));
        } else if (v::matches(n, v::group_ids)) {
            // The list of groups is handed over as one text; it is not split into numbers here.
            item->put_GroupNumber(com::Variant(text.view()).get());
        } else if (v::matches(n, v::prod_accessible)) {
            eachChild(child, [&](IXMLDOMNode* inner) {
                const com::Bstr key = nodeName(inner);
                if (v::matches(key.view(), v::security_domains) ||
                    v::matches(key.view(), v::mandatory_save_and_restore) ||
                    v::matches(key.view(), v::audit_trail_code))
                    textEntry(inner, key);
            });
        } else if (v::matches(n, v::offline_accessible)) {
            eachChild(child, [&](IXMLDOMNode* inner) {
                const com::Bstr key = nodeName(inner);
                if (v::matches(key.view(), v::subfile) || v::matches(key.view(), v::itn))
                    textEntry(inner, key);
            });
        }
    });
}

// Builds the node completely before linking it to its parent, so a failure at any depth leaves no
// half-built child in the tree. Each level dismantles its own node and rethrows, up to
// transformDescriptor.
void DescriptorTransform::buildDescriptorNode(IQzTreeNode* parent, Record& record,
                                              IQzTreeNode* node, IXMLDOMNode* typeElement) {
    if (!parent) return buildNode(record, node, typeElement);
    try {
        buildNode(record, node, typeElement);
    } catch (...) {
        // A child that failed is never placed: what was built under it goes with it.
        dismantle(node);
        throw;
    }
    // Appending at the end keeps the children in the order of their elements in the descriptor.
    appendLastChild(parent, node, "Can not get first child of the symbolic tree!",
                    "Can not Insert the symbolic tree node into the tree!");
}

// Works in two steps: first the child nodes that the kind calls for, then the node's own
// properties. buildChildren puts the structure and previous field back before it returns, so the
// second step sees the state of the enclosing level, not that of the children.
void DescriptorTransform::buildNode(Record& record, IQzTreeNode* node, IXMLDOMNode* typeElement) {
    std::string_view childName;
    switch (record.kind) {
        case kArray:
        case kTable:
            childName = v::element_type;
            break;
        case kXAxis:
            childName = v::x_element_type;
            break;
        case kYAxis:
            childName = v::y_element_type;
            break;
        case kZAxis:
            childName = v::z_element_type;
            break;
        case kContiguous:
            childName = v::contiguous_field;
            break;
        case kStructure:
            // A structure has no nested type elements to walk; it names its fields by identifier,
            // and they are looked up in the tree.
            attachStructureFields(node, typeElement);
            break;
        case kKindContiguousField:
            if (com::Ptr<IXMLDOMNode> elementType = childElement(
                    typeElement, v::element_type, "Can not fetch the XML child node!")) {
                Record inner;
                inner.kind = kindOf(elementType);
                if (inner.kind == kStructure || inner.kind == kArray) {
                    auto [item, child] = createItemNode(tree_, wide(v::element_type),
                                                        symbolicTypeOfKind(inner.kind));
                    buildDescriptorNode(node, inner, child, elementType);
                }
            }
            break;
        default:
            break;
    }
    // Kinds without nested types leave childName empty and skip this. The "./" limits the query to
    // direct children, so elements of the same name deeper down are left to the recursion.
    if (!childName.empty()) {
        com::Ptr<IXMLDOMNodeList> children;
        if (FAILED(typeElement->selectNodes(com::Bstr(u"./" + wide(childName)), children.put())) ||
            !children)
            raiseBuildError(E_FAIL, "Can not fetch the XML child nodes!");
        // Only a contiguous record passes its name as prefix; the empty prefix of the other kinds
        // keeps buildChildren from qualifying names.
        buildChildren(record, node, children,
                      record.kind == kContiguous ? record.name : std::u16string());
    }

    if (record.kind == kKindContiguousField)
        applyContiguousField(record, typeElement, node);
    else
        applyTypeProperties(record, typeElement, node, state_.structure.empty());
}

// Creates one node per matched element and recurses into it. state_ carries the name of the record
// being walked and its last field, which the address of the next field depends on.
void DescriptorTransform::buildChildren(Record& record, IQzTreeNode* node,
                                        IXMLDOMNodeList* children,
                                        const std::u16string& structurePrefix) {
    const std::u16string savedStructure = state_.structure;
    const std::u16string savedPrevious = state_.previousField;
    // Starts at zero so that a list whose length cannot be read is treated as empty.
    int32_t count = 0;
    children->get_length(&count);
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IXMLDOMNode> child;
        if (FAILED(children->get_item(i, child.put())) || !child)
            raiseBuildError(E_FAIL, "Can not get the XML child node!");
        Record r;
        tagQzSymbolicType elementType = tagQzSymbolicType::SymUnknown;
        if (record.kind == kContiguous) {
            // Only the first field of a structure carries the structure's name before its own.
            const bool firstField = state_.structure != record.name && !structurePrefix.empty();
            r.kind = kKindContiguousField;
            // In a record "S" with array fields "a" and "b" the names become "S.a" and "b":
            // state_.structure differs from "S" only until the first pass has set it below.
            r.name = (firstField ? structurePrefix + u"." : std::u16string()) +
                     attributeOf(child, v::name);
            // Either kind of count, one given by another value or a fixed one, makes the field an
            // array. The field element itself then serves as the array's type element, so the
            // count is read again from it in applyTypeProperties.
            std::u16string count = valueOf(child, v::value_relative_num_elements);
            if (count.empty()) count = valueOf(child, v::num_elements);
            if (!count.empty()) {
                elementType = tagQzSymbolicType::SymArray;
                r.kind = kArray;
                // Read and cleared by the array case of applyTypeProperties, which then names the
                // item and chains its address. Fields of other kinds get this from
                // applyContiguousField.
                state_.elementPending = true;
            } else if (com::Ptr<IXMLDOMNode> inner = childElement(
                           child, v::element_type, "Can not fetch the XML child node!")) {
                elementType = symbolicTypeOfKind(kindOf(inner));
            }
        } else {
            r.kind = kindOf(child);
            elementType = symbolicTypeOfKind(r.kind);
        }
        // Entering a record clears the previous field, so its first field is addressed as a first
        // one. This must come after the firstField test above, which relies on the old value.
        if (state_.structure != record.name) {
            state_.structure = record.name;
            state_.previousField.clear();
        }
        std::u16string itemName = r.name;
        // Only arrays keep the name worked out above. Other children start under the general
        // element type name, and a contiguous field gets its real name later in
        // applyContiguousField.
        if (elementType != tagQzSymbolicType::SymArray) {
            r.name = record.name + u"." + wide(v::element_type);
            itemName = wide(v::element_type);
        }
        auto [item, childNode] = createItemNode(tree_, itemName, elementType);
        buildDescriptorNode(node, r, childNode, child);
    }
    // Without this, the next field of the enclosing record would be addressed relative to the last
    // field of the nested one.
    state_.structure = savedStructure;
    state_.previousField = savedPrevious;
}

// Copies each referenced field with its whole subtree under the structure, in the order of the
// identifier list. The original stays where it is, so several structures can refer to the same
// parameter.
void DescriptorTransform::attachStructureFields(IQzTreeNode* node, IXMLDOMNode* typeElement) {
    for (const int32_t id : parseIdList(valueOf(typeElement, v::field_parm_ids))) {
        com::Ptr<IQzTreeNode> field;
        // A failed lookup yields a placeholder, while a lookup that succeeds without a node is an
        // error.
        if (FAILED(tree_->GetDataByID(nullptr, id, field.put()))) {
            // A field the tree does not hold is stood in for, not refused.
            SetErrorInfo(0, nullptr);
            auto [placeholder, placeholderNode] =
                createItemNode(tree_, wide(v::Unknown), tagQzSymbolicType::SymUnknown);
            // The placeholder keeps the requested identifier and its place in the list, so the
            // fields after it do not move up.
            placeholder->put_ID(id);
            placeholder->put_Units(com::Bstr(v::Unknown));
            placeholder->put_Size(com::Variant().get());
            field = placeholderNode;
        } else if (!field) {
            raiseBuildError(E_FAIL, "Can not find the parameter with the passed in parameter ID!");
        }
        appendSubtreeCopy(node, field);
    }
}

// Makes a new node for the source's item, appends it to the parent, then repeats this for the
// source's children with the new node as their parent.
void DescriptorTransform::appendSubtreeCopy(IQzTreeNode* parent, IQzTreeNode* source) {
    com::Ptr<IQzTreeNode> copy;
    {
        const com::Ptr<IQzSymbolicData> item = itemOf(source);
        if (FAILED(tree_->CreateNode(item, copy.put())) || !copy)
            raiseBuildError(E_FAIL, "Can not create the symbolic tree node!");
    }
    appendLastChild(parent, copy, "Can not fetch the first child node!",
                    "Can not Insert the symbolic tree node into the tree!");
    // The children as they are before copying, so a copy never copies itself.
    std::vector<com::Ptr<IQzTreeNode>> children;
    com::Ptr<IQzTreeNode> child;
    source->get_FirstChild(child.put());
    while (child) {
        children.push_back(child);
        com::Ptr<IQzTreeNode> next;
        child->get_Next(next.put());
        child = next;
    }
    for (const com::Ptr<IQzTreeNode>& each : children) appendSubtreeCopy(copy, each);
}

// Merges a field and its element type into one item: first the field's name, comment and address,
// then the properties of the element type on top.
void DescriptorTransform::applyContiguousField(Record& record, IXMLDOMNode* field,
                                               IQzTreeNode* node) {
    const com::Ptr<IQzSymbolicData> item = itemOf(node);
    const com::Ptr<IQzDictionary> dictionary = dictionaryOf(item);
    const std::u16string name = attributeOf(field, v::name);
    item->put_Name(com::Bstr(name));
    item->put_Comment(com::Bstr(valueOf(field, v::description)));
    putEntry(dictionary, v::sizeMode, com::Variant(v::absolute));
    // The address must be worked out before previousField is overwritten on the next line, or the
    // field would be placed relative to itself. The last argument is true for the first field of a
    // record.
    applyRelativeAddressing(item, dictionary, state_, state_.previousField.empty());
    state_.previousField = name;

    const com::Ptr<IXMLDOMNode> elementType =
        childElement(field, v::element_type, "Can not fetch the XML DOM Node!");
    // A field without an element type is accepted and keeps just the name, comment and address set
    // above.
    if (!elementType) return;
    const int32_t kind = kindOf(elementType);
    if (kind == kArray || kind == kStructure || kind == kContiguous)
        raiseBuildError(E_FAIL, "Can not convert the configuration data to symbolic data!");
    // The caller's record changes from field to element kind here, so that applyTypeProperties
    // picks the element's case.
    record.kind = kind;
    applyTypeProperties(record, elementType, node, false);
    // An element whose length is a named value gives the field that length: the mode the
    // field wrote above must say so, as the file attach does for the same field.
    com::Variant size;
    // A length given as a number is put as VT_I4 and one given by another value as text, so a
    // string in the size marks the second case.
    item->get_Size(size.ptr());
    if (size.get().vt == VT_BSTR)
        replaceEntry(dictionary, v::sizeMode, com::Variant(v::valueRelative));
}

// Writes what the type element says about one node into its item and dictionary; child nodes are
// not touched. Kinds outside 1 to 18 are ignored without an error.
void DescriptorTransform::applyTypeProperties(Record& record, IXMLDOMNode* typeElement,
                                              IQzTreeNode* node, bool outsideContiguous) {
    const int32_t kind = record.kind;
    if (kind < kArray || kind > kZAxis) return;
    const com::Ptr<IQzSymbolicData> item = itemOf(node);
    const com::Ptr<IQzDictionary> dictionary = dictionaryOf(item);
    const auto value = [&](std::string_view name) { return valueOf(typeElement, name); };
    // Optional values are tested for empty text before this is called; the lengths and engineering
    // limits that a kind is expected to have are converted directly.
    const auto number = [&](std::string_view name, VARTYPE type) {
        return convertedText(value(name), type, iidOf<IQzSymbolicInit>());
    };
    const auto isSigned = [&] { return v::isUnsigned(value(v::sign)) ? 0 : 1; };
    item->put_ConfigFileType(fileTypeOf(kind));

    switch (kind) {
        case kArray: {
            item->put_Size(com::Variant().get());
            item->put_LowerBound(com::Variant(int32_t(0)).get());
            // The maximum count is preferred over the plain one. With a count of 10 the bounds
            // become 0 and 9, while the dictionary entry keeps the text "10".
            std::u16string count = value(v::max_num_elements);
            if (count.empty()) count = value(v::num_elements);
            if (!count.empty()) {
                putEntry(dictionary, v::element_count, com::Variant(count));
                const int32_t elements =
                    convertedText(count, VT_I4, iidOf<IQzSymbolicInit>()).get().lVal;
                item->put_UpperBound(com::Variant(int32_t(elements - 1)).get());
            } else {
                // No fixed count: the size holds the text that refers to the value giving the
                // count, the size mode says so, and the upper bound stays 0 because the real count
                // is not known here.
                item->put_Size(com::Variant(value(v::value_relative_num_elements)).get());
                putEntry(dictionary, v::sizeMode, com::Variant(v::valueRelative));
                item->put_UpperBound(com::Variant(int32_t(0)).get());
            }
            if (const std::u16string text = value(v::description); !text.empty())
                item->put_Comment(com::Bstr(text));
            // True for an array that is a field of a contiguous record. The flag is cleared after
            // use so that a later array is not taken for a field.
            if (state_.elementPending) {
                const std::u16string name = attributeOf(typeElement, v::name);
                item->put_Name(com::Bstr(name));
                applyRelativeAddressing(item, dictionary, state_, state_.previousField.empty());
                state_.previousField = name;
                state_.elementPending = false;
            }
            break;
        }
        case kBit: {
            com::Variant block;
            if (const std::u16string text = value(v::related_block_name); !text.empty()) {
                block = com::Variant(text);
                item->put_Address(block.get());
            }
            // Written even when no block is named; the offset is then set to an empty variant,
            // while the address is left as it was.
            item->put_AddressingOffset(block.get());
            if (!value(v::bit_number).empty())
                putEntry(dictionary, v::bit_number, number(v::bit_number, VT_I4));
            putEntry(dictionary, v::addressMode, com::Variant(v::addressRelative));
            const auto symbol = [&](std::string_view name) {
                const std::u16string text = value(name);
                return text.empty() ? com::Variant() : com::Variant(text);
            };
            // A missing symbol is passed as an empty variant rather than an empty text, so the
            // table can tell the two apart.
            item->put_NonAddressableData(makeBitSymbolTable(symbol(v::symbol_for_value_0).get(),
                                                            symbol(v::symbol_for_value_1).get())
                                             .get());
            break;
        }
        case kBlock:
        case kCode:
            item->put_Size(number(v::data_length, VT_I4).get());
            break;
        case kContiguous:
            // A contiguous record nested in another one is placed after the previous field like
            // any field; an outermost one has nothing to be relative to.
            if (!outsideContiguous)
                applyRelativeAddressing(item, dictionary, state_, state_.previousField.empty());
            break;
        case kDateTime:
            if (const std::u16string text = value(v::display_resolution); !text.empty())
                item->put_DisplayFormat(com::Bstr(text));
            // The size is fixed at 4 and not read from the descriptor.
            item->put_Size(com::Variant(int32_t(4)).get());
            break;
        case kDynamic:
            break;
        case kKindEnumeration: {
            item->put_Size(number(v::data_length, VT_I4).get());
            com::Variant table;
            reader_.getEnumerationTable(typeElement, wide(v::value), table.ptr());
            item->put_NonAddressableData(table.get());
            break;
        }
        case kFixedPoint:
        case kFloatingPoint:
            item->put_Units(com::Bstr(value(v::engr_units)));
            item->put_UpperBound(number(v::engr_max, VT_R8).get());
            item->put_LowerBound(number(v::engr_min, VT_R8).get());
            item->put_Size(number(v::data_length, VT_I4).get());
            if (!value(v::min_resolution).empty())
                putEntry(dictionary, v::min_resolution, number(v::min_resolution, VT_R8));
            // Scaling and sign apply to fixed point only. Multiplier, offset and inversion are
            // left untouched when absent, but the sign is written in every case.
            if (kind == kFixedPoint) {
                if (!value(v::scalar_multiplier).empty())
                    item->put_ScalarMultiplier(number(v::scalar_multiplier, VT_R8).get());
                if (!value(v::scalar_offset).empty())
                    item->put_ScalarOffset(number(v::scalar_offset, VT_R8).get());
                item->put_IsSigned(isSigned());
                if (const std::u16string text = value(v::inverse_scalar); !text.empty())
                    item->put_InvertScalarMultiplier(v::isTrue(text) ? 1 : 0);
            }
            break;
        case kIndexTable:
            if (const std::u16string text = value(v::starting_address); !text.empty())
                putEntry(dictionary, v::starting_address, com::Variant(text));
            break;
        case kInteger: {
            item->put_IsSigned(isSigned());
            if (!value(v::data_length).empty()) {
                item->put_Size(number(v::data_length, VT_I4).get());
            } else {
                // Without a data length, the size takes the text naming the value that holds it.
                // For a contiguous field, applyContiguousField recognises this text afterwards and
                // replaces the size mode.
                item->put_Size(com::Variant(value(v::value_relative_length)).get());
                putEntry(dictionary, v::sizeMode, com::Variant(v::valueRelative));
            }
            const std::u16string format = value(v::display_format);
            // The units take the format text as it stands, while the display format takes its
            // converted form.
            item->put_Units(com::Bstr(format));
            item->put_DisplayFormat(com::Bstr(displayFormatFromText(format)));
            break;
        }
        case kString:
            if (!value(v::max_length).empty())
                putEntry(dictionary, v::max_length, number(v::max_length, VT_I4));
            break;
        case kStructure:
            // Keeps the identifier list as text beside the field copies that attachStructureFields
            // has already placed under the node.
            if (const std::u16string text = value(v::field_parm_ids); !text.empty())
                putEntry(dictionary, v::field_parm_ids, com::Variant(text));
            break;
        case kTable:
        case kXAxis:
        case kYAxis:
        case kZAxis:
            if (kind == kXAxis || kind == kYAxis) reader_.registerAxis(record.id, item);
            if (const std::u16string text = value(v::legacy_style); !text.empty())
                putEntry(dictionary, v::legacy_style, com::Variant(v::isTrue(text)));
            if (!value(v::element_count).empty()) {
                const com::Variant count = number(v::element_count, VT_I4);
                // The count itself becomes the upper bound here, so 10 gives 10, whereas the array
                // case stores 9.
                item->put_UpperBound(count.get());
                putEntry(dictionary, v::element_count, count);
            }
            item->put_Size(com::Variant().get());
            // References point to lower axes only: Y and Z may name an X axis, and Z alone may
            // also name a Y axis.
            if (kind == kYAxis || kind == kZAxis) {
                if (!value(v::related_x_axis_id).empty())
                    putEntry(dictionary, v::related_x_axis_id, number(v::related_x_axis_id, VT_I4));
            }
            if (kind == kZAxis && !value(v::related_y_axis_id).empty())
                putEntry(dictionary, v::related_y_axis_id, number(v::related_y_axis_id, VT_I4));
            break;
        default:
            break;
    }
}

}  // namespace config
