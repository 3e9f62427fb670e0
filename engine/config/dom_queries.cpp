// CConfigFileWend45's DOM queries: a child's text, an attribute's text and the table of an
// enumeration's values.
#include <cstdio>

#include "com/com_error.h"
#include "com/hresult_text.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "config/vocabulary.h"
#include "config_file_wend45.h"
#include "kernel/error_report.h"
#include "text_conversions.h"

namespace config {
namespace {

// Size of the table's first dimension: the value in hexadecimal, its symbolic name, its
// description, in that order.
constexpr int32_t kColumns = 3;

// The text of the node's attribute, empty when absent.
com::Bstr attributeText(IXMLDOMNamedNodeMap* attributes, std::string_view name) {
    com::Ptr<IXMLDOMNode> item;
    com::check(attributes->getNamedItem(com::Bstr(name), item.put()), attributes,
               iidOf<IXMLDOMNamedNodeMap>());
    com::Bstr text;
    if (item) com::check(item->get_text(text.out()), item, iidOf<IXMLDOMNode>());
    return text;
}

}  // namespace

// Lenient lookup: a null node, a failed query and a missing element all end in S_OK with empty
// text, so a caller can't tell them apart by the result.
HRESULT CConfigFileWend45::getChildText(IXMLDOMNode* node, std::u16string_view name,
                                        com::Bstr& text, bool deep) {
    // With `deep`, "description" becomes ".//description" and matches at any depth; without it the
    // bare name matches direct children only.
    const std::u16string query =
        (deep ? std::u16string(u".//") : std::u16string()) + std::u16string(name);
    com::Ptr<IXMLDOMNode> found;
    text = com::Bstr(u"");
    if (node) node->selectSingleNode(com::Bstr(query), found.put());
    if (found) found->get_text(text.out());
    return S_OK;
}

// Stricter than getChildText: a null node, or one that has no attribute map, raises E_INVALIDARG.
// An absent attribute still gives empty text, the same as an attribute that is present but empty.
HRESULT CConfigFileWend45::getAttributeText(IXMLDOMNode* node, std::u16string_view name,
                                            com::Bstr& text) {
    com::Ptr<IXMLDOMNamedNodeMap> attributes;
    if (node) node->get_attributes(attributes.put());
    if (!attributes)
        kernel::raiseError(E_INVALIDARG, iidOf<IQzFile>(), "Failed to retrieve named node map");
    com::Ptr<IXMLDOMNode> item;
    com::check(attributes->getNamedItem(com::Bstr(name), item.put()), attributes,
               iidOf<IXMLDOMNamedNodeMap>());
    text = com::Bstr(u"");
    if (item) com::check(item->get_text(text.out()), item, iidOf<IXMLDOMNode>());
    return S_OK;
}

// Builds a two-dimensional VARIANT array indexed [column, row], both from 0, with one row per
// direct child `name` in document order. No matching child gives zero rows, while a null node
// raises E_POINTER.
HRESULT CConfigFileWend45::getEnumerationTable(IXMLDOMNode* node, std::u16string_view name,
                                               VARIANT* table) {
    com::Ptr<IXMLDOMNodeList> nodes;
    if (node) node->selectNodes(com::Bstr(u"./" + std::u16string(name)), nodes.put());
    if (!nodes) kernel::raiseError(E_POINTER, iidOf<IQzFile>(), "Failed to retrieve node list");
    int32_t count = 0;
    com::check(nodes->get_length(&count), nodes, iidOf<IXMLDOMNodeList>());

    // Two matching elements, for example, give bounds of 3 by 2; the index pair used for storing
    // must keep this order.
    const SAFEARRAYBOUND bounds[2] = {{uint32_t(kColumns), 0}, {uint32_t(count), 0}};
    com::Variant result = com::Variant::fromArray(SafeArrayCreate(VT_VARIANT, 2, bounds));
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IXMLDOMNode> value;
        com::check(nodes->get_item(i, value.put()), nodes, iidOf<IXMLDOMNodeList>());
        com::Ptr<IXMLDOMNamedNodeMap> attributes;
        com::check(value->get_attributes(attributes.put()), value, iidOf<IXMLDOMNode>());

        // Converting to VT_UI4 is what makes reading `ulVal` below valid.
        const com::Variant number =
            convertedText(attributeText(attributes, vocabulary::numeric_value).view(), VT_UI4);
        com::Variant columns[kColumns] = {
            com::Variant(upperHex(number.get().ulVal)),
            com::Variant(attributeText(attributes, vocabulary::symbolic_value).view()),
            {}};
        com::Bstr description;
        // A value without a description keeps its row, with empty text in the last column.
        getChildText(value, u"description", description, true);
        columns[2] = com::Variant(description.view());
        for (int32_t column = 0; column < kColumns; ++column) {
            const int32_t at[2] = {column, i};
            // SafeArrayPutElement stores a copy, so `columns` still owns and frees its own values.
            com::check(SafeArrayPutElement(result.get().parray, at, columns[column].ptr()));
        }
    }
    // The caller's variant must be initialised, since its old content is freed here. This happens
    // only once the table is complete, so an error raised earlier leaves it untouched.
    VariantClear(table);
    result.detach(table);
    return S_OK;
}

}  // namespace config
