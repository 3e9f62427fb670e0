// CConfigFileWend45's tree operations: attaching the read file, transforming a type
// descriptor, and linking the axes of the attached file; see config_file_wend45.h.
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "config/quenfold_messages.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "config_file_wend45.h"
#include "configuration_helper.h"
#include "descriptor_transform.h"
#include "kernel/error_report.h"
#include "trace_call.h"
#include "tree_attachment.h"
#include "tree_building.h"
#include "win/thread.h"

namespace config {
namespace {

namespace v = vocabulary;

// A type 11 item is linked to an X axis only, a type 12 item to an X and a Y axis; items of other
// types are passed over by resolveItemAxes.
constexpr uint8_t kYAxisFileType = 11;
constexpr uint8_t kZAxisFileType = 12;

// The item's dictionary entry as a 32-bit number (0 when it is empty or missing). A missing
// entry is not asked for, so that the look-up adds no empty entry.
int32_t entryNumber(IQzDictionary* dictionary, std::string_view key) {
    com::Variant k(key), value;
    VARIANT_BOOL present = VARIANT_FALSE;
    com::check(dictionary->Exists(k.ptr(), &present), dictionary, iidOf<IQzDictionary>());
    if (present != VARIANT_TRUE) return 0;
    com::check(dictionary->get_Item(k.ptr(), value.ptr()), dictionary, iidOf<IQzDictionary>());
    if (value.vt() == VT_EMPTY || value.vt() == VT_NULL) return 0;
    // The entry may be held as another type, such as text, so it is converted rather than read
    // directly. Text that is no number raises here instead of passing as 0.
    return convertedValue(value.get(), VT_I4).get().lVal;
}

}  // namespace

// The attachment object is made for this call and works on this reader and the given tree. The
// unnamed BSTR has no effect.
HRESULT CConfigFileWend45::attachToTree(IQzSymbolicTree* tree, std::u16string_view nodeName, BSTR,
                                        bool shape) {
    TreeAttachment attachment(*this, tree);
    return attachment.attachToTree(nodeName, shape);
}

HRESULT CConfigFileWend45::transformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                               IQzTreeNode** node) {
    DescriptorTransform transform(*this, tree);
    return transform.transformDescriptor(descriptor, name, node);
}

// The pointer is borrowed from axes_ and carries no reference of its own; a caller that keeps it
// beyond the entry's life must take one. An unknown ID gives null and adds no entry.
IQzSymbolicData* CConfigFileWend45::axis(int32_t id) const {
    const auto found = axes_.find(id);
    return found == axes_.end() ? nullptr : found->second.get();
}

// Walks the direct children of the ConfigFile node, not their subtrees. Run it once the file is
// attached and axes_ is filled, since the IDs are looked up there.
HRESULT CConfigFileWend45::resolveAxisReferences(IQzSymbolicTree* tree) {
    com::Ptr<IQzTreeNode> root;
    // A tree without this node has nothing to link, which counts as success. Clearing the error
    // information keeps the failed look-up from being taken for the cause of a later error.
    if (FAILED(tree->GetDataByName(com::Bstr(v::ConfigFile), root.put())) || !root) {
        SetErrorInfo(0, nullptr);
        return S_OK;
    }
    com::Ptr<IQzTreeNode> child;
    root->get_FirstChild(child.put());
    while (child) {
        // The first item that fails ends the walk; items before it keep the links they were given.
        com::check(resolveItemAxes(tree, child));
        com::Ptr<IQzTreeNode> next;
        child->get_Next(next.put());
        child = next;
    }
    return S_OK;
}

HRESULT CConfigFileWend45::resolveItemAxes(IQzSymbolicTree*, IQzTreeNode* node) {
    com::Ptr<IDispatch> data;
    if (const HRESULT hr = node->get_Data(data.put()); FAILED(hr)) return hr;
    com::Ptr<IQzSymbolicData> item;
    if (!data || FAILED(data->QueryInterface(iidOf<IQzSymbolicData>(), item.putVoid())))
        return S_OK;
    uint8_t fileType = 0;
    item->get_ConfigFileType(&fileType);
    if (fileType != kYAxisFileType && fileType != kZAxisFileType) return S_OK;

    const com::Ptr<IQzDictionary> dictionary = dictionaryOf(item);
    // Slot 0 is for the X axis and slot 1 for the Y axis, so type 12 needs two slots and type 11
    // one. A slot not filled stays a null reference.
    com::SafeArray axes = com::SafeArray::vector(VT_DISPATCH, fileType == kZAxisFileType ? 2 : 1);
    if (!axes) throw com::ComError(E_OUTOFMEMORY);
    bool found = false;
    const auto place = [&](int32_t slot, IQzSymbolicData* axisItem) {
        IDispatch* dispatch = axisItem;
        // For VT_DISPATCH the interface pointer itself is passed, not its address, and the array
        // takes its own reference to it.
        com::check(SafeArrayPutElement(axes.get(), &slot, dispatch));
        found = true;
    };
    // A missing or empty entry reads as 0, which means that the item has no X axis.
    if (const int32_t x = entryNumber(dictionary, v::related_x_axis_id); x > 0)
        place(0, requireAxis(item.get(), x, "X"));
    if (fileType == kZAxisFileType) {
        if (const int32_t y = entryNumber(dictionary, v::related_y_axis_id); y >= 0)
            place(1, requireAxis(item.get(), y, "Y"));
    }
    // With no axis placed, the dictionary is left untouched rather than given an array of nulls.
    if (found) {
        com::Variant key(v::WendRelatedAxis), value = com::Variant::fromArray(axes.detach());
        com::check(dictionary->put_Item(key.ptr(), value.ptr()), dictionary,
                   iidOf<IQzDictionary>());
    }
    return S_OK;
}

IQzSymbolicData* CConfigFileWend45::requireAxis(IQzSymbolicData* item, int32_t id,
                                                const char* which) {
    // Any registered axis serves, of either kind; only one that leads back to the item would
    // hold the items in a ring of references that never goes.
    IQzSymbolicData* found = axis(id);
    if (found && !ClosesAxisRing(item, found, axes_.size())) return found;
    // A missing X axis 7 reads "The dependent X-Axis parameter- 7 does not exist."; a null result
    // of the look-up tells this case from the ring.
    const std::string text = std::string("The dependent ") + which + "-Axis parameter- " +
                             std::to_string(id) +
                             (found ? " is a circular reference." : " does not exist.");
    // The logger and the message object are both optional; the error below is raised with or
    // without them.
    if (logger_) {
        constexpr int32_t kCategories = 11;
        logger_->LogMessage(com::Bstr(text), QzHighLevel, kCategories,
                            com::Bstr("ConfigFileWend45"), __LINE__,
                            int32_t(win::currentThreadId()));
    }
    if (messages_) {
        try {
            PostDiagnosticMessage(messages_, MSG_DIAG_FILE_MISSING_DEPENDENT_AXIS, group_,
                                  kConfigFileOriginator, MSGREQ_INFORMATION, com::Bstr(text),
                                  com::Bstr("Read the Configuration File."), MSGSEV_ERROR, nullptr,
                                  com::Bstr("ConfigFileWend45"), __LINE__);
        } catch (const com::ComError&) {
            // The missing axis is raised whether or not it could be posted.
        }
    }
    kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(), "%s", text.c_str());
}

}  // namespace config
