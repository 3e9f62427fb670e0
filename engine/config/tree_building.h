// What the format 4.5 attach step and the type-descriptor transform share when they turn
// records or descriptors into items and tree nodes: the identifier lists, the display format
// and bit symbol rules, items with their nodes, placing a node under its parent, the
// dictionary of an item, and the addressing of a field of a contiguous structure.
//
// Failures are raised (kernel/error_report.h) against IQzSymbolicInit: a failing tree or node
// call with its own HRESULT and error information, the texts given below with E_FAIL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/ptr.h"
#include "com/variant.h"
#include "config_info_records.h"
#include "kernel/dictionary.h"
#include "symtree/symbolic_tree.h"

namespace config {

// Where one attach or transform call stands inside a contiguous structure: the structure whose
// fields are being placed, the last field placed (each field starts where that one ends) and
// whether a counted field has been made an array and not yet addressed. It belongs to the call
// and starts empty, so calls never disturb one another.
struct ContiguousState {
    std::u16string structure;
    std::u16string previousField;
    bool elementPending = false;
};

// A record's value as an item takes it: the text (UTF-16), the number (of its own VARIANT
// type), the size (a number, or the name of the item holding it), or an empty VARIANT when
// the record has none.
com::Variant recordVariant(const OptionalText& text);
com::Variant recordVariant(const RecordSize& size);
template <class Number>
com::Variant recordVariant(const std::optional<Number>& number) {
    return number ? com::Variant(*number) : com::Variant();
}

// Blanks before the first character are dropped; every single blank then ends a number (two
// blanks in a row give a 0 between them); each piece reads as its leading decimal digits (none
// give 0). An empty text gives no number.
std::vector<int32_t> parseIdList(std::u16string_view text);

// "hex" gives "%X", "decimal" "%ld", any other text the empty text.
std::u16string displayFormatFromText(std::u16string_view text);

// A 2 x 2 table of VARIANTs: (0,0) "0", (0,1) "1", (1,0) the symbol for 0, (1,1) the symbol
// for 1 (an empty VARIANT where a symbol is missing).
com::Variant makeBitSymbolTable(const VARIANT& symbol0, const VARIANT& symbol1);

// The numbers of parseIdList as VT_ARRAY|VT_VARIANT of VT_I4 (lower bound 0) in `out`; an
// empty list leaves `out` as it was. E_FAIL when the array cannot be made.
HRESULT idListToArray(std::u16string_view text, VARIANT* out);

// Every entry of a record's extra dictionary put into the item's dictionary, the last key
// first; the first failing call ends the copy with its HRESULT.
HRESULT copyRecordDictionary(const RecordDictionary& record, IQzDictionary* item);

// Raises `hr` with the plain text against IQzSymbolicInit.
[[noreturn]] void raiseBuildError(HRESULT hr, const std::u16string& text);
[[noreturn]] void raiseBuildError(HRESULT hr, const char* text);

// The pieces of an identifier list: blanks before the first character dropped, then each piece
// ended by a single blank (two blanks in a row give an empty piece); an empty text, none.
std::vector<std::u16string> idListPieces(std::u16string_view text);

// The node's item and its dictionary. A node without data fails with its own error; an item
// without a dictionary E_NOINTERFACE "QueryInterface( IID_IQzDictionary ) failed".
com::Ptr<IQzSymbolicData> itemOf(IQzTreeNode* node);
com::Ptr<IQzDictionary> dictionaryOf(IQzSymbolicData* item);

// Puts a dictionary entry; the HRESULT is the dictionary's.
HRESULT putEntry(IQzDictionary* dictionary, std::string_view key, const com::Variant& value);
// The same through putref, which replaces a value the key holds already.
HRESULT replaceEntry(IQzDictionary* dictionary, std::string_view key, const com::Variant& value);

// A new configuration item `name` of `type` (ID -1) and a node over it; a failed CreateNode
// raises its HRESULT with the tree's error information.
std::pair<com::Ptr<IQzSymbolicData>, com::Ptr<IQzTreeNode>> createItemNode(IQzSymbolicTree* tree,
                                                                           std::u16string_view name,
                                                                           tagQzSymbolicType type);
// A node over an existing item, as createItemNode.
com::Ptr<IQzTreeNode> createNodeOver(IQzSymbolicTree* tree, IQzSymbolicData* item);

// `node` as the first child of `parent` (InsertNode at Child); a failure raises its HRESULT
// with the parent's error information.
void insertChild(IQzTreeNode* parent, IQzTreeNode* node);
// `node` as the last child of `parent`: a failure to read the first child raises
// `firstChildFailure`, a failed insertion `insertFailure` (both E_FAIL).
void appendLastChild(IQzTreeNode* parent, IQzTreeNode* node, const char* firstChildFailure,
                     const char* insertFailure);

// Unlinks every node below `node` from its neighbours, deepest first, so that a subtree that
// will never be placed in a tree (nodes keep their neighbours alive) is freed.
void dismantle(IQzTreeNode* node);

// Runs `build` on a node not yet placed; when it fails, the node's subtree is dismantled before
// the failure goes on.
template <class Build>
void buildUnplaced(IQzTreeNode* node, Build&& build) {
    try {
        build();
    } catch (...) {
        dismantle(node);
        throw;
    }
}

// A field of a contiguous structure starts where the field before it ends: "addressMode" is
// "addressRelative"; the first field is at the structure itself ("offsetMode" "absolute",
// AddressingOffset 0), a later one at "<structure>.<previous field>" for both Address and
// AddressingOffset ("offsetMode" "lengthRelative").
void applyRelativeAddressing(IQzSymbolicData* item, IQzDictionary* dictionary,
                             const ContiguousState& state, bool firstField);

// The value converted to `type` under the US English locale; a failure raises the conversion's
// HRESULT with the platform's text for it.
com::Variant convertedValue(const VARIANT& value, VARTYPE type);

}  // namespace config
