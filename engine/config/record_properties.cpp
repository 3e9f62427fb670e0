// What a parameter record and its type descriptors give their items when a format 4.5 file is
// attached, and the fields of contiguous structures and structures; see tree_attachment.h.
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "config_file_wend45.h"
#include "kernel/error_report.h"
#include "text_conversions.h"
#include "tree_attachment.h"

namespace config {
namespace {

namespace v = vocabulary;

// A zero or an empty string still counts as set. Only a variant without a value is unset, and
// putIfSet uses this to leave a key out of the dictionary instead of storing an empty entry.
bool isSet(const com::Variant& value) {
    return value.vt() != VT_EMPTY && value.vt() != VT_NULL;
}

// The descriptor's enumeration values as a 3 x n table: numeric value, symbolic value and
// description of each, in document order.
com::Variant enumerationTableFromRecords(const CConfigInfoExtData& descriptor) {
    // The first dimension is the three columns and the second is the enumeration values, so an
    // element is addressed as {column, row}: the description of the second value is at {2, 1}.
    // With no values the table still exists, with a second dimension of length 0.
    const SAFEARRAYBOUND bounds[2] = {{3, 0}, {uint32_t(descriptor.valueCount), 0}};
    com::Variant table = com::Variant::fromArray(SafeArrayCreate(VT_VARIANT, 2, bounds));
    if (!table.get().parray) throw com::ComError(E_OUTOFMEMORY);
    int32_t i = 0;
    // The list and valueCount must agree. Each step writes at row i, and a row at or beyond
    // valueCount lies outside the array, so SafeArrayPutElement refuses it.
    for (const CConfigInfoExtDataEnumerationValue* value = descriptor.firstValue; value;
         value = value->next, ++i) {
        // A value without a number keeps its row and gets an empty first column, so the rows stay
        // aligned with the document order.
        com::Variant columns[3] = {
            value->numericValue ? com::Variant(upperHex(*value->numericValue)) : com::Variant(),
            recordVariant(value->symbolicValue), com::Variant(value->description.wide())};
        for (int32_t column = 0; column < 3; ++column) {
            const int32_t at[2] = {column, i};
            com::check(SafeArrayPutElement(table.get().parray, at, columns[column].ptr()));
        }
    }
    return table;
}

}  // namespace

// Fills one node's item in two stages: the identity and general properties of the parameter, then
// the properties its descriptor's kind calls for. Either argument may be null.
// attachContiguousFields passes the parameter alone, and applyParameterToNode passes a descriptor
// alone, so that no parameter's identity is written to a field. The descriptor stage also reads
// and advances state_, which makes the order of calls significant for contiguous fields.
void TreeAttachment::applyRecordProperties(const CConfigInfoParameter* parameter,
                                           const CConfigInfoExtData* descriptor,
                                           IQzTreeNode* node) {
    const com::Ptr<IQzSymbolicData> item = itemOf(node);
    const com::Ptr<IQzDictionary> dictionary = dictionaryOf(item);
    const auto putIfSet = [&](std::string_view key, const com::Variant& value) {
        if (isSet(value)) putEntry(dictionary, key, value);
    };

    if (parameter) {
        // The item gets either a name-table number or an identifier, not both here: with ntn 5 and
        // id 12 only the 5 is written, and with ntn 0 only the 12.
        if (parameter->ntn > 0)
            item->put_NameTableName(int32_t(parameter->ntn));
        else
            item->put_ID(parameter->id);
        item->put_Comment(com::Bstr(parameter->description.wide()));
        // An empty list is skipped, so the item's group number is left untouched instead of being
        // set to an empty array.
        if (!parameter->groupIds.empty()) {
            com::Variant groups;
            com::check(idListToArray(parameter->groupIds.wide(), groups.ptr()));
            item->put_GroupNumber(groups.get());
        }
        item->put_SubfileNumber(int16_t(parameter->subfile));
        item->put_IndexTable(int32_t(parameter->itn));
        // The data server lays out a structure read through an index-table entry only when the
        // item says it has one.
        if (parameter->itn > 0) putEntry(dictionary, v::itn, com::Variant(int32_t(parameter->itn)));
        putIfSet(v::release_status, recordVariant(parameter->releaseStatus));
        putIfSet(v::primary_tis_id, recordVariant(parameter->primaryTisId));
        if (parameter->extras) com::check(copyRecordDictionary(*parameter->extras, dictionary));
        putIfSet(v::mandatory_save_and_restore, recordVariant(parameter->mandatorySaveAndRestore));
        putIfSet(v::security_domains, recordVariant(parameter->securityDomains));
        putEntry(dictionary, v::accessible_by_id, com::Variant(parameter->accessibleById));
        putIfSet(v::audit_trail_code, recordVariant(parameter->auditTrailCode));
    }

    // A descriptor passed in wins over the parameter's own data type. Without either, or with a
    // kind outside the known range, the item keeps just what the parameter stage wrote.
    const CConfigInfoExtData* d = descriptor  ? descriptor
                                  : parameter ? parameter->dataType
                                              : nullptr;
    if (!d || d->kind < 1 || d->kind > kKindContiguousField) return;
    const auto fileType = [&](uint8_t type) { item->put_ConfigFileType(type); };
    // The size can be a number, a name or absent. The cases below pass it on as it is, and those
    // for which the form matters look at d->size.kind instead.
    const com::Variant size = recordVariant(d->size);
    // Shared by tables and axes. The size is a count of elements here, so it goes to the upper
    // bound and element_count while Size itself is emptied. A size of 16 gives bounds 0 and 16, an
    // element_count of 16 and no Size.
    const auto axisRules = [&] {
        putEntry(dictionary, v::legacy_style, recordVariant(d->legacyStyle));
        item->put_LowerBound(com::Variant(int32_t(0)).get());
        item->put_UpperBound(size.get());
        com::check(putEntry(dictionary, v::element_count, size), dictionary,
                   iidOf<IQzDictionary>());
        com::check(item->put_Size(com::Variant().get()), item, iidOf<IQzSymbolicData>());
    };
    // Floating_Point stops after the limits, size and resolution. Fixed_Point passes true and also
    // gets the multiplier, offset, sign and inversion.
    const auto scaling = [&](bool fixedPoint) {
        item->put_Units(com::Bstr(d->engrUnits.wide()));
        item->put_UpperBound(recordVariant(d->engrMax).get());
        item->put_LowerBound(recordVariant(d->engrMin).get());
        item->put_Size(size.get());
        putEntry(dictionary, v::min_resolution, recordVariant(d->minResolution));
        if (!fixedPoint) return;
        item->put_ScalarMultiplier(recordVariant(d->scalarMultiplier).get());
        item->put_ScalarOffset(recordVariant(d->scalarOffset).get());
        item->put_IsSigned(d->isSigned ? 1 : 0);
        item->put_InvertScalarMultiplier(d->inverseScalar ? 1 : 0);
    };
    // Built before the switch, because the contiguous-field case replaces previousField with its
    // own name. With structure S and previous field Len it reads S.Len. Only an Integer with a
    // named size, outside a field node, uses it.
    const std::u16string reference = state_.structure + u"." + state_.previousField;

    switch (d->kind) {
        case 1:  // Array
            fileType(13);
            item->put_Size(com::Variant().get());
            item->put_LowerBound(com::Variant(int32_t(0)).get());
            // An array without a size gets the upper bound 0, not an empty one, so both bounds are
            // numbers in that case.
            item->put_UpperBound(isSet(size) ? size.get() : com::Variant(int32_t(0)).get());
            break;
        case 2:  // Bit
            fileType(6);
            // The related block's name is written both as the address and as the addressing
            // offset, and the address mode below marks it as relative.
            item->put_Address(recordVariant(d->relatedBlockName).get());
            item->put_AddressingOffset(recordVariant(d->relatedBlockName).get());
            // The bit number is stored as a 32-bit integer. When the record has none, the entry is
            // still made, with an empty value.
            putEntry(dictionary, v::bit_number,
                     d->bitNumber ? convertedValue(com::Variant(*d->bitNumber).get(), VT_I4)
                                  : com::Variant());
            putEntry(dictionary, v::addressMode, com::Variant(v::addressRelative));
            item->put_NonAddressableData(makeBitSymbolTable(recordVariant(d->symbolForValue0).get(),
                                                            recordVariant(d->symbolForValue1).get())
                                             .get());
            break;
        case 3:  // Block
        case 4:  // Code
            fileType(d->kind == 3 ? 8 : 9);
            item->put_Size(size.get());
            break;
        case 5:  // Contiguous_Structure
            fileType(16);
            break;
        case 6:  // Date_Time_Stamp
            fileType(5);
            item->put_DisplayFormat(com::Bstr(d->displayResolution.wide()));
            // The size is fixed at 4; a size in the descriptor is not used for this kind.
            com::check(item->put_Size(com::Variant(int32_t(4)).get()), item,
                       iidOf<IQzSymbolicData>());
            break;
        case 7:  // Dynamic
            fileType(18);
            break;
        case kKindEnumeration:
            fileType(4);
            item->put_Size(size.get());
            item->put_NonAddressableData(enumerationTableFromRecords(*d).get());
            break;
        case 9:  // Fixed_Point
            fileType(3);
            scaling(true);
            break;
        case 10:  // Floating_Point
            fileType(1);
            scaling(false);
            break;
        case 11:  // Index_Table
            fileType(7);
            putEntry(dictionary, v::starting_address, recordVariant(d->startingAddress));
            break;
        case 12:  // Integer
            fileType(2);
            item->put_IsSigned(d->isSigned ? 1 : 0);
            // Three outcomes: a number is an absolute size, a name is a size read from another
            // value, and with no size neither Size nor a mode is written here.
            if (d->size.kind == RecordSize::Kind::Number) {
                item->put_Size(size.get());
                putEntry(dictionary, v::sizeMode, com::Variant(v::absolute));
            } else if (d->size.kind == RecordSize::Kind::Name && onFieldNode_) {
                // The element of a contiguous field: the field placed the node already (after
                // the field before it); addressing it after this field's own name would make
                // it its own reference. Its length is the named value, which the mode the
                // field wrote must now say.
                item->put_Size(size.get());
                // This is a replacement because the field's own pass came first. That field had no
                // size, so it wrote the absolute mode under the same key.
                replaceEntry(dictionary, v::sizeMode, com::Variant(v::valueRelative));
            } else if (d->size.kind == RecordSize::Kind::Name) {
                // Outside a field node a named size also places the item: offset 0, relative to
                // the previous field of the structure, for example S.Len.
                item->put_Size(size.get());
                putEntry(dictionary, v::sizeMode, com::Variant(v::valueRelative));
                putEntry(dictionary, v::offsetMode, com::Variant(v::absolute));
                item->put_AddressingOffset(com::Variant(int32_t(0)).get());
                putEntry(dictionary, v::addressMode, com::Variant(v::addressRelative));
                item->put_Address(com::Variant(reference).get());
            }
            item->put_Units(com::Bstr(d->displayFormat.wide()));
            item->put_DisplayFormat(com::Bstr(displayFormatFromText(d->displayFormat.wide())));
            break;
        case 13:  // String
            fileType(14);
            // The size limits the text's length and is kept in the dictionary; the item's Size is
            // not set for this kind.
            putEntry(dictionary, v::max_length, size);
            break;
        case 14:  // Structure
            fileType(15);
            // The identifier list is kept as text. attachStructureFields parses the same list to
            // attach the fields themselves.
            putEntry(dictionary, v::field_parm_ids, com::Variant(d->fieldParmIds.wide()));
            break;
        case 15:  // Table
            fileType(22);
            axisRules();
            break;
        case 16:  // X_Axis
        case 17:  // Y_Axis
            fileType(d->kind == 16 ? 10 : 11);
            axisRules();
            // Registration needs the parameter's identifier, so an axis that comes from a
            // descriptor alone is not registered.
            if (parameter) reader_.registerAxis(parameter->id, item);
            if (d->kind == 17)
                putEntry(dictionary, v::related_x_axis_id, recordVariant(d->relatedXAxisId));
            break;
        case 18:  // Z_Axis
            fileType(12);
            axisRules();
            putEntry(dictionary, v::related_x_axis_id, recordVariant(d->relatedXAxisId));
            // The Y axis is written only when the parameter itself is of kind 18, not merely its
            // data type. The X axis above is written in both cases.
            if (parameter && parameter->kind == 18)
                putEntry(dictionary, v::related_y_axis_id, recordVariant(d->relatedYAxisId));
            break;
        case kKindContiguousField:
            fileType(17);
            item->put_Comment(com::Bstr(d->description.wide()));
            // A name makes the length depend on another value. A number 10 gives Size 10 and
            // element_count 10 in absolute mode. Without a size only the absolute mode is written,
            // and the element's descriptor then supplies the rest on the same node.
            if (d->size.kind == RecordSize::Kind::Name) {
                item->put_Size(size.get());
                putEntry(dictionary, v::sizeMode, com::Variant(v::valueRelative));
            } else {
                // A number makes the field an array of that many elements. The data server
                // takes a number in Size as bytes, and an element_count as the count.
                if (d->size.kind == RecordSize::Kind::Number) {
                    item->put_Size(size.get());
                    putEntry(dictionary, v::element_count, size);
                }
                putEntry(dictionary, v::sizeMode, com::Variant(v::absolute));
            }
            // Addressing must come before previousField changes: it places this field after the
            // one before it, and with the new name already stored the field would refer to itself.
            // The flag marks the first field, index 0.
            applyRelativeAddressing(item, dictionary, state_, d->index == 0);
            state_.previousField = d->name.wide();
            break;
        default:
            break;
    }
}

// Applies the parameter to the structure's node, then makes a child for each contiguous field in
// descriptor order. That order must be kept, since each field is addressed relative to the one
// handled before it.
void TreeAttachment::attachContiguousFields(const CConfigInfoParameter& parameter,
                                            IQzTreeNode* node) {
    applyRecordProperties(&parameter, nullptr, node);
    for (const CConfigInfoExtData* field : parameter.descriptors) {
        if (!field || field->kind != kKindContiguousField) continue;
        const bool sizeGiven = field->size.kind != RecordSize::Kind::None;
        // A field's element is a separate descriptor in the same parameter, recognised by its
        // path: the field's path, a comma and the element_type word. The first match is taken, and
        // a field without one stops the attachment with an error.
        const std::string elementPath =
            std::string(field->path.utf8()) + "," + std::string(v::element_type);
        const CConfigInfoExtData* element = nullptr;
        for (const CConfigInfoExtData* descriptor : parameter.descriptors)
            if (descriptor && descriptor->path.utf8() == elementPath) {
                element = descriptor;
                break;
            }
        if (!element)
            kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(),
                               "Can not find the contiguous field element data!");
        // A field with a size is an array and gets the contiguous-field type. Without a size the
        // node is the element itself and takes the element's type.
        auto [item, fieldNode] =
            createItemNode(tree_, field->name.wide(),
                           symbolicTypeOfKind(sizeGiven ? kKindContiguousField : element->kind));
        // The init-capture gives the structured binding a name the lambda may capture. The node is
        // filled before it is appended, so an error while filling it leaves the parent without a
        // half-built child.
        buildUnplaced(fieldNode, [&, &fieldNode = fieldNode] {
            applyParameterToNode(*field, *element, fieldNode, sizeGiven);
            appendLastChild(node, fieldNode, "Can not get first child of the symbolic tree!",
                            "Can not Insert the symbolic tree node into the tree!");
        });
    }
}

