// The shared tree-building rules; see tree_building.h.
#include "tree_building.h"

#include <array>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/hresult_text.h"
#include "com/safearray.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "configuration_helper.h"
#include "kernel/error_report.h"
#include "text_conversions.h"

namespace config {

namespace v = vocabulary;

// Provides the shared steps for turning records into tree items: converting record values to
// variants, splitting ID lists, creating and inserting nodes, and raising errors. An item is
// created first, a node is made over it, and the node is then inserted; the dictionary entries go
// to the item through a second interface. The raising helpers report against IQzSymbolicInit,
// while idListToArray, copyRecordDictionary and the entry setters return an HRESULT for the caller
// to handle.
com::Variant recordVariant(const OptionalText& text) {
    return text ? com::Variant(text->wide()) : com::Variant();
}

// A size is either a number or the name of something that supplies it, and the variant's type
// keeps the two apart; without a size the result is an empty variant.
com::Variant recordVariant(const RecordSize& size) {
    switch (size.kind) {
        case RecordSize::Kind::Number:
            return com::Variant(size.number);
        case RecordSize::Kind::Name:
            return com::Variant(size.name.wide());
        case RecordSize::Kind::None:
            break;
    }
    return com::Variant();
}

// Only leading blanks are skipped as a group; after that each single blank ends a piece. " 3 17"
// gives "3" and "17", while "3  17" with two blanks gives "3", "" and "17". One trailing blank
// adds nothing. Tabs and line breaks do not separate.
std::vector<std::u16string> idListPieces(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    const std::size_t start = text.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) return pieces;
    text.remove_prefix(start);
    while (!text.empty()) {
        const std::size_t blank = text.find(u' ');
        // For the last piece `blank` is npos, and substr then takes the whole rest.
        pieces.emplace_back(text.substr(0, blank));
        if (blank == std::u16string_view::npos) break;
        text.remove_prefix(blank + 1);
    }
    return pieces;
}

// An empty piece counts as 0, because decimalValue returns 0 when there are no digits.
std::vector<int32_t> parseIdList(std::u16string_view text) {
    std::vector<int32_t> numbers;
    for (const std::u16string& piece : idListPieces(text)) numbers.push_back(decimalValue(piece));
    return numbers;
}

// The results are printf-style formats; a text matching neither word gives an empty string.
std::u16string displayFormatFromText(std::u16string_view text) {
    if (v::matches(text, v::hex)) return u"%X";
    if (v::matches(text, v::decimal)) return u"%ld";
    return {};
}

// Builds a 2 by 2 array that pairs each bit value with its symbol: {0, n} holds the digit n as
// text and {1, n} the symbol for it, so symbol1 lies at {1, 1}.
com::Variant makeBitSymbolTable(const VARIANT& symbol0, const VARIANT& symbol1) {
    const SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    com::Variant table = com::Variant::fromArray(SafeArrayCreate(VT_VARIANT, 2, bounds));
    if (!table.get().parray) throw com::ComError(E_OUTOFMEMORY);
    const std::pair<std::array<int32_t, 2>, com::Variant> cells[] = {
        {{0, 0}, com::Variant("0")},
        {{0, 1}, com::Variant("1")},
        {{1, 0}, com::Variant(symbol0)},
        {{1, 1}, com::Variant(symbol1)}};
    for (const auto& [at, value] : cells) {
        // SafeArrayPutElement stores its own copy, so the local cell may go at the end of each
        // round.
        com::Variant cell = value;
        com::check(SafeArrayPutElement(table.get().parray, at.data(), cell.ptr()));
    }
    return table;
}

