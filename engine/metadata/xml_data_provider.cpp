// Reading the product database through the XML DOM: elements by child name, their texts as
// typed values, and the load of the document itself.
#include "xml_data_provider.h"

#include "collection_count.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "kernel/msg_params.h"
#include "kernel_services_holder.h"
#include "metadata/messages.h"
#include "metadata/records.h"
#include "vocabulary.h"
#include "xml/classes.h"

namespace metadata {
namespace {

namespace words = vocabulary;

// The errors raised in this unit name IQzMetaData as their source, not an interface of the
// provider itself.
const IID& sourceIid() {
    return iidOf<IQzMetaData>();
}

// The file and line come from the caller, so the report points at the check that failed and not at
// this helper.
[[noreturn]] void raiseNotAvailable(const char* file, int32_t line) {
    kernel::raiseError(file, line, E_FAIL, sourceIid(), "%s", words::kInfoNotAvailable);
}
// The result code is E_FAIL unless the caller gives another; requireCollection passes E_POINTER
// for a missing argument.
[[noreturn]] void raiseInvalidPointer(const char* file, int32_t line, HRESULT hr = E_FAIL) {
    kernel::raiseError(file, line, hr, sourceIid(), "%s", words::kInvalidPointer);
}

// The XML node an item holds; "Invalid Pointer." when it holds none.
com::Ptr<IXMLDOMNode> nodeOf(const VARIANT& item) {
    // A borrowed pointer: the variant keeps its own reference, and only the node obtained from
    // QueryInterface is owned here.
    IUnknown* unknown = nullptr;
    // Only these two variant types are read. An empty variant, a string or a by-reference variant
    // leaves the pointer null and ends in "Invalid Pointer."
    if (item.vt == VT_DISPATCH) unknown = item.pdispVal;
    if (item.vt == VT_UNKNOWN) unknown = item.punkVal;
    com::Ptr<IXMLDOMNode> node;
    // The result code can be ignored because a refused interface leaves the node empty, which the
    // next check catches together with a null pointer.
    if (unknown) unknown->QueryInterface(iidOf<IXMLDOMNode>(), node.putVoid());
    if (!node) raiseInvalidPointer(__FILE__, __LINE__);
    return node;
}

// Wraps a node in the dispatch form that nodeOf accepts, so an item handed out by ExtractItem can
// be passed back as the start of another lookup.
com::Variant itemOf(IXMLDOMNode* node) {
    return com::Variant(static_cast<IDispatch*>(node));
}

// A query without matches gives a list of length 0, not an error, so the callers test the length
// themselves.
com::Ptr<IXMLDOMNodeList> childrenNamed(IXMLDOMNode* node, std::u16string_view name) {
    com::Ptr<IXMLDOMNodeList> list;
    com::check(node->selectNodes(com::Bstr(name), list.put()));
    if (!list) raiseInvalidPointer(__FILE__, __LINE__);
    return list;
}

com::Ptr<IQzMsgParams> newParameters() {
    return com::create<IQzMsgParams>("Halvard.MsgParams");
}

// Message 1 from a holder made for it alone (group -1).
void postNotAvailable(const char* function, IQzMsgParams* parameters, const char* file,
                      int32_t line) {
    CKernelServicesHolder holder;
    holder.PostDiagnostic(MSG_DIAG_INFO_NOTAVAILABLE, MSGREQ_INFORMATION, words::kInfoNotAvailable,
                          function, MSGSEV_ERROR, parameters, file, line);
}

// C's atol over the text: white space, a sign, then digits, kept to 32 bits.
int32_t leadingNumber(std::u16string_view text) {
    // For example, "  -42abc" gives -42, while "abc" and an empty text give 0; a caller cannot
    // tell these last two from a written 0.
    std::size_t at = 0;
    // The range from tab to carriage return covers codes 9 to 13, which with the space are the
    // white space of C's default locale.
    auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (at < text.size() && isSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    // Unsigned arithmetic wraps instead of overflowing, so too large a number keeps its low 32
    // bits: "4294967297" gives 1.
    uint32_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = value * 10u + uint32_t(text[at] - u'0');
    // Negating while still unsigned lets "-2147483648" through without a signed overflow.
    return int32_t(negative ? 0u - value : value);
}

bool sameValue(const VARIANT& a, const VARIANT& b) {
    // No conversion is tried between types: the string "5" and the number 5 are different. Types
    // not listed below are unequal even to themselves.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case VT_BSTR:
            return com::bstrView(a.bstrVal) == com::bstrView(b.bstrVal);
        case VT_I4:
            return a.lVal == b.lVal;
        case VT_BOOL:
            return a.boolVal == b.boolVal;
        default:
            return false;
    }
}

// The callers count from 0 to one below the collection's count, so items are addressed from zero.
com::Variant elementAt(IQzCollection* items, int32_t index) {
    com::Variant item;
    com::check(items->get_Item(com::Variant(index).get(), item.out()));
    return item;
}

// A new document; E_POINTER when none can be made.
com::Ptr<IXMLDOMDocument> newDocument() {
    com::Ptr<IXMLDOMDocument> document;
    if (FAILED(com::createInstance(xml::CLSID_DOMDocument, document)) || !document)
        throw com::ComError(E_POINTER);
    return document;
}

void requireCollection(IQzCollection* items, const char* file, int32_t line) {
    if (!items) raiseInvalidPointer(file, line, E_POINTER);
}

}  // namespace

// Raises "Invalid Pointer." until a Load has succeeded, which is why the lookups without an item
// need a loaded document.
com::Ptr<IXMLDOMNode> CXmlDataProvider::rootNode() const {
    if (!root_) raiseInvalidPointer(__FILE__, __LINE__);
    return root_;
}

// The index counts from zero among the children of that name only. A com::ComError from any step
// of the lookup posts a diagnostic before it reaches the caller.
com::Variant CXmlDataProvider::oneChild(IXMLDOMNode* node, std::u16string_view name,
                                        int32_t index) {
    try {
        com::Ptr<IXMLDOMNodeList> list = childrenNamed(node, name);
        int32_t length = 0;
        com::check(list->get_length(&length));
        // With two matches, 0 and 1 are accepted, while -1 and 2 are reported as not available.
        if (length == 0 || index < 0 || index >= length) raiseNotAvailable(__FILE__, __LINE__);
        com::Ptr<IXMLDOMNode> child;
        com::check(list->get_item(index, child.put()));
        if (!child) raiseNotAvailable(__FILE__, __LINE__);
        return itemOf(child);
    } catch (const com::ComError&) {
        com::Ptr<IQzMsgParams> parameters = newParameters();
        // The element name travels as a parameter of the message, so the diagnostic tells which
        // lookup failed.
        com::check(parameters->AddParameter(com::Bstr("ParameterName"), com::Variant(name).get()));
        postNotAvailable("CXmlDataProvider::ExtractItem", parameters, __FILE__, __LINE__);
        // Rethrows the original exception, so the caller sees the first error's code and not one
        // made for the diagnostic.
        throw;
    }
}

com::Ptr<IQzCollection> CXmlDataProvider::allChildren(IXMLDOMNode* node, std::u16string_view name) {
    com::Ptr<IXMLDOMNodeList> list = childrenNamed(node, name);
    int32_t length = 0;
    com::check(list->get_length(&length));
    // No match is an error here, so a caller that gets a collection can count on at least one
    // item. Unlike in oneChild, a failure of the query itself leaves without a diagnostic.
    if (length == 0) {
        postNotAvailable("CXmlDataProvider::ExtractItem()", newParameters(), __FILE__, __LINE__);
        raiseNotAvailable(__FILE__, __LINE__);
    }
    com::Ptr<IQzCollection> items = com::create<IQzCollection>("Halvard.QzCollection");
    for (int32_t i = 0; i < length; ++i) {
        com::Ptr<IXMLDOMNode> child;
        com::check(list->get_item(i, child.put()));
        com::check(items->Add(itemOf(child).get()));
    }
    return items;
}

com::Variant CXmlDataProvider::valueOf(IXMLDOMNode* element, VARTYPE type) {
    com::Bstr text;
    try {
        com::check(element->get_text(text.out()));
        // An element without text counts as missing information for every type, so a zero or false
        // has to be written out as a digit.
        if (text.empty()) raiseNotAvailable(__FILE__, __LINE__);
    } catch (const com::ComError&) {
        postNotAvailable("CXmlDataProvider::GetValue()", newParameters(), __FILE__, __LINE__);
        throw;
    }
    switch (type) {
        case VT_I4:
            return com::Variant(leadingNumber(text.view()));
        // Truth is decided by the leading number: "1" and "-1" are true, while "0" and the word
        // "true", which has no digits, are false.
        case VT_BOOL:
            return com::Variant(leadingNumber(text.view()) != 0);
        default:
            // Any type other than VT_I4 and VT_BOOL returns the text itself, unconverted.
            return com::Variant(text.view());
    }
}

com::Variant CXmlDataProvider::ExtractItem(std::u16string_view name, int32_t index) {
    // The search starts at the document element, so it finds that element's children and not the
    // element itself.
    return oneChild(rootNode(), name, index);
}

com::Ptr<IQzCollection> CXmlDataProvider::ExtractItem(std::u16string_view name) {
    return allChildren(rootNode(), name);
}

com::Variant CXmlDataProvider::ExtractItem(const VARIANT& item, std::u16string_view name,
                                           int32_t index) {
    return oneChild(nodeOf(item), name, index);
}

com::Ptr<IQzCollection> CXmlDataProvider::ExtractItem(const VARIANT& item,
                                                      std::u16string_view name) {
    return allChildren(nodeOf(item), name);
}

com::Variant CXmlDataProvider::GetValue(const VARIANT& item, VARTYPE type) {
    return valueOf(nodeOf(item), type);
}

com::Variant CXmlDataProvider::GetValue(const VARIANT& item, std::u16string_view name,
                                        VARTYPE type) {
    com::Ptr<IXMLDOMNode> child;
    com::check(nodeOf(item)->selectSingleNode(com::Bstr(name), child.put()));
    // A query without a match succeeds and leaves the child empty, so the check of the result code
    // does not cover this case. Here it raises "Invalid Pointer." and posts no diagnostic, unlike
    // ExtractItem.
    if (!child) raiseInvalidPointer(__FILE__, __LINE__);
    return valueOf(child, type);
}

// Counts child nodes of every kind, so comments and text count as well as elements.
int32_t CXmlDataProvider::GetChildCount(const VARIANT& item) {
    com::Ptr<IXMLDOMNodeList> children;
    com::check(nodeOf(item)->get_childNodes(children.put()));
    if (!children) raiseInvalidPointer(__FILE__, __LINE__);
    int32_t count = 0;
    com::check(children->get_length(&count));
    return count;
}

// The values keep the order of the items. One item without text raises and ends the whole call, so
// no partial collection is returned.
com::Ptr<IQzCollection> CXmlDataProvider::GetValues(IQzCollection* items) {
    requireCollection(items, __FILE__, __LINE__);
    com::Ptr<IQzCollection> values = com::create<IQzCollection>("Halvard.QzCollection");
    for (int32_t i = 0, count = countOf(items); i < count; ++i)
        com::check(values->Add(GetValue(elementAt(items, i).get(), VT_BSTR).get()));
    return values;
}

com::Ptr<IQzCollection> CXmlDataProvider::GetChildValues(IQzCollection* items,
                                                         std::u16string_view name) {
    requireCollection(items, __FILE__, __LINE__);
    com::Ptr<IQzCollection> values = com::create<IQzCollection>("Halvard.QzCollection");
    for (int32_t i = 0, count = countOf(items); i < count; ++i)
        com::check(values->Add(GetValue(elementAt(items, i).get(), name, VT_BSTR).get()));
    return values;
}

// Searches in order and returns the first match. An item that lacks the named child raises and
// ends the search instead of being passed over.
com::Variant CXmlDataProvider::FindItem(IQzCollection* items, std::u16string_view name,
                                        const VARIANT& key) {
    requireCollection(items, __FILE__, __LINE__);
    for (int32_t i = 0, count = countOf(items); i < count; ++i) {
        com::Variant item = elementAt(items, i);
        // The key's own type chooses the conversion: with a VT_I4 key of 7, the text "007"
        // matches, while a VT_BSTR key of "7" does not match it.
        if (sameValue(GetValue(item.get(), name, key.vt).get(), key)) return item;
    }
    // An empty variant means that nothing matched; passing it on to nodeOf would raise "Invalid
    // Pointer."
    return com::Variant();
}

void CXmlDataProvider::Load(BSTR text) {
    // The document class reads local files only: a URL (other than file://) is refused and
    // never fetched, and no external DTD or entity is loaded.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    com::Ptr<IXMLDOMDocument> document = newDocument();
    // The argument is tried as XML text first and as a path only after that. Both results are
    // tested because a parse failure can come back as a success code with the flag false.
    if (FAILED(document->loadXML(text, &loaded)) || loaded != VARIANT_TRUE) {
        document = newDocument();
        com::Variant path(com::bstrView(text));
        // A failed call may leave the flag in any state, so it is set to false explicitly.
        if (FAILED(document->load(path.get(), &loaded))) loaded = VARIANT_FALSE;
    }
    com::Ptr<IXMLDOMElement> element;
    if (loaded == VARIANT_TRUE) document->get_documentElement(element.put());
    if (!element) kernel::raiseError(E_FAIL, sourceIid(), "%s", words::kLoadFailed);
    // Assigned only after everything has succeeded: a failed Load leaves the earlier document in
    // use.
    root_ = element.as<IXMLDOMNode>();
}

}  // namespace metadata
