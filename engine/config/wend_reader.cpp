// What the 2.0 and 3.8 readers share; see wend_reader.h.
#include "wend_reader.h"

#include "com/com_error.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "config/quenfold_messages.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "config_file_wend45.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "util/file_checksum.h"

namespace config {
namespace {

// The type of the header group, which no record letter has.
constexpr uint8_t kHeaderGroupType = 0x13;

// T is deduced from getter and setter alike, so both must use the same type. This form suits plain
// values that own no memory.
template <class T>
void copyProperty(IQzSymbolicData* source, IQzSymbolicData* copy,
                  HRESULT (IQzSymbolicData::*get)(T*), HRESULT (IQzSymbolicData::*put)(T)) {
    T value{};
    com::check((source->*get)(&value));
    com::check((copy->*put)(value));
}
// Overload resolution prefers this non-template form for VARIANT properties. The com::Variant
// frees what the getter handed out, also when the setter fails; a bare VARIANT in the template
// would leak it.
void copyProperty(IQzSymbolicData* source, IQzSymbolicData* copy,
                  HRESULT (IQzSymbolicData::*get)(VARIANT*),
                  HRESULT (IQzSymbolicData::*put)(VARIANT)) {
    com::Variant value;
    com::check((source->*get)(value.ptr()));
    com::check((copy->*put)(value.get()));
}
// The same for strings: the getter allocates the BSTR and com::Bstr frees it.
void copyProperty(IQzSymbolicData* source, IQzSymbolicData* copy,
                  HRESULT (IQzSymbolicData::*get)(BSTR*), HRESULT (IQzSymbolicData::*put)(BSTR)) {
    com::Bstr value;
    com::check((source->*get)(value.out()));
    com::check((copy->*put)(value.get()));
}

}  // namespace

HRESULT WendReader::transformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                        IQzTreeNode** node) {
    // Type descriptors belong to format 4.5: a reader of that format does it for this call.
    CConfigFileWend45 reader;
    return reader.transformDescriptor(tree, descriptor, name, node);
}

// Call this before the first nextItem. It leaves a blank item in previous_, which nextItem and
// settleRecord use without a null test.
void WendReader::startRecords() {
    items_.clear();
    // The keys are bare addresses that hold no reference. An item of the new reading could get the
    // address of a freed one and would then be given its old size.
    arraySizes_.clear();
    previous_ = createConfigItem(nullptr, tagQzSymbolicType::SymDynamic);
}

// The item is returned outside items_; the caller parses its record into it, then passes it to
// settleRecord.
com::Ptr<CConfigItemWend> WendReader::nextItem() {
    com::Ptr<CConfigItemWend> current = createConfigItem(nullptr, tagQzSymbolicType::SymDynamic);
    com::Bstr name;
    com::check(previous_->get_Name(name.out()));
    com::check(current->put_Name(name.get()));
    // The table is handed on before the new record is known. Whether it really continues the
    // enumeration is decided in settleRecord, from the name and type the item has after parsing.
    if (typeOf(previous_) == tagQzSymbolicType::SymEnumeration) {
        com::Variant table;
        com::check(previous_->get_NonAddressableData(table.ptr()));
        com::check(current->put_NonAddressableData(table.get()));
        // The count goes with the table because the table may have more room than entries used; it
        // is cut to size only when the enumeration is complete.
        current->SetEnumerationCount(previous_->GetEnumerationCount());
    }
    return current;
}

// Call this after parsing and before `current` is added to items_: the test below expects the
// previous item at the back. With enumeration records "Mode", "Mode", "Speed", the second takes
// the first out of the list, and the third has the table of the second cut to its two entries.
void WendReader::settleRecord(const com::Ptr<CConfigItemWend>& current) {
    com::Bstr previousName, currentName;
    com::check(previous_->get_Name(previousName.out()));
    com::check(current->get_Name(currentName.out()));
    const bool previousIsEnumeration = typeOf(previous_) == tagQzSymbolicType::SymEnumeration;
    // An empty name never continues an enumeration, so two unnamed ones in a row stay separate
    // items.
    const bool carriedOn = previousIsEnumeration && !previousName.empty() &&
                           previousName == currentName &&
                           typeOf(current) == tagQzSymbolicType::SymEnumeration;
    // The previous item may never have been put in the list, so the back is compared first;
    // popping blindly could remove an unrelated item.
    if (carriedOn) {
        // The current item holds every entry so far; the previous one is the list's last.
        if (!items_.empty() && items_.back() == previous_) items_.pop_back();
    } else if (previousIsEnumeration) {
        previous_->CutEnumerationTable();
    }
    previous_ = current;
}

// The last enumeration has no following record to make settleRecord cut it, so it is cut here.
// Afterwards previous_ is null: a second call does nothing, and startRecords must run before
// nextItem is used again.
void WendReader::finishRecords() {
    if (previous_ && typeOf(previous_) == tagQzSymbolicType::SymEnumeration)
        previous_->CutEnumerationTable();
    previous_.reset();
}