// `out` must be an initialised VARIANT. An empty list returns S_OK and leaves it as it was.
HRESULT idListToArray(std::u16string_view text, VARIANT* out) {
    const std::vector<int32_t> numbers = parseIdList(text);
    if (numbers.empty()) return S_OK;
    com::SafeArray array = com::SafeArray::vector(VT_VARIANT, uint32_t(numbers.size()));
    if (!array) return E_FAIL;
    for (int32_t i = 0; i < int32_t(numbers.size()); ++i) {
        com::Variant number(numbers[std::size_t(i)]);
        if (FAILED(SafeArrayPutElement(array.get(), &i, number.ptr()))) return E_FAIL;
    }
    // The old content is cleared only after the new array is complete, so a failure above leaves
    // `out` unchanged. detach then passes ownership of the array to `out`.
    VariantClear(out);
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array.detach();
    return S_OK;
}

// Catches com::ComError and returns it as an HRESULT; other exceptions pass through.
HRESULT copyRecordDictionary(const RecordDictionary& record, IQzDictionary* item) {
    try {
        int32_t count = 0;
        record.count(&count);
        com::Variant keys;
        record.keys(keys.ptr());
        // The keys are copied from last to first. With a count of 0 the loop does not run and the
        // key array is not touched.
        for (int32_t i = count - 1; i >= 0; --i) {
            com::Variant key;
            com::check(SafeArrayGetElement(keys.get().parray, &i, key.ptr()));
            const VARIANT* stored = record.find(key.get());
            com::Variant value = stored ? com::Variant(*stored) : com::Variant();
            com::check(item->put_Item(key.ptr(), value.ptr()));
        }
    } catch (const com::ComError& error) {
        return error.report();
    }
    return S_OK;
}

void raiseBuildError(HRESULT hr, const std::u16string& text) {
    // The text goes in as an argument to "%s", so a percent sign in a record's name is not read as
    // a format.
    kernel::raiseError(hr, iidOf<IQzSymbolicInit>(), "%s", com::Bstr(text).ansi().c_str());
}

void raiseBuildError(HRESULT hr, const char* text) {
    kernel::raiseError(hr, iidOf<IQzSymbolicInit>(), "%s", text);
}

com::Ptr<IQzSymbolicData> itemOf(IQzTreeNode* node) {
    com::Ptr<IDispatch> data;
    com::check(node->get_Data(data.put()), node, iidOf<IQzTreeNode>());
    com::Ptr<IQzSymbolicData> item;
    // A node without data is treated like one whose data is not a symbolic item.
    if (!data || FAILED(data->QueryInterface(iidOf<IQzSymbolicData>(), item.putVoid())))
        kernel::raiseError(E_NOINTERFACE, iidOf<IQzSymbolicInit>(),
                           "QueryInterface( IID_IQzSymbolicData ) failed");
    return item;
}

com::Ptr<IQzDictionary> dictionaryOf(IQzSymbolicData* item) {
    com::Ptr<IQzDictionary> dictionary;
    if (FAILED(item->QueryInterface(iidOf<IQzDictionary>(), dictionary.putVoid())) || !dictionary)
        kernel::raiseError(E_NOINTERFACE, iidOf<IQzSymbolicInit>(),
                           "QueryInterface( IID_IQzDictionary ) failed");
    return dictionary;
}

HRESULT putEntry(IQzDictionary* dictionary, std::string_view key, const com::Variant& value) {
    // The interface takes non-const VARIANT pointers, so the key and value are copied into locals
    // first.
    com::Variant k(key), item(value);
    return dictionary->put_Item(k.ptr(), item.ptr());
}

HRESULT replaceEntry(IQzDictionary* dictionary, std::string_view key, const com::Variant& value) {
    com::Variant k(key), item(value);
    // Differs from putEntry only in going through putref_Item.
    return dictionary->putref_Item(k.ptr(), item.ptr());
}

std::pair<com::Ptr<IQzSymbolicData>, com::Ptr<IQzTreeNode>> createItemNode(IQzSymbolicTree* tree,
                                                                           std::u16string_view name,
                                                                           tagQzSymbolicType type) {
    com::Ptr<IQzSymbolicData> item;
    CreateSymbolicData(com::Bstr(name), type, item.put());
    return {item, createNodeOver(tree, item)};
}

