// WendReader: what the readers of formats 2.0 and 3.8 share beside the reader interface.
//
// Reading: every data record becomes a fresh configuration item that carries on from the
// previous record: it gets the previous item's name and, when that item is an enumeration, its
// table and entry count, so that consecutive 'S' records of one name build one table. When the
// new item goes on with the previous enumeration, the previous item leaves the list; any other
// enumeration is cut to the entries it uses as soon as the next record shows it is complete.
// The entry count lives in the items of one reading, so readings never share it.
//
// Attaching: the reader's own items come first, then the extra items the component created
// while this reader was held, as one list. The first attach of an array item moves its size to
// its "_element" node and leaves the array's own Size VT_NULL; a later attach (into another
// tree) copies the array as it was read, so its element gets the same size and bounds.
//
// Not safe for concurrent use: the component serialises its calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <source_location>
#include <string_view>
#include <vector>

#include "com/com_error.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "config_file.h"
#include "config_item_wend.h"
#include "symtree/symbolic_tree.h"

namespace config {

// The checksums of format 2.0 and 3.8 files: TextChecksum16 with the table of this parameter.
inline constexpr uint16_t kWendChecksumParameter = 1;

class WendReader : public ConfigFile {
  public:
    using Items = std::vector<com::Ptr<CConfigItemWend>>;

    // The items read, in file order.
    const Items& items() const { return items_; }

    HRESULT writeConfigFile(IStream*) override { return E_NOTIMPL; }
    // Type descriptors are turned into nodes by the format 4.5 transform, run on a reader of
    // that format made for the call.
    HRESULT transformDescriptor(IQzSymbolicTree* tree, BSTR descriptor, BSTR name,
                                IQzTreeNode** node) override;

  protected:
    // A new reading: no items, and the first record starts from a blank item.
    void startRecords();
    // A new item carrying on from the previous record. A failed creation raises its HRESULT.
    com::Ptr<CConfigItemWend> nextItem();
    // After `current` parsed its record: the previous item leaves the list when current goes on
    // with its enumeration, else a previous enumeration is cut; current becomes the previous.
    void settleRecord(const com::Ptr<CConfigItemWend>& current);
    // At the end of the records: an enumeration still open is cut to its entries.
    void finishRecords();
    // An 'N' item whose size is an integer 0 is no parameter: posts MSG_DIAG_INVALID_SYM_DATA
    // (a warning, under `group`, through the message object) and answers true.
    bool dropsInvalidSize(CConfigItemWend* item, IUnknown* messageObject, int32_t group,
                          std::source_location where = std::source_location::current());

    // A group `name` whose children are the items (the reader's own, then the extra items)
    // that `active` lets in, latest first; every array item also gets its element node from
    // `attachElement`, whether it is let in or not. The group is added to the tree.
    void attachItems(IQzSymbolicTree* tree, std::u16string_view name,
                     const std::function<bool(IQzSymbolicData*)>& active,
                     const std::function<void(IQzTreeNode*, IQzSymbolicData*)>& attachElement);
    // Before an array item is copied into its element: the first time, keeps the item's Size;
    // later, puts that Size back when an earlier attach left VT_NULL there.
    void restoreSizeAsRead(IQzSymbolicData* array);

    Items items_;

  private:
    com::Ptr<CConfigItemWend> previous_;
    std::map<const IQzSymbolicData*, com::Variant> arraySizes_;
};

// What both readers do when they attach:

// A new item `name` of `type` with these properties of `source` copied, in this order:
// Address, AddressingOffset, LowerBound, UpperBound, Size, ScalarMultiplier, ScalarOffset,
// GroupNumber, NonAddressableData, AccessLevel, ByteOrder, IndexTable, NameTableName,
// RelatedAxis, SubfileNumber, ActivationVersion, Comment, DeactivationVersion, DisplayFormat,
// Units, InvertScalarMultiplier, InvertScalarOffset (not the file type, sign, ID or
// dictionary). A null source raises E_POINTER "Unable to Copy Symbolic Data".
com::Ptr<IQzSymbolicData> CopySymbolicData(BSTR name, tagQzSymbolicType type,
                                           IQzSymbolicData* source);

// A new tree node carrying `data`; a failed CreateNode raises its HRESULT with `failure`
// (against IQzSymbolicInit), continuing the tree's own error chain.
com::Ptr<IQzTreeNode> createTreeNode(IQzSymbolicTree* tree, IQzSymbolicData* data,
                                     const char* failure);

// A "ConfigHeaders" group (file type 0x13, marking no record letter) and its node; a failed
// CreateNode raises `failure`.
com::Ptr<IQzTreeNode> createHeaderGroup(IQzSymbolicTree* tree, const char* failure);

// AddToTree; a failure raises "Can not add the symbolic node to the tree".
void addToTree(IQzSymbolicTree* tree, IQzTreeNode* node);

// A SymConstant item `name` whose NonAddressableData is `value`, its node inserted as the
// first child of `parent`.
void AttachOneHeaderRecord(IQzSymbolicTree* tree, IQzTreeNode* parent, std::u16string_view name,
                           const VARIANT& value);

// The item's Type, raising the item's own failure.
tagQzSymbolicType typeOf(IQzSymbolicData* item);

// The file's own check: the checksum on the first line of the stream's text (expanded when the
// file is compressed) over every later line. A mismatch raises E_INVALIDARG "Bad CRC File".
void checkFileChecksum(IStream* stream);

// Raises `cause`'s HRESULT with one more record, `text` against `iid`, on `cause`'s chain.
[[noreturn]] void raiseOver(const com::ComError& cause, REFIID iid, const char* text,
                            std::source_location where = std::source_location::current());

}  // namespace config