// As an array the field keeps its own node, and the element becomes a child node. Otherwise both
// descriptors go to one node, field first, so the element's file type replaces the field's: an
// Integer element ends with 2 instead of 17.
void TreeAttachment::applyParameterToNode(const CConfigInfoExtData& field,
                                          const CConfigInfoExtData& element, IQzTreeNode* node,
                                          bool asArray) {
    applyRecordProperties(nullptr, &field, node);
    if (!asArray) {
        // The flag tells the Integer case that the node is already placed. It is a member, so it
        // must be cleared on the exception path too; left set, it would make a later named-size
        // integer skip its own addressing.
        onFieldNode_ = true;
        try {
            applyRecordProperties(nullptr, &element, node);
        } catch (...) {
            onFieldNode_ = false;
            throw;
        }
        onFieldNode_ = false;
        return;
    }
    auto [item, elementNode] =
        createItemNode(tree_, wide(v::element_type), symbolicTypeOfKind(element.kind));
    applyRecordProperties(nullptr, &element, elementNode);
    insertChild(node, elementNode);
}

// The parameter takes precedence here, the reverse of applyRecordProperties: the descriptor is
// used only when there is no parameter, and a parameter without a data type attaches nothing.
void TreeAttachment::attachStructureFields(const CConfigInfoParameter* parameter,
                                           const CConfigInfoExtData* descriptor,
                                           IQzTreeNode* node) {
    const CConfigInfoExtData* d = parameter ? parameter->dataType : descriptor;
    if (!d) return;
    const auto& parameters = reader_.records().parameters();
    // Fields are attached in list order, and an identifier listed twice is attached twice. An
    // unknown one raises an error after the fields before it have been handled.
    for (const int32_t id : parseIdList(d->fieldParmIds.wide())) {
        const CConfigInfoParameter* found = parameters.find(id);
        if (!found)
            kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(),
                               "Can not find the parameter item for the structure!");
        attachParameter(*found, node);
    }
}

}  // namespace config