bool WendReader::dropsInvalidSize(CConfigItemWend* item, IUnknown* messageObject, int32_t group,
                                  std::source_location where) {
    uint8_t letter = 0;
    com::check(item->get_ConfigFileType(&letter));
    if (letter != 'N') return false;
    com::Variant size;
    com::check(item->get_Size(size.ptr()));
    // A size may also be text naming another item, or be empty. Both are let through here, because
    // the conversion below would turn an empty value or the text "0" into 0.
    if (!com::isIntegerType(size.vt())) return false;
    // A copy is converted, so the item's size keeps its own type. A number too large for VT_I4
    // fails to convert and is certainly not 0, so the item stays.
    com::Variant value = size;
    if (FAILED(value.changeType(VT_I4)) || value.get().lVal != 0) return false;

    com::Bstr name;
    com::check(item->get_Name(name.out()));
    const std::string text =
        "Invalid symbolic data in configuraion file.Invalid parameter size specified in the "
        "configuration file for " +
        name.ansi();
    // The source file and line come from `where`, whose default is the place of the call, so the
    // message points to the reader that dropped the item.
    PostDiagnosticMessage(
        messageObject, MSG_DIAG_INVALID_SYM_DATA, group, kConfigFileOriginator, MSGREQ_INFORMATION,
        com::Bstr(text), com::Bstr("Reading Configuration File"), MSGSEV_WARNING, nullptr,
        com::Bstr(kernel::sourceBaseName(where.file_name())), int32_t(where.line()));
    return true;
}

// Builds the whole group first and adds it to the tree last, so an error raised on the way leaves
// the tree without a partly filled group.
void WendReader::attachItems(
    IQzSymbolicTree* tree, std::u16string_view name,
    const std::function<bool(IQzSymbolicData*)>& active,
    const std::function<void(IQzTreeNode*, IQzSymbolicData*)>& attachElement) {
    com::Ptr<IQzSymbolicData> rootData;
    CreateSymbolicData(com::Bstr(name), tagQzSymbolicType::SymGrouping, rootData.put());
    com::Ptr<IQzTreeNode> root =
        createTreeNode(tree, rootData, "Can not create the symbolic tree node");
    // The list holds its own references, so the items stay alive while the callbacks run.
    std::vector<com::Ptr<IQzSymbolicData>> all;
    for (const com::Ptr<CConfigItemWend>& item : items_)
        all.emplace_back(static_cast<IQzSymbolicData*>(item.get()));
    all.insert(all.end(), extraItems().begin(), extraItems().end());
    for (const com::Ptr<IQzSymbolicData>& item : all) {
        com::Ptr<IQzTreeNode> node =
            createTreeNode(tree, item, "Can not create the symbolic tree node");
        const bool attached = active(item);
        // Each node goes in as the first child, so items A, B, C end up in the order C, B, A.
        if (attached) com::check(root->InsertNode(node, tagQzInsertLocation::Child));
        if (typeOf(item) != tagQzSymbolicType::SymArray) continue;
        attachElement(node, item);
        // A node left out of the tree still got its element node (the array gave up its size
        // to it), but nothing reaches the pair: unlinking the element lets both go.
        com::Ptr<IQzTreeNode> element;
        if (!attached && SUCCEEDED(node->get_FirstChild(element.put())) && element)
            element->DetachNode();
    }
    addToTree(tree, root);
}

// Call this before CopySymbolicData copies the array. For an array read with size 10, the first
// call stores 10; the attach then leaves VT_NULL in the item; the next call finds VT_NULL and puts
// 10 back. A size that is not VT_NULL by then is left as it is.
void WendReader::restoreSizeAsRead(IQzSymbolicData* array) {
    com::Variant size;
    com::check(array->get_Size(size.ptr()));
    const auto at = arraySizes_.find(array);
    if (at == arraySizes_.end()) {
        arraySizes_.emplace(array, std::move(size));
    } else if (size.vt() == VT_NULL) {
        com::check(array->put_Size(at->second.get()));
    }
}