com::Ptr<IQzTreeNode> createNodeOver(IQzSymbolicTree* tree, IQzSymbolicData* item) {
    com::Ptr<IQzTreeNode> node;
    com::check(tree->CreateNode(item, node.put()), tree, iidOf<IQzSymbolicTree>());
    // A successful call that delivers no node is also an error, so callers need not test the
    // result for null.
    if (!node) kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(), "Unable to create new node");
    return node;
}

void insertChild(IQzTreeNode* parent, IQzTreeNode* node) {
    com::check(parent->InsertNode(node, tagQzInsertLocation::Child), parent, iidOf<IQzTreeNode>());
}

// Keeps siblings in the order of the calls, where insertChild would reverse them. The walk over
// the siblings makes each call cost time in proportion to the children already there.
void appendLastChild(IQzTreeNode* parent, IQzTreeNode* node, const char* firstChildFailure,
                     const char* insertFailure) {
    int32_t children = 0;
    parent->get_ChildCount(&children);
    HRESULT hr = S_OK;
    if (children == 0) {
        hr = parent->InsertNode(node, tagQzInsertLocation::Child);
    } else {
        com::Ptr<IQzTreeNode> last;
        if (FAILED(parent->get_FirstChild(last.put())) || !last)
            kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(), "%s", firstChildFailure);
        for (;;) {
            com::Ptr<IQzTreeNode> next;
            if (FAILED(last->get_Next(next.put())) || !next) break;
            last = next;
        }
        hr = last->InsertNode(node, tagQzInsertLocation::Next);
    }
    // Whatever HRESULT the insertion gave, the error raised is E_FAIL with the caller's text.
    if (FAILED(hr)) kernel::raiseError(E_FAIL, iidOf<IQzSymbolicInit>(), "%s", insertFailure);
}

// Takes the subtree apart from the bottom up; `node` itself is not detached from its own parent.
void dismantle(IQzTreeNode* node) {
    if (!node) return;
    com::Ptr<IQzTreeNode> child;
    node->get_FirstChild(child.put());
    while (child) {
        com::Ptr<IQzTreeNode> next;
        // The next sibling is fetched before the child is detached, because the child is no longer
        // linked to it afterwards.
        child->get_Next(next.put());
        dismantle(child);
        child->DetachNode();
        child = next;
    }
}

// For structure "S" the first field gets address "S" and the absolute offset 0. A field after "A"
// gets "S.A" both as its address and as its offset, with the mode lengthRelative, so its place
// follows from the field before it.
void applyRelativeAddressing(IQzSymbolicData* item, IQzDictionary* dictionary,
                             const ContiguousState& state, bool firstField) {
    putEntry(dictionary, v::addressMode, com::Variant(v::addressRelative));
    if (firstField) {
        item->put_Address(com::Variant(state.structure).get());
        putEntry(dictionary, v::offsetMode, com::Variant(v::absolute));
        item->put_AddressingOffset(com::Variant(int32_t(0)).get());
    } else {
        const com::Variant reference(state.structure + u"." + state.previousField);
        item->put_Address(reference.get());
        putEntry(dictionary, v::offsetMode, com::Variant(v::lengthRelative));
        item->put_AddressingOffset(reference.get());
    }
}

com::Variant convertedValue(const VARIANT& value, VARTYPE type) {
    com::Variant out;
    // The fixed locale and VARIANT_NOUSEROVERRIDE keep the result independent of the user's
    // regional settings.
    const HRESULT hr = VariantChangeTypeEx(out.ptr(), &value, 1033, VARIANT_NOUSEROVERRIDE, type);
    if (FAILED(hr))
        kernel::raiseError(hr, iidOf<IQzSymbolicInit>(), "%s", com::errorMessageText(hr).c_str());
    return out;
}

}  // namespace config