// Any property that cannot be read or written raises at once, and the unfinished copy is released.
// A property added to the item later is not copied until it gets a line here.
com::Ptr<IQzSymbolicData> CopySymbolicData(BSTR name, tagQzSymbolicType type,
                                           IQzSymbolicData* source) {
    if (!source)
        kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(), "Unable to Copy Symbolic Data");
    com::Ptr<IQzSymbolicData> copy;
    CreateSymbolicData(name, type, copy.put());
    using D = IQzSymbolicData;
    IQzSymbolicData* to = copy.get();
    copyProperty(source, to, &D::get_Address, &D::put_Address);
    copyProperty(source, to, &D::get_AddressingOffset, &D::put_AddressingOffset);
    copyProperty(source, to, &D::get_LowerBound, &D::put_LowerBound);
    copyProperty(source, to, &D::get_UpperBound, &D::put_UpperBound);
    // Size is taken as it stands now: an array that already gave its size to an element would pass
    // on VT_NULL, which is why restoreSizeAsRead has to come first.
    copyProperty(source, to, &D::get_Size, &D::put_Size);
    copyProperty(source, to, &D::get_ScalarMultiplier, &D::put_ScalarMultiplier);
    copyProperty(source, to, &D::get_ScalarOffset, &D::put_ScalarOffset);
    copyProperty(source, to, &D::get_GroupNumber, &D::put_GroupNumber);
    copyProperty(source, to, &D::get_NonAddressableData, &D::put_NonAddressableData);
    copyProperty(source, to, &D::get_AccessLevel, &D::put_AccessLevel);
    copyProperty(source, to, &D::get_ByteOrder, &D::put_ByteOrder);
    copyProperty(source, to, &D::get_IndexTable, &D::put_IndexTable);
    copyProperty(source, to, &D::get_NameTableName, &D::put_NameTableName);
    copyProperty(source, to, &D::get_RelatedAxis, &D::put_RelatedAxis);
    copyProperty(source, to, &D::get_SubfileNumber, &D::put_SubfileNumber);
    copyProperty(source, to, &D::get_ActivationVersion, &D::put_ActivationVersion);
    copyProperty(source, to, &D::get_Comment, &D::put_Comment);
    copyProperty(source, to, &D::get_DeactivationVersion, &D::put_DeactivationVersion);
    copyProperty(source, to, &D::get_DisplayFormat, &D::put_DisplayFormat);
    copyProperty(source, to, &D::get_Units, &D::put_Units);
    copyProperty(source, to, &D::get_InvertScalarMultiplier, &D::put_InvertScalarMultiplier);
    copyProperty(source, to, &D::get_InvertScalarOffset, &D::put_InvertScalarOffset);
    return copy;
}

com::Ptr<IQzTreeNode> createTreeNode(IQzSymbolicTree* tree, IQzSymbolicData* data,
                                     const char* failure) {
    com::Ptr<IQzTreeNode> node;
    const HRESULT hr = tree->CreateNode(data, node.put());
    // Success without a node is treated as E_POINTER, so callers can use the result without a null
    // test.
    if (FAILED(hr) || !node)
        kernel::raiseChainedError(kernel::kChainAppend, FAILED(hr) ? hr : E_POINTER,
                                  iidOf<IQzSymbolicInit>(), "%s", failure);
    return node;
}

// The node comes back without a parent; the caller places it in the tree.
com::Ptr<IQzTreeNode> createHeaderGroup(IQzSymbolicTree* tree, const char* failure) {
    com::Ptr<IQzSymbolicData> group;
    CreateSymbolicData(com::Bstr(vocabulary::ConfigHeaders), tagQzSymbolicType::SymGrouping,
                       group.put());
    com::Ptr<IQzTreeNode> node = createTreeNode(tree, group, failure);
    com::check(group->put_ConfigFileType(kHeaderGroupType));
    return node;
}

void addToTree(IQzSymbolicTree* tree, IQzTreeNode* node) {
    const HRESULT hr = tree->AddToTree(node);
    if (FAILED(hr))
        kernel::raiseChainedError(kernel::kChainAppend, hr, iidOf<IQzSymbolicInit>(),
                                  "Can not add the symbolic node to the tree");
}

void checkFileChecksum(IStream* stream) {
    // The checksum covers the text from its first line, so the stream is rewound in case it was
    // read before. The old position is not put back here; a caller that reads on should seek for
    // itself.
    com::check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    if (!util::CheckStreamChecksum(stream, util::kCheckFirstLine, kWendChecksumParameter))
        kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Bad CRC File");
}

// Since each node becomes the first child, headers attached one after another appear in reverse
// order under `parent`.
void AttachOneHeaderRecord(IQzSymbolicTree* tree, IQzTreeNode* parent, std::u16string_view name,
                           const VARIANT& value) {
    com::Ptr<IQzSymbolicData> header;
    CreateSymbolicData(com::Bstr(name), tagQzSymbolicType::SymConstant, header.put());
    com::check(header->put_NonAddressableData(value));
    com::Ptr<IQzTreeNode> node =
        createTreeNode(tree, header, "Can not create the symbolic tree node");
    const HRESULT hr = parent->InsertNode(node, tagQzInsertLocation::Child);
    if (FAILED(hr))
        kernel::raiseChainedError(kernel::kChainAppend, hr, iidOf<IQzSymbolicInit>(),
                                  "Can not Insert the symbolic tree node into the tree");
}

void raiseOver(const com::ComError& cause, REFIID iid, const char* text,
               std::source_location where) {
    // The cause must be reported first, so that the chained error below finds its records and
    // appends to them.
    cause.report();
    kernel::raiseChainedError(where.file_name(), int32_t(where.line()), kernel::kChainAppend,
                              cause.hr(), iid, "%s", text);
}

// Raises rather than returning a default type, so a failed read cannot be mistaken for a real type
// in the comparisons of the callers.
tagQzSymbolicType typeOf(IQzSymbolicData* item) {
    tagQzSymbolicType type{};
    com::check(item->get_Type(&type));
    return type;
}

}  // namespace config
